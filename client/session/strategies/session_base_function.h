#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/transport/connection.h"
#include "client/session/user_info.h"

namespace zor {
namespace zovuv_ori {

// The login steps of a gateway user and a customer after the session version is negotiated:
// gateway login, configuration info, session token, subscription, function flag, sync,
// customer login, and for the hardware channel the FPGA tables, the registration and the FPGA
// connection. Each waiting step sends one session message on the state's main connection and
// waits, on the calling thread, for its flag: HandleMessageHelper sets it from the gateway's
// answer on the thread that delivers the connection's messages, HandleEventHelper from a
// connection event on the event thread. A handler writes everything a step reads before it
// stores the flag. A wait also ends when the session leaves the waiting state (a close or a
// failure from another thread); the step then fails with kEstablishFailure.
//
// T is the establishing state (SessionEstablishingStateUser); the steps use its session-state
// references only. One object serves every login attempt of a session, one attempt at a time.
template <class T>
class SessionBaseFunction {
public:
    // Flag values: no outcome yet, answered, failed by a logout or a connection event.
    static constexpr int32_t kNoOutcome = 0;
    static constexpr int32_t kAnswered = 1;
    static constexpr int32_t kFailed = -1;
    // g_subscribe_token_flag after a VobMsgLogout.
    static constexpr int32_t kTokenLogout = -2;
    // g_fpga_connect_limits_flag: the gateway's hardware-connection limit is reached (or its
    // answer carries no reason code); the login goes on without the FPGA channel.
    static constexpr int32_t kLimitReached = 2;
    // g_fpga_account_info_query_flag: the gateway knows no FPGA account of the customer. The
    // step returns 0 and its caller goes on without the FPGA channel.
    static constexpr int32_t kNoFpgaAccount = 2;

    SessionBaseFunction() = default;
    SessionBaseFunction(const SessionBaseFunction&) = delete;
    SessionBaseFunction& operator=(const SessionBaseFunction&) = delete;

    int32_t VobMsgLogin(T* state, api::UserInfo& user_info, uint32_t heartbeat_milli);
    int32_t RqeVobConfig(T* state, api::UserInfo& user_info);
    int32_t SubToken(T* state);
    int32_t Subscript(T* state, api::UserInfo& user_info);
    // Sends and returns: the gateway does not answer it.
    int32_t VobFunctionFlag(T* state);
    int32_t SendSyncFunc(T* state, api::UserInfo& user_info);
    int32_t CustLogin(T* state, api::UserInfo& user_info);
    int32_t FPGAQueryAccountInfo(T* state);
    int32_t FPGAQuerySecurityInfo(T* state);
    int32_t FPGARegisterConnect(T* state);
    // The FPGA connection's synchronous connect to the address of the account table.
    int32_t ConnectFPGA(T* state);

    // One message of the main connection during the login; always 0.
    int32_t HandleMessageHelper(T* state, uint16_t msg_ver, uint32_t msg_type, const char* data,
                                uint32_t len);
    // One event of the main connection: 0 when it failed the pending steps, else -1.
    int32_t HandleEventHelper(T* state, api::Connection::EventType type, const std::string& what);

    // The ten flags and cust_login_result back to 0, before a login attempt.
    void ClearFlags();

    // Sequentially consistent stores and loads: the flag is stored last and read first.
    std::atomic<int32_t> g_vob_login_flag{0};
    std::atomic<int32_t> g_vob_sync_flag{0};
    std::atomic<int32_t> g_subscript_flag{0};
    std::atomic<int32_t> g_cust_login_flag{0};
    std::atomic<int32_t> cust_login_result{0};
    std::atomic<int32_t> g_subscribe_token_flag{0};
    std::atomic<int32_t> g_req_vob_info_flag{0};
    std::atomic<int32_t> g_fpga_account_info_query_flag{0};
    std::atomic<int32_t> g_fpga_security_info_query_flag{0};
    std::atomic<int32_t> g_fpga_connect_limits_flag{0};
    // Switches of the last configuration-info answer.
    std::atomic<bool> is_supported_fpga_upper_limit{false};
    std::atomic<bool> is_supported_function_flag{false};
    std::atomic<bool> is_fpga_mode{false};

    // Copies of what the answers left: an answer that comes after its step may write them
    // again while a later step reads them, so they are kept under a lock.
    std::string fpga_ip() const;
    uint16_t fpga_port() const;
    std::vector<std::string> account_ids() const;  // of the last accepted customer login
    std::string client_feature_code() const;       // kept by CustLogin for the FPGA query

private:
    void OnAccountTable(T* state, uint16_t msg_ver, uint32_t msg_type, const char* data,
                        uint32_t len);
    void OnCustomerAnswer(T* state, uint16_t msg_ver, uint32_t msg_type, const char* data,
                          uint32_t len);

    mutable std::mutex data_mutex_;
    std::string fpga_ip_;
    uint16_t fpga_port_ = 0;
    std::vector<std::string> account_ids_;
    std::string client_feature_code_;
};

class SessionEstablishingStateUser;
extern template class SessionBaseFunction<SessionEstablishingStateUser>;

}  // namespace zovuv_ori
}  // namespace zor
