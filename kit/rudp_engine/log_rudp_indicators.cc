/*
 * One background thread writes the indicators of each registered engine to a file, pass after
 * pass. Registering adds the engine to a set and starts the thread on first use; when the
 * registration count drops to zero, the logger is switched off and the thread is woken and joined.
 * mutex_ guards the set during a pass, sleep_mutex_ the wait between passes.
 */
#include "kit/rudp_engine/log_rudp_indicators.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "kit/foundation/threads.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

LogRudpIndicators* g_log_rudp_indicators = new LogRudpIndicators;

std::string FormatIndicatorTime(const boost::posix_time::ptime& t) {
    // The library's default form is exactly this one.
    std::ostringstream out;
    out << t;
    return out.str();
}

LogRudpIndicators::LogRudpIndicators() : reg_count_(0), enabled_(true) {}

void LogRudpIndicators::RegisterForLogInd(UdpEngineImpl* engine) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engines_.insert(engine);
    }
    if (!enabled()) return;
    Start();
    reg_count_.fetch_add(1, std::memory_order_acq_rel);
}

void LogRudpIndicators::UnregisterForLogInd(UdpEngineImpl* engine) {
    {
        // Waits for a pass in progress to end. It is released before the join below, because the
        // logging thread takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        engines_.erase(engine);
    }
    if (reg_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        // Held while the flag changes, so the thread cannot test the flag, miss the notification
        // and then sleep out the interval.
        std::lock_guard<std::mutex> lock(sleep_mutex_);
        enabled_.store(false, std::memory_order_release);
    }
    sleep_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LogRudpIndicators::Start() {
    static const bool is_start = DoStart();
    (void)is_start;
}

bool LogRudpIndicators::DoStart() {
    const char* value = std::getenv("TUK_RUDP_LOG_IND_FILE_PATH");
    // Without the variable no thread is made, so thread_ stays unjoinable and unregistering skips
    // the join.
    if (!value) return true;
    const std::string name = LogFileNameWithPid(value, static_cast<long>(getpid()));
    ofs_.open(name, std::ios::out | std::ios::trunc);
    if (ofs_.good()) {
        boost::thread t = boost_thread("tuk-rudp-ind", "tuk thread for logging rudp indicators",
                                       [this] { DoLogIndicators(); });
        if (thread_.joinable()) thread_.detach();
        thread_ = std::move(t);
    }
    return true;
}

void LogRudpIndicators::DoLogIndicators() {
    std::string document;
    while (enabled()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (UdpEngineImpl* engine : engines_) {
                document.clear();
                engine->CollectIndicator(document);
                ofs_ << FormatIndicatorTime(boost::posix_time::microsec_clock::local_time()) << ' '
                     << document << "\n";
            }
        }
        // Hands a finished pass to the file before the sleep, so it can be read meanwhile.
        ofs_.flush();
        std::unique_lock<std::mutex> lock(sleep_mutex_);
        sleep_cv_.wait_for(lock, std::chrono::seconds(kIndicatorLogIntervalSeconds),
                           [this] { return !enabled(); });
    }
}

}  // namespace rudp
}  // namespace tuk_impl
