#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/transport/connection.h"
#include "client/session/states/session_state.h"
#include "client/session/user_info.h"

namespace zor {
namespace api {

// Holds the current state of one session and what the states share. It is the gateway
// connection's event and message handler and forwards both to the current state.
class SessionStateContext : public Connection::EventHandler, public Connection::MessageHandler {
public:
    SessionStateContext() = default;
    SessionStateContext(const SessionStateContext&) = delete;
    SessionStateContext& operator=(const SessionStateContext&) = delete;

    void OnEvent(Connection::EventType type, const std::string& what) override;
    ~SessionStateContext() override = default;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    // Makes `state` current without comparison; 0.
    int32_t Init(SessionState* state, const std::string& reason);
    // One compare-and-swap from `expected` to `target`; the target's reason is set only when
    // it succeeds. False, changing nothing, when another state is current.
    bool SetState(SessionState* expected, SessionState* target, const std::string& reason);
    // Unconditional: only to enter Failure, which every state must reach.
    void ForceState(SessionState* target, const std::string& reason);
    // Readers take no lock: a call may land on a state that has just been left.
    SessionState* GetCurrentState();
    std::string GetCurrentReason();
    void ClearState();

    // The session token of the last VobMsgTokenMsg: bytes of their full length, which may hold
    // zero bytes. Written on the receiving thread and read by recovery on the event thread, so
    // the pair is kept under a lock and read together.
    void SetToken(const char* token_msg, uint32_t token_len, const char* signature,
                  uint32_t signature_len);
    void GetToken(std::string& token_msg, std::string& signature) const;

    std::atomic<SessionState*> current_state{nullptr};
    // Read without locking by the client core's monitor as "msg_nr.tx_business_msg_nr",
    // "msg_nr.rx_business_msg_nr", "msg_nr.tx_session_msg_nr" and "msg_nr.rx_session_msg_nr".
    // The sending threads and the receiving thread count on lines of their own, away from the
    // current state that both read on every message.
    alignas(64) std::atomic<uint32_t> tx_business_msg_nr{0};
    alignas(64) std::atomic<uint32_t> rx_business_msg_nr{0};
    std::atomic<uint32_t> tx_session_msg_nr{0};
    std::atomic<uint32_t> rx_session_msg_nr{0};
    std::string session_version;  // negotiated; written before the flag that releases readers
    // Saved by a successful establish for recovery.
    uint32_t max_try_times = 5;
    uint32_t max_try_interval_milli = 5000;
    uint32_t connect_timeout_milli = 5000;
    std::vector<Location> locations;
    int64_t function_flag = 0;  // set once by the facade
    // Read by the client core's order path on application threads.
    std::atomic<bool> is_fpga_mode{false};
    // The gateway's account family from its configuration answer at login (0 until then, and
    // with session versions that do not ask): below 2 cash, 2 and above margin. The dispatch
    // routes the answers that serve both by it, so the senders refuse what it cannot route.
    std::atomic<uint8_t> business_abstract_type{0};
    std::string fpga_ip;
    uint16_t fpga_port = 0;
    std::atomic<uint8_t> fpga_connected{0};  // 1 while the FPGA connection is up
    // How long a login wait bears a gateway that sends nothing before giving it up: the
    // heartbeat timeout of the login under way, set by the establishing loop; 0 no limit.
    std::atomic<uint32_t> answer_timeout_milli{0};

private:
    mutable std::mutex token_mutex_;
    std::string token_msg_;
    std::string signature_;
};

}  // namespace api
}  // namespace zor
