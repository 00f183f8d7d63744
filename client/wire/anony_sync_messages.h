#pragma once

// Anonymous sync: the request naming a position per partition, and the gateway's end of the
// sync. Both belong to the older, unversioned message family (msg_version 0).

#include "client/wire/sync_messages.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway, with the partition records of the session sync (VobNoPartitionArray).
// yeb_info follows the array, so it moves 5 bytes per record.
#define ZOR_ROWS_VobMsgAnonySync(F, G)                  \
    F(I64, client_seq_id, ClientSeqId, 16)              \
    G(Array, VobNoPartitionArray, NoPartitionArray, 24) \
    F(String, yeb_info, YebInfo, 28)
ZOR_WIRE_MESSAGE(VobMsgAnonySync, 30, 0, 16, ZOR_ROWS_VobMsgAnonySync)

// Gateway to client: its arrival ends the sync whatever it holds; the fields are only printed.
#define ZOR_ROWS_VobMsgAnonySyncFinish(F, G)     \
    F(U16, reason_code, ReasonCode, 16)          \
    F(String, reason_message, ReasonMessage, 18) \
    F(I64, client_seq_id, ClientSeqId, 22)       \
    F(String, yeb_info, YebInfo, 30)
ZOR_WIRE_MESSAGE(VobMsgAnonySyncFinish, 31, 0, 18, ZOR_ROWS_VobMsgAnonySyncFinish)

}  // namespace zor::vob
