#pragma once

// The gateway's answers to the client's login, token and subscription steps, as whole frames
// ready to write to the client. Built from the library's own message classes, so a fake
// gateway speaks exactly the layout the client reads.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor_test::gateway_sim {

// The bytes a built message sends.
inline std::string FrameOf(const zor::vob::ExternalMessageBase& m) {
    return std::string(m.Data(), m.Size());
}

// Type 3: accepts a login. To a negotiation, `session_version` is the version the gateway
// accepts; to a gateway or session login the client reads no field.
inline std::string LoginAnswer(std::string_view session_version = "1.5.0",
                               int32_t heart_bt_int = 5) {
    zor::vob::VobMsgLogin m;
    m.SetHeartBtInt(heart_bt_int);
    m.SetDefaultAppVerId(session_version.data(), static_cast<uint32_t>(session_version.size()));
    return FrameOf(m);
}

// Type 4: refuses a login or ends the session. session_status 1 makes the client close the
// connection while negotiating or recovering.
inline std::string LogoutAnswer(int32_t session_status, std::string_view text = {}) {
    zor::vob::VobMsgLogout m;
    m.SetSessionStatus(session_status);
    m.SetText(text.data(), static_cast<uint32_t>(text.size()));
    return FrameOf(m);
}

// Type 32: a session token and its signature, during login or pushed later.
inline std::string TokenPush(std::string_view token_msg, std::string_view signature,
                             std::string_view yeb_info = {}) {
    zor::vob::VobMsgTokenMsg m;
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    m.SetTokenMsg(token_msg.data(), static_cast<uint32_t>(token_msg.size()));
    m.SetSignature(signature.data(), static_cast<uint32_t>(signature.size()));
    return FrameOf(m);
}

// Type 34: grants (non-zero) or refuses (0) the token request.
inline std::string SubscTokenAnswer(uint8_t subsc_ret, std::string_view yeb_info = {}) {
    zor::vob::VobMsgReqSubscTokenResultMsg m;
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    m.SetSubscRet(subsc_ret);
    return FrameOf(m);
}

// Type 8000023: the subscription result, passed on to the application unchanged.
inline std::string SubscriptionAnswer(uint8_t sub_ret, std::string_view yeb_info = {}) {
    zor::vob::VobMsgSubscriptMsgResult_v8 m;
    m.SetSubRet(sub_ret);
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    return FrameOf(m);
}

}  // namespace zor_test::gateway_sim
