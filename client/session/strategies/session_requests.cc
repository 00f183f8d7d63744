/*
 * Builds the login messages from the user's login data, sends messages on the main connection and
 * turns the customer-login answer or rejection into an error code. The Fill functions write into a
 * message object the caller owns, and SendSessionMessage then sends it, counts it and logs it.
 * Texts from the login data pass through LoginText, which cuts them at the first NUL; the gateway
 * password is the exception and is hashed over its full size. For a customer login, a result of 0
 * means accepted, so both result functions turn a missing field or a zero reject code into
 * kCustLoginFail.
 */
#include "client/session/strategies/session_requests.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "client/errors/gateway_code_mapping.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/crypto/encrypt.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/crypto/sha256.h"
#include "client/session/time_stamp.h"
#include "client/session/wire_values.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

uint32_t Length(std::string_view text) { return static_cast<uint32_t>(text.size()); }

}  // namespace

std::string_view LoginText(const std::string& text) {
    // Without a NUL, find returns npos, the largest size_t, so min picks the full size. With the
    // four bytes "ab", NUL, "c", find gives 2 and the view is "ab". The view points into `text`,
    // so it must not outlive that string.
    return std::string_view(text.data(), std::min(text.size(), text.find('\0')));
}

int32_t SendSessionMessage(api::SessionState* state, vob::ExternalMessageBase& message,
                           const char* fail_text, const char* log_prefix) {
    api::Connection* connection = state != nullptr ? state->connection : nullptr;
    // A null state or connection takes the same path as a failed send: fail_text is logged and a
    // nonzero result returned, with nothing counted.
    const int32_t result = connection != nullptr ? connection->Send(message.Data(), message.Size())
                                                 : ZORErrorCode::kFailure;
    if (result != 0) {
        ZOR_SESSION_LOG(api::LogLevel::kError, fail_text);
        return result;
    }
    // Getting here proves `state` is not null, since a null one produced kFailure above; only the
    // context still needs its own test.
    if (state->context != nullptr) {
        // A monitor counter: nothing is ordered by it.
        state->context->tx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
    }
    ZOR_SESSION_LOG(api::LogLevel::kInfo, std::string(log_prefix) + message.ToString());
    return 0;
}

void LogReceived(api::LogLevel level, vob::ExternalMessageBase& message) {
    ZOR_SESSION_LOG(level, std::string("Receive message: ") + message.ToString());
}

void FillGatewayLogin(vob::VobMsgLogin& message, const api::UserInfo& user_info,
                      uint32_t heartbeat_milli) {
    const std::string_view user = LoginText(user_info.vob_user);
    message.SetSenderCompId(user.data(), Length(user));
    // The raw digest of every byte of the password: what the gateway compares.
    Sha256Context sha;
    SHA256_HASH digest;
    Sha256Initialise(&sha);
    Sha256Update(&sha, const_cast<char*>(user_info.vob_password.data()),
                 static_cast<uint32_t>(user_info.vob_password.size()));
    Sha256Finalise(&sha, &digest);
    message.SetPassword(reinterpret_cast<const char*>(digest.bytes), sizeof digest.bytes);
    // Plain memset on locals about to die may be dropped by the optimiser; OPENSSL_cleanse is not.
    // The hash context is wiped too, because it has worked on the password bytes.
    OPENSSL_cleanse(&digest, sizeof digest);
    OPENSSL_cleanse(&sha, sizeof sha);
    message.SetHeartBtInt(api::WireHeartBtInt(heartbeat_milli));
    message.SetDefaultAppVerId(kClientVersion, Length(kClientVersion));
}

void FillCustLogin(vob::VobMsgCustLoginReq_v8& message, const api::UserInfo& user_info) {
    const std::string_view name = LoginText(user_info.user_name);
    // Login mode 1 names the customer and mode 2 the fund account. Any other mode leaves both ids
    // unset, yet SetLoginMode below still sends the mode as given.
    if (user_info.user_type == 1) {
        message.SetCustId(name.data(), Length(name));
    } else if (user_info.user_type == 2) {
        message.SetFundAccountId(name.data(), Length(name));
    }
    std::string clear(LoginText(user_info.password));
    // The transform gets the name already cut at its first NUL, the same text that goes out as the
    // id, together with the clear password.
    std::string password = api::EncryptWith(api::g_rsa_password_encrypt, clear, std::string(name));
    message.SetPassword(password.data(), Length(password));
    // Both the clear copy and the transformed text are wiped once SetPassword has been called;
    // user_info.password itself is const here and keeps its content.
    OPENSSL_cleanse(clear.data(), clear.size());
    OPENSSL_cleanse(password.data(), password.size());
    const std::string_view branch = LoginText(user_info.user_ext_data);
    message.SetBranchId(branch.data(), Length(branch));
    message.SetLoginMode(user_info.user_type);
    const std::string_view order_way = LoginText(user_info.order_way);
    // A one-character order way such as "7" fills both fields, a longer one such as "7A" only the
    // extended field, and an empty one neither.
    if (order_way.size() == 1) message.SetOrderWay(order_way[0]);
    if (!order_way.empty()) message.SetOrderWayExt(order_way.data(), Length(order_way));
    const std::string_view feature_code = LoginText(user_info.client_feature_code);
    message.SetClientFeatureCode(feature_code.data(), Length(feature_code));
    message.SetTime(api::g_time_stamp.load(std::memory_order_relaxed));
    const std::string_view extra = LoginText(user_info.extra_data);
    message.SetExtraData(extra.data(), Length(extra));
}

void FillLoginSync(vob::VobMsgSync& message, const api::UserInfo& user_info) {
    // Restart mode asks for everything from the beginning.
    if (user_info.retransmit_mode == 1) {
        // The record has to be added first: the two setters below address it by index 0.
        message.AddNoPartitionArray();
        message.SetPartition(0, 0);
        message.SetIndex(0, api::WireSyncIndex(0xFFFFFFFFu));
    }
}

int32_t CustLoginAnswerCode(vob::VobMsgCustLoginResp_v8& answer) {
    if (!answer.HasPermissonErrorCode()) {
        ZOR_SESSION_LOG(api::LogLevel::kWarning,
                        "Cust login answer without permisson_error_code, refused");
        return ZORErrorCode::kCustLoginFail;
    }
    // HandleMessage stores this as the customer-login result and passes the answer on only when it
    // is 0.
    return CharToInt(static_cast<char>(answer.GetPermissonErrorCode()));
}

int32_t CustLoginRejectCode(uint16_t reject_reason_code) {
    const int32_t result = RejectCodeToErrorId(reject_reason_code, "");
    // A rejection is never a login: a code that maps to 0 still refuses it.
    if (result == 0) {
        ZOR_SESSION_LOG(api::LogLevel::kWarning, "Cust login rejected with reject_reason_code 0");
        return ZORErrorCode::kCustLoginFail;
    }
    return result;
}

}  // namespace zovuv_ori
}  // namespace zor
