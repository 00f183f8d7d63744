#pragma once

// Sync requests of the session and of the business layer, and the business sync completion.

#include <string_view>

#include "client/wire/wire_message.h"

namespace zor::vob {

// One (partition, index) pair of the session sync, packed without a record length.
#define ZOR_ROWS_VobNoPartitionArray(F, G) \
    F(U8, partition, Partition, 0)         \
    F(I32, index, Index, 1)
ZOR_WIRE_ARRAY_RECORD(VobNoPartitionArray)

// Client to gateway: the session sync; answered by a bare type-6 message.
#define ZOR_ROWS_VobMsgSync(F, G) G(Array, VobNoPartitionArray, NoPartitionArray, 16)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgSync, ZOR_ROWS_VobMsgSync)
class VobMsgSync final : public wire::Message<VobMsgSync, VobMsgSyncLayout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgSync, 5, 0, 4, ZOR_ROWS_VobMsgSync)

public:
    const char* NoPartitionArrayToString(uint32_t i) { return PrintNoPartitionArray(i); }
};

// One (partition, index) pair of the business sync, led by its own length.
#define ZOR_ROWS_VobNoPartitionArrayBiz_v8(F, G) \
    F(U8, partition, Partition, 4)               \
    F(I32, index, Index, 5)
ZOR_WIRE_GROUP_RECORD(VobNoPartitionArrayBiz_v8)

// Client to gateway: the business sync request.
#define ZOR_ROWS_VobMsgSyncBiz_v8(F, G)                          \
    F(I64, client_seq_id, ClientSeqId, 16)                       \
    G(Group, VobNoPartitionArrayBiz_v8, NoPartitionArrayBiz, 24) \
    F(String, yeb_info, YebInfo, 28)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgSyncBiz_v8, ZOR_ROWS_VobMsgSyncBiz_v8)
class VobMsgSyncBiz_v8 final : public wire::Message<VobMsgSyncBiz_v8, VobMsgSyncBiz_v8Layout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgSyncBiz_v8, 8000011, 8, 16, ZOR_ROWS_VobMsgSyncBiz_v8)

public:
    const char* NoPartitionArrayBizToString(uint32_t i) { return PrintNoPartitionArrayBiz(i); }
    // Iteration over the records of a received message or a copy; a message built here has
    // no group view, so its iteration finds nothing.
    uint32_t BeginNoPartitionArrayBiz() { return CursorBegin(); }
    bool NextNoPartitionArrayBiz() { return CursorNext(); }
    // This message with the group reduced to the current record; valid until the next call.
    std::string_view CurrentNoPartitionArrayBizMessage() { return ExtractCurrentRecord(); }
};

// Gateway to client: end of a business sync with the gateway's reason.
#define ZOR_ROWS_VobMsgSyncBizFinish_v8(F, G)    \
    F(U16, reason_code, ReasonCode, 16)          \
    F(String, reason_message, ReasonMessage, 18) \
    F(I64, client_seq_id, ClientSeqId, 22)       \
    F(String, yeb_info, YebInfo, 30)
ZOR_WIRE_MESSAGE(VobMsgSyncBizFinish_v8, 8000012, 8, 18, ZOR_ROWS_VobMsgSyncBizFinish_v8)

}  // namespace zor::vob
