#pragma once

// Gateway login, session-version negotiation, anonymous session login and the gateway's
// logout. Type 3 travels both ways: the client's login and the gateway's answer share it.

#include "client/wire/wire_message.h"

namespace zor::vob {

// password holds the raw 32-byte digest of the gateway password; it never prints.
#define ZOR_ROWS_VobMsgLogin(F, G)                 \
    F(CharN<32>, sender_comp_id, SenderCompId, 16) \
    F(CharN<32>, target_comp_id, TargetCompId, 48) \
    F(I32, heart_bt_int, HeartBtInt, 80)           \
    F(CharN<32>::Secret, password, Password, 84)   \
    F(CharN<32>, default_app_ver_id, DefaultAppVerId, 116)
ZOR_WIRE_MESSAGE(VobMsgLogin, 3, 0, 132, ZOR_ROWS_VobMsgLogin)

// Gateway to client: refusal of a login or negotiation, or the end of the session.
#define ZOR_ROWS_VobMsgLogout(F, G)           \
    F(I32, session_status, SessionStatus, 16) \
    F(CharN<256>, text, Text, 20)
ZOR_WIRE_MESSAGE(VobMsgLogout, 4, 0, 260, ZOR_ROWS_VobMsgLogout)

// Client to gateway: login of an anonymous session; reserver and data travel as 0 and empty.
#define ZOR_ROWS_VobMsgSessionLogin(F, G)                  \
    F(CharN<32>, sender_comp_id, SenderCompId, 16)         \
    F(CharN<32>, target_comp_id, TargetCompId, 48)         \
    F(I32, heart_bt_int, HeartBtInt, 80)                   \
    F(CharN<32>::Secret, password, Password, 84)           \
    F(CharN<32>, default_app_ver_id, DefaultAppVerId, 116) \
    F(U16, reserver, Reserver, 148)                        \
    F(String, data, Data, 150)
ZOR_WIRE_MESSAGE(VobMsgSessionLogin, 12, 0, 138, ZOR_ROWS_VobMsgSessionLogin)

}  // namespace zor::vob
