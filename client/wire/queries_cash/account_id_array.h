#pragma once

// The account list that the share and share-liability queries carry (it always travels empty
// today: the head names the account), and the measure of a record group by which readers find
// the fields behind it.

#include <cstdint>

#include "client/wire/wire_message.h"

namespace zor::vob {

// One account to query: 42 bytes.
#define ZOR_ROWS_VobAccountIDArray_v8(F, G)          \
    F(CharN<12>, account_id, AccountId, 4)           \
    F(CharN<16>, fund_account_id, FundAccountId, 16) \
    F(CharN<10>, branch_id, BranchId, 32)
ZOR_WIRE_GROUP_RECORD_FILLED(VobAccountIDArray_v8)

// Bytes taken by the group whose count word is at `pos`, never reaching past `limit`: the
// engine's own group walk, so a damaged group (a count beyond the records held, a record past
// the limit, a length word below 4) ends at the limit and the fields behind it read as absent
// rather than from inside the group.
inline uint32_t RecordGroupSize(const char* data, uint32_t pos, uint32_t limit) {
    if (pos >= limit) return 0;
    return wire::Group<VobAccountIDArray_v8>::Size(data, pos, limit);
}

}  // namespace zor::vob
