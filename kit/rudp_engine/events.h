#pragma once

#include <string>

namespace tuk_impl {
namespace rudp {

// What the engine reports through EventHandler::OnEvent. An event object is only its class
// and lives for the duration of the call.
class Event {
public:
    virtual ~Event() = default;
    virtual int type() = 0;
    virtual int level() = 0;
    virtual std::string what() = 0;
};

// The three bases fix the level: 0 information, 1 warning, 2 error.
class EventInfo : public Event {
public:
    int level() override { return 0; }
};

class EventWarn : public Event {
public:
    int level() override { return 1; }
};

class EventError : public Event {
public:
    int level() override { return 2; }
};

// The peer sent close.
class EventEndOfStream : public EventError {
public:
    int type() override { return 0; }
    std::string what() override { return "end of stream"; }
};

// The reconnect timer used up its attempts.
class EventConnectFail : public EventError {
public:
    int type() override { return 1; }
    std::string what() override { return "connect to remote address failed"; }
};

// No heartbeat for HeartbeatTimeoutMicro on the same network card.
class EventHeartbeatTimeout : public EventWarn {
public:
    int type() override { return 2; }
    std::string what() override { return "endpoint is heartbeat timeout"; }
};

// The connection was destroyed and its close is to be notified.
class EventEpClosed : public EventInfo {
public:
    int type() override { return 3; }
    std::string what() override { return "endpoint is closed"; }
};

// Heartbeat silence after the control socket's adapter changed.
class EventNicSwitch : public EventError {
public:
    int type() override { return 4; }
    std::string what() override { return "network card switched"; }
};

}  // namespace rudp
}  // namespace tuk_impl
