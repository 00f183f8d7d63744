#pragma once

// Subscription to the trading platforms' state and the state reports that follow.

#include <string_view>

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway: client_seq_id carries the application's request identifier.
#define ZOR_ROWS_VobMsgPlatformStatusSubscribe_v8(F, G) \
    F(I64, client_seq_id, ClientSeqId, 16)              \
    F(String, yeb_info, YebInfo, 24)
ZOR_WIRE_MESSAGE(VobMsgPlatformStatusSubscribe_v8, 8000037, 8, 12,
                 ZOR_ROWS_VobMsgPlatformStatusSubscribe_v8)

// Gateway to client: the answer to the subscription.
#define ZOR_ROWS_VobMsgPlatformStateSubscribeResult_v8(F, G) \
    F(I64, client_seq_id, ClientSeqId, 16)                   \
    F(I32, unify_error_code, UnifyErrorCode, 24)             \
    F(String, unify_error_info, UnifyErrorInfo, 28)          \
    F(String, yeb_info, YebInfo, 32)
ZOR_WIRE_MESSAGE(VobMsgPlatformStateSubscribeResult_v8, 8100037, 8, 20,
                 ZOR_ROWS_VobMsgPlatformStateSubscribeResult_v8)

// The state of one (market, platform) pair.
#define ZOR_ROWS_VobPlatformStatusArray_v8(F, G) \
    F(U16, market_id, MarketId, 4)               \
    F(U16, platform, Platform, 6)                \
    F(U16, platform_status, PlatformStatus, 8)
ZOR_WIRE_GROUP_RECORD(VobPlatformStatusArray_v8)

// Gateway to client: a state report.
#define ZOR_ROWS_VobMsgPlatformStatePush_v8(F, G)   \
    F(I64, client_seq_id, ClientSeqId, 16)          \
    F(I32, unify_error_code, UnifyErrorCode, 24)    \
    F(String, unify_error_info, UnifyErrorInfo, 28) \
    F(String, yeb_info, YebInfo, 32)                \
    G(Group, VobPlatformStatusArray_v8, PlatformStatusArray, 36)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgPlatformStatePush_v8, ZOR_ROWS_VobMsgPlatformStatePush_v8)
class VobMsgPlatformStatePush_v8 final
    : public wire::Message<VobMsgPlatformStatePush_v8, VobMsgPlatformStatePush_v8Layout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgPlatformStatePush_v8, 8100038, 8, 24,
                             ZOR_ROWS_VobMsgPlatformStatePush_v8)

public:
    const char* PlatformStatusArrayToString(uint32_t i) { return PrintPlatformStatusArray(i); }
    // Records that hold bytes in the body, at most the count: the count word is the peer's
    // claim, and a caller visiting every record caps its visits here.
    uint32_t GetPlatformStatusArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobPlatformStatusArray_v8>();
    }
    // Iteration over the records of a received push or a copy; a push built here has no
    // group view, so its iteration finds nothing.
    uint32_t BeginPlatformStatusArray() { return CursorBegin(); }
    bool NextPlatformStatusArray() { return CursorNext(); }
    // This push with the group reduced to the current record; valid until the next call.
    std::string_view CurrentPlatformStatusArrayMessage() { return ExtractCurrentRecord(); }
};

}  // namespace zor::vob
