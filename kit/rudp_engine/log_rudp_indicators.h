#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/thread/thread.hpp>

namespace tuk_impl {
namespace rudp {

class UdpEngineImpl;

// The process's indicator log: every 3 seconds, one record per started engine (its
// CollectIndicator document behind a time stamp) in the file named by
// TUK_RUDP_LOG_IND_FILE_PATH, with "_" and the process id inserted as for the engine log.
// Engines join when they start and leave when they stop. When the last one leaves, the logger
// is disabled for the rest of the process: its thread ends and later engines are never logged.
class LogRudpIndicators {
public:
    LogRudpIndicators();

    // Before the engine's threads start. Opens the file and starts the thread the first time.
    void RegisterForLogInd(UdpEngineImpl* engine);
    // After the engine's running flag is cleared; once it returns, no pass collects the
    // engine again. The unregistration that brings the count to 0 joins the thread.
    void UnregisterForLogInd(UdpEngineImpl* engine);
    // Runs DoStart once per process; a concurrent first caller waits for it.
    void Start();
    // Opens the file and starts "tuk-rudp-ind"; true in all cases.
    bool DoStart();
    // The logging thread's body.
    void DoLogIndicators();

    bool enabled() const { return enabled_.load(std::memory_order_acquire); }

    std::atomic<uint64_t> reg_count_;
    std::atomic<bool> enabled_;
    std::ofstream ofs_;
    boost::thread thread_;
    std::set<UdpEngineImpl*> engines_;  // by address
    std::mutex mutex_;                  // guards engines_; held for a whole pass

private:
    // Wakes the 3-second sleep when the logger is disabled, so Stop does not wait it out.
    std::mutex sleep_mutex_;
    std::condition_variable sleep_cv_;
};

// Created during static initialisation, never destroyed.
extern LogRudpIndicators* g_log_rudp_indicators;

// "%Y-%b-%d %H:%M:%S%F": 2026-Dec-15 07:16:18.512345, the fraction left out when it is zero.
std::string FormatIndicatorTime(const boost::posix_time::ptime& t);

// Seconds between two logging passes.
constexpr int kIndicatorLogIntervalSeconds = 3;

}  // namespace rudp
}  // namespace tuk_impl
