#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "client/session/time_stamp.h"
#include "kit/foundation/threads.h"

namespace zor {
namespace api {

// Local time as yyyymmddHHMMSS * 1000 + milliseconds, e.g. 20240105093000007.
int64_t TimeStampOf(std::chrono::system_clock::time_point t);

// The thread that refreshes g_time_stamp every millisecond, so request builders read a cached
// stamp instead of formatting the clock. One per process, stopped and joined at exit.
class ThdTime {
public:
    static ThdTime& Instance();

    // Starts the thread unless it runs; false when it could not be started.
    bool Start();
    // Stops and joins the thread; nothing when it does not run. In a fork's child, which has
    // none of the thread, it only gives the handle up.
    void Stop();
    bool running() const { return running_.load(std::memory_order_relaxed); }
    // The latest stamp; 0 until the thread has run once.
    static int64_t now() { return g_time_stamp.load(std::memory_order_relaxed); }

    ThdTime(const ThdTime&) = delete;
    ThdTime& operator=(const ThdTime&) = delete;

private:
    ThdTime() = default;
    ~ThdTime();
    void Run();

    std::mutex mutex_;  // serialises Start and Stop
    std::atomic<bool> running_{false};
    std::thread thread_;
    tuk_impl::ThreadHome home_;
};

}  // namespace api
}  // namespace zor
