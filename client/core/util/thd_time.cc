#include "client/core/util/thd_time.h"

#include <time.h>

#include <system_error>

namespace zor {
namespace api {

int64_t TimeStampOf(std::chrono::system_clock::time_point t) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // Floor to whole seconds so that times before the epoch keep 0-999 milliseconds.
    const int64_t ms_total = duration_cast<milliseconds>(t.time_since_epoch()).count();
    int64_t seconds = ms_total / 1000;
    int64_t ms = ms_total % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const time_t whole = static_cast<time_t>(seconds);
    struct tm local;
    if (localtime_r(&whole, &local) == nullptr) return 0;
    const int64_t date =
        (local.tm_year + 1900) * 10000LL + (local.tm_mon + 1) * 100 + local.tm_mday;
    const int64_t time = local.tm_hour * 10000LL + local.tm_min * 100 + local.tm_sec;
    return (date * 1000000 + time) * 1000 + ms;
}

ThdTime& ThdTime::Instance() {
    static ThdTime instance;
    return instance;
}

ThdTime::~ThdTime() { Stop(); }

bool ThdTime::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_.load(std::memory_order_relaxed)) return true;
    // Set before the thread starts: it ends at once when it finds the flag clear.
    running_.store(true, std::memory_order_relaxed);
    try {
        thread_ = std::thread(&ThdTime::Run, this);
        home_.Mark();
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void ThdTime::Stop() {
    // Before the lock: a thread of the parent may have held it at the fork.
    if (!home_.Here()) {
        tuk_impl::JoinAtHome(thread_, home_);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void ThdTime::Run() {
    const struct timespec pause = {0, 1000000};
    while (running_.load(std::memory_order_relaxed)) {
        g_time_stamp.store(TimeStampOf(std::chrono::system_clock::now()),
                           std::memory_order_relaxed);
        nanosleep(&pause, nullptr);
    }
}

}  // namespace api
}  // namespace zor
