#pragma once

// The gateway's refusal of a business request (order, cancel, query, transfer or customer
// login). The client never builds one outside tests.

#include "client/wire/wire_message.h"

namespace zor::vob {

// `msg_type` is the type of the refused request, not this message's own type. Its error id is
// RejectCodeToErrorId(reject_reason_code, ""): the texts only reach the log.
#define ZOR_ROWS_VobMsgBizRejection_v8(F, G)                   \
    F(I64, transact_time, TransactTime, 16)                    \
    F(I64, client_seq_id, ClientSeqId, 24)                     \
    F(U32, msg_type, MsgType, 32)                              \
    F(U16, reject_reason_code, RejectReasonCode, 36)           \
    F(CharN<50>, business_reject_text, BusinessRejectText, 38) \
    F(CharN<16>, user_info, UserInfo, 88)                      \
    F(String, yeb_info, YebInfo, 104)
ZOR_WIRE_MESSAGE(VobMsgBizRejection_v8, 8000006, 8, 92, ZOR_ROWS_VobMsgBizRejection_v8)

}  // namespace zor::vob
