#pragma once

// A session log that holds one thread at a chosen line: the tests' way to keep a call inside
// the library (a request at its debug line, a Logout in the session's close) while another
// thread or a callback acts on the object.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "client/session/log_sink.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// Passes every line on to the log it replaced; the first line containing `marker` written by
// the thread that Arm() names waits there until Open().
class HoldingSink : public zor::api::LogSink {
public:
    // Library threads may write the moment it is installed: they find next_ set under the lock.
    explicit HoldingSink(std::string marker) : marker_(std::move(marker)) {
        std::lock_guard<std::mutex> hold(mutex_);
        next_ = zor::api::SetLogSink(this);
    }
    ~HoldingSink() override { zor::api::SetLogSink(Next()); }

    void Arm() {
        std::lock_guard<std::mutex> hold(mutex_);
        armed_ = std::this_thread::get_id();
    }
    bool WaitHeld(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, Scaled(limit), [&] { return held_; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    bool Enabled(zor::api::LogLevel level) const override {
        return level <= zor::api::LogLevel::kDebug;
    }
    void Write(zor::api::LogLevel level, const std::string& text) override {
        if (text.find(marker_) != std::string::npos) {
            std::unique_lock<std::mutex> hold(mutex_);
            if (armed_ == std::this_thread::get_id() && !held_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(hold, [&] { return open_; });
            }
        }
        zor::api::LogSink* next = Next();
        if (next != nullptr && next->Enabled(level)) next->Write(level, text);
    }

private:
    zor::api::LogSink* Next() {
        std::lock_guard<std::mutex> hold(mutex_);
        return next_;
    }

    const std::string marker_;
    zor::api::LogSink* next_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id armed_;
    bool held_ = false;
    bool open_ = false;
};

}  // namespace zor_test
