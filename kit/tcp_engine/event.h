#pragma once

#include <string>

#include "kit/foundation/export.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk {
namespace io_engine {

// What the engine tells an endpoint's event handler. The event lives for the call only.
class ZOR_API Event {
public:
    enum Level { kInfo = 0, kWarn = 1, kError = 2 };
    // type(): 0 socket error or end of stream, 1 connect failure, 2 endpoint closed,
    // 3 heartbeat timeout, 4 endpoint limit reached.
    enum Type {
        kSocketError = 0,
        kConnectFail = 1,
        kEpClosed = 2,
        kHeartbeatTimeout = 3,
        kNoEpResource = 4
    };

    virtual ~Event() = default;
    virtual int type() const = 0;
    virtual int level() const = 0;
    virtual std::string what() const = 0;
};

}  // namespace io_engine
}  // namespace tuk

namespace tuk_impl {
namespace io_engine {

class EventInfo : public Event {
public:
    int level() const override { return kInfo; }
};

class EventWarn : public Event {
public:
    int level() const override { return kWarn; }
};

// The last event an endpoint gets.
class EventError : public Event {
public:
    int level() const override { return kError; }
};

class EventSocketError : public EventError {
public:
    // "<name>, <strerror>" ("socket error" for 0); the name and its comma only when given.
    EventSocketError(const std::string& name, int errnum);
    EventSocketError(const std::string& name, const std::string& text);
    int type() const override { return kSocketError; }
    std::string what() const override { return message_; }

private:
    std::string message_;
};

class EventEndOfStream : public EventError {
public:
    int type() const override { return kSocketError; }
    std::string what() const override { return "end of stream"; }
};

class EventConnectFail : public EventError {
public:
    int type() const override { return kConnectFail; }
    std::string what() const override { return "connect to remote address failed"; }
};

class EventEpClosed : public EventInfo {
public:
    int type() const override { return kEpClosed; }
    std::string what() const override { return "endpoint is closed"; }
};

class EventHBTO : public EventWarn {
public:
    int type() const override { return kHeartbeatTimeout; }
    std::string what() const override { return "heartbeat timeout"; }
};

class EventNoEpResource : public EventWarn {
public:
    int type() const override { return kNoEpResource; }
    std::string what() const override { return "endpoints in process reach the upper limit"; }
};

}  // namespace io_engine
}  // namespace tuk_impl
