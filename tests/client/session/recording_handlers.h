#pragma once

// Test doubles of the session layer's upward interfaces: they record what they are given, with
// the thread it came on, and let a test wait for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/connection.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_message_handler.h"

namespace zor_test {

// Connection events as the connection delivers them.
class RecordingEvents : public zor::api::Connection::EventHandler {
public:
    struct Event {
        int type;
        std::string what;
        std::thread::id thread;
    };
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override;
    std::vector<Event> events() const;
    // Waits until `count` events have come; false after five (scaled) seconds.
    bool WaitFor(size_t count) const;
    std::vector<int> types() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// Wire messages as the connection hands them up, copied during the call.
class RecordingMessages : public zor::api::Connection::MessageHandler {
public:
    struct Received {
        uint16_t msg_ver;
        uint32_t msg_type;
        std::string bytes;
        std::thread::id thread;
    };
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;
    std::vector<Received> messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
};

// The client core's session listener.
class RecordingSessionEvents : public zor::api::SessionEventHandler {
public:
    struct Event {
        uint8_t code;
        std::string text;
    };
    void OnEvent(uint8_t code, const std::string& text) override;
    std::vector<Event> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// The client core's dispatch: copies the bytes, and answers the version wait it is given.
class RecordingDispatch : public zor::api::SessionMessageHandler {
public:
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;
    int32_t GetVersionWaitingTime() override { return version_waiting_time; }
    std::vector<RecordingMessages::Received> messages() const;

    int32_t version_waiting_time = 0;

private:
    mutable std::mutex mutex_;
    std::vector<RecordingMessages::Received> messages_;
};

// A latency saver that keeps the points it is given; installed for the scope.
class RecordingTimePoints {
public:
    struct Point {
        std::string tag;  // the 16 bytes the profile reads
        unsigned long value;
    };
    RecordingTimePoints();
    ~RecordingTimePoints();
    static std::vector<Point> points();

private:
    void (*saved_)(const char*, unsigned long);
};

}  // namespace zor_test
