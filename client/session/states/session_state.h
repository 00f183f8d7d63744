#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/transport/connection.h"
#include "client/session/user_info.h"

namespace zor {
namespace api {

class SessionEventHandler;
class SessionMessageHandler;
class SessionStateContext;
class SessionStateFactory;

// Ids of the seven states; GetStateId answers one of them.
enum SessionStateId : uint8_t {
    kSessionInit = 0,          // "Init"
    kSessionEstablishing = 1,  // "Establishing"
    kSessionEstablished = 2,   // "Established"
    kSessionRecovering = 3,    // "Recovering"
    kSessionClosing = 4,       // "Closing"
    kSessionClosed = 5,        // "Closed"
    kSessionFailure = 6,       // "Failure"
};

// One state of the session. The public operations are what callers use; DoEstablish, DoClose
// and DoRecover are the work a state does once it has become current. The references are
// borrowed: a state owns only its reason.
class SessionState {
public:
    SessionState() = default;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;
    virtual ~SessionState() = default;

    virtual int32_t Establish(const std::vector<Location>& locations, uint32_t max_try_times,
                              uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                              uint32_t heartbeat_milli, UserInfo& user_info) = 0;
    virtual int32_t DoEstablish(const std::vector<Location>& locations, uint32_t max_try_times,
                                uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                                uint32_t heartbeat_milli, UserInfo& user_info);
    virtual int32_t Close() = 0;
    // The Closing state's work: the channels close at once (the session's own closes) ...
    virtual int32_t DoClose();
    // ... or, for a close the application asked for, once the peer took what was sent.
    virtual int32_t DoCloseAfterSends() { return DoClose(); }
    virtual int32_t Send(const char* data, uint32_t len) = 0;
    virtual int32_t Send(Message* msg);
    virtual int32_t FPGASend(const char* data, uint32_t len);
    virtual int32_t Recover() = 0;
    virtual int32_t DoRecover();
    virtual uint8_t GetStateId() = 0;
    virtual void OnEvent(Connection::EventType type, const std::string& what) = 0;
    virtual void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                           uint32_t len) = 0;
    virtual void OnFPGAEvent(Connection::EventType type, const std::string& what);
    virtual void OnFPGAMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                               uint32_t len);
    virtual void OnMockConnectEvent(Connection::EventType type, const std::string& what);
    virtual void OnMockConnectMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                      uint32_t len);

    int32_t Bind(SessionStateContext* context, SessionStateFactory* factory,
                 Connection* connection, SessionMessageHandler* message_handler,
                 SessionEventHandler* event_handler);
    void Unbind();

    // After a failed swap from this state to `target_id` where no hand-over applies: logs
    // `prefix` and "Set State[t] Failure, Except State[s] but Actual State[c]" at error level,
    // then forces Failure with kUnknownErrorReason.
    void FailSwap(const std::string& prefix, uint8_t target_id);
    static constexpr const char* kUnknownErrorReason = "Unknow Error, Please Contact us";

    // The reason given with the last change into this state. Another thread may change it
    // while it is read, so it is copied out under its own lock; it is informational only.
    std::string reason() const;
    void set_reason(const std::string& reason);

    SessionStateContext* context = nullptr;
    SessionStateFactory* factory = nullptr;
    Connection* connection = nullptr;
    SessionMessageHandler* message_handler = nullptr;
    SessionEventHandler* event_handler = nullptr;
    Connection* fpga_connection = nullptr;                 // null without an FPGA channel
    SessionMessageHandler* fpga_message_handler = nullptr;  // null for anonymous login

private:
    mutable std::mutex reason_mutex_;
    std::string reason_;
};

// Makes and owns the seven states of one session.
class SessionStateFactory {
public:
    virtual ~SessionStateFactory() = default;
    // Creates the states in id order and binds each with this factory; the first non-zero
    // bind result is returned.
    virtual int32_t Init(SessionStateContext* context, Connection* connection,
                         SessionMessageHandler* message_handler,
                         SessionEventHandler* event_handler) = 0;
    virtual SessionState* GetState(uint8_t id) = 0;
};

}  // namespace api
}  // namespace zor
