#pragma once

// Session token, token recovery and the subscription handshake. token_msg and signature are
// credentials of the session and never print.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Gateway to client: the session token and its signature, kept for recovery.
#define ZOR_ROWS_VobMsgTokenMsg(F, G)          \
    F(String, yeb_info, YebInfo, 16)           \
    F(String::Secret, token_msg, TokenMsg, 20) \
    F(String::Secret, signature, Signature, 24)
ZOR_WIRE_MESSAGE(VobMsgTokenMsg, 32, 0, 12, ZOR_ROWS_VobMsgTokenMsg)

// Client to gateway: asks for a session token.
#define ZOR_ROWS_VobMsgReqSubscTokenMsg(F, G) \
    F(String, yeb_info, YebInfo, 16)          \
    F(U8, token_retention_flag, TokenRetentionFlag, 20)
ZOR_WIRE_MESSAGE(VobMsgReqSubscTokenMsg, 33, 0, 5, ZOR_ROWS_VobMsgReqSubscTokenMsg)

// Gateway to client: subsc_ret 0 refuses the token request; a missing byte reads as 0.
#define ZOR_ROWS_VobMsgReqSubscTokenResultMsg(F, G) \
    F(String, yeb_info, YebInfo, 16)                \
    F(U8, subsc_ret, SubscRet, 20)
ZOR_WIRE_MESSAGE(VobMsgReqSubscTokenResultMsg, 34, 0, 5, ZOR_ROWS_VobMsgReqSubscTokenResultMsg)

// Client to gateway: presents the kept token after a reconnect; the flags are sent as 0.
#define ZOR_ROWS_VobMsgTokenRecoveryMsg(F, G)       \
    F(String, yeb_info, YebInfo, 16)                \
    F(String::Secret, token_msg, TokenMsg, 20)      \
    F(String::Secret, signature, Signature, 24)     \
    F(U8, is_unify_login, IsUnifyLogin, 28)         \
    F(U8, multi_channel_flag, MultiChannelFlag, 29) \
    F(U8, is_first_login, IsFirstLogin, 30)         \
    F(U8, multi_channel_result, MultiChannelResult, 31)
ZOR_WIRE_MESSAGE(VobMsgTokenRecoveryMsg, 35, 0, 16, ZOR_ROWS_VobMsgTokenRecoveryMsg)

// Client to gateway: the flag comes before yeb_info here.
#define ZOR_ROWS_VobMsgSubscriptMsg_v8(F, G)        \
    F(U8, multi_channel_flag, MultiChannelFlag, 16) \
    F(String, yeb_info, YebInfo, 17)
ZOR_WIRE_MESSAGE(VobMsgSubscriptMsg_v8, 8000022, 8, 5, ZOR_ROWS_VobMsgSubscriptMsg_v8)

// Gateway to client: sub_ret is handed to the application unchanged.
#define ZOR_ROWS_VobMsgSubscriptMsgResult_v8(F, G) \
    F(U8, sub_ret, SubRet, 16)                     \
    F(String, yeb_info, YebInfo, 17)
ZOR_WIRE_MESSAGE(VobMsgSubscriptMsgResult_v8, 8000023, 8, 5, ZOR_ROWS_VobMsgSubscriptMsgResult_v8)

}  // namespace zor::vob
