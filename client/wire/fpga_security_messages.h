#pragma once

// FPGA security table: the query (always sent at its defaults) and the answer giving, per
// security code, the index under which the FPGA order path knows it.

#include <cstdint>
#include <string_view>

#include "client/wire/query_heads.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. The password is a credential and never printed.
#define ZOR_ROWS_VobMsgFPGASecurityInfoQuery_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                   \
    F(U8, request_source, RequestSource, 96)
ZOR_WIRE_MESSAGE(VobMsgFPGASecurityInfoQuery_v8, 3000060, 8, 81,
                 ZOR_ROWS_VobMsgFPGASecurityInfoQuery_v8)

// One security of the answer: 14 bytes.
#define ZOR_ROWS_VobFPGASecurityInfoArray_v8(F, G) \
    F(CharN<8>, securit_id, SecuritId, 4)          \
    F(U16, securit_idx, SecuritIdx, 12)
ZOR_WIRE_GROUP_RECORD(VobFPGASecurityInfoArray_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgFPGASecurityInfoQueryResult_v8(F, G)          \
    ZOR_ROWS_QueryResultHead(F, G)                                   \
    G(Group, VobFPGASecurityInfoArray_v8, FPGASecurityInfoArray, 90) \
    F(U8, request_source, RequestSource, 94)
ZOR_WIRE_MESSAGE(VobMsgFPGASecurityInfoQueryResult_v8, 3100060, 8, 79,
                 ZOR_ROWS_VobMsgFPGASecurityInfoQueryResult_v8)

// Slots of the FPGA security table: one per six-digit code.
inline constexpr uint32_t kFPGASecurityTableSize = 1000000;

// The table slot of a security code: its first six characters read as a decimal number.
// Anything but six ASCII digits there is refused (returns false), so no code can name a slot
// outside the table; characters after the sixth are ignored.
inline bool SecurityCodeToIndex(std::string_view code, uint32_t& index) {
    if (code.size() < 6) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < 6; ++i) {
        char c = code[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    index = value;
    return true;
}

}  // namespace zor::vob
