#pragma once

// OPU query: the gateway's OPU entries for a market and branch, each an OPU id with its
// server port, platform, business list and target comp id. One answer, no paging.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. client_seq_id carries the application's request id.
#define ZOR_ROWS_VobMsgOpuQuery_v8(F, G)                            \
    ZOR_ROWS_QueryRequestHead(F, G) F(U16, market_id, MarketId, 96) \
        F(CharN<10>, branch_id, BranchId, 98)
ZOR_QUERY_MESSAGE(VobMsgOpuQuery_v8, 3000058, 8, 92, ZOR_ROWS_VobMsgOpuQuery_v8)

// One OPU entry: 20 bytes with its three strings empty. A string set on a record moves the rest
// of the record and of the message, and changes the record's length and body_length alike.
#define ZOR_ROWS_VobOpuIDArray_v8(F, G)   \
    F(U16, opu_id, OpuId, 4)              \
    F(String, server_port, ServerPort, 6) \
    F(U16, platform_id, PlatformId, 10)   \
    F(String, biz_list, BizList, 12)      \
    F(String, target_comp_id, TargetCompId, 16)
ZOR_WIRE_GROUP_RECORD_FILLED(VobOpuIDArray_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgOpuQueryResult_v8(F, G)                     \
    ZOR_ROWS_QueryResultHead(F, G) F(U16, market_id, MarketId, 90) \
        F(CharN<10>, branch_id, BranchId, 92) G(Group, VobOpuIDArray_v8, OpuIDArray, 102)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgOpuQueryResult_v8, ZOR_ROWS_VobMsgOpuQueryResult_v8)
class VobMsgOpuQueryResult_v8 final : ZOR_QUERY_BASES(VobMsgOpuQueryResult_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgOpuQueryResult_v8, 3100058, 8, 90,
                             ZOR_ROWS_VobMsgOpuQueryResult_v8)

public:
    void AddOpuIDArrayRecord() { AddOpuIDArray(); }
    const char* OpuIDArrayToString(uint32_t i) { return PrintOpuIDArray(i); }
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetOpuIDArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobOpuIDArray_v8>();
    }
};

}  // namespace zor::vob
