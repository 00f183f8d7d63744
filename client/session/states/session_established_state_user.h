#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/states/session_established_state_anon.h"

namespace zor {
namespace zovuv_ori {

// The logged-in session of a gateway user: what the anonymous one does, and further customer
// logins over the session (Establish), the FPGA channel's sends, events and messages, and the
// customer answers and rejections those logins wait for.
class SessionEstablishedStateUser : public SessionEstablishedStateAnon {
public:
    // Logs one more customer in; only the login data and the heartbeat interval are read. One
    // at a time: a second caller waits for the first to end. Each answer is waited for at most
    // three heartbeat intervals.
    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    // One single-frame send on the FPGA connection; -1 without one.
    int32_t FPGASend(const char* data, uint32_t len) override;
    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;
    void OnFPGAEvent(api::Connection::EventType type, const std::string& what) override;
    void OnFPGAMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                       uint32_t len) override;

    // 0 waiting, 1 answered, -1 aborted by a logout or a connection event. Sequentially
    // consistent: the result is stored before the flag and read after it.
    std::atomic<int32_t> g_cust_login_flag{0};
    std::atomic<int32_t> cust_login_result{0};
    std::atomic<int32_t> g_fpga_query_flag{0};
    // Account ids of the last accepted customer answer.
    std::vector<std::string> account_ids() const;

private:
    int32_t QueryFpgaAccounts(api::UserInfo& user_info, uint32_t heartbeat_milli);
    void OnCustomerAnswer(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len);

    std::mutex cust_login_mutex_;  // serialises the additional customer logins
    mutable std::mutex accounts_mutex_;
    std::vector<std::string> account_ids_;
};

}  // namespace zovuv_ori
}  // namespace zor
