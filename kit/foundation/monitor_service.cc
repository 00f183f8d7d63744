/*
 * Runs the monitor thread: a loop that answers queued requests, collects class snapshots on timers
 * and delivers them to the plugged sinkers. Each pass takes the registry mutex and tries a request
 * first, then one ready timer handler, and otherwise looks at the sinker mailboxes and sleeps
 * briefly. A timer handler builds its tree in the shared `snapshot`, calls the sinkers and arms
 * its timer again, which keeps a class going. Failures go to a debug log with its own mutex, and
 * an exception that reaches the loop ends it.
 */
#include "kit/foundation/monitor_service.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "kit/foundation/mpsc_queue.h"

namespace tuk {

IMonitorSinker::~IMonitorSinker() = default;
void IMonitorSinker::Receive(Type, uint64_t, const boost::property_tree::ptree&) {}

}  // namespace tuk

namespace tuk_impl {

std::atomic<MonitorService*> g_monitor_service{nullptr};

// ---------------------------------------------------------------------------------------------
// Debug log

namespace {

// Heap objects that are never freed: the monitor thread may still write while the process
// runs its static destructors.
struct DebugLog {
    boost::mutex mutex;
    std::ofstream* stream = nullptr;
    bool opened = false;
};

DebugLog& GetDebugLog() {
    static DebugLog* log = new DebugLog;
    return *log;
}

std::ofstream* OpenStream(const std::string& path, std::ios::openmode mode) {
    try {
        auto* s = new std::ofstream(path, mode);
        if (s->good()) return s;
        delete s;
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

void OpenMonitorDebugLog() {
    DebugLog& log = GetDebugLog();
    boost::lock_guard<boost::mutex> lock(log.mutex);
    if (log.opened) return;
    // Set before anything can fail, so an unset directory variable or a throw from local_day()
    // also uses up the single attempt.
    log.opened = true;
    const char* dir = getenv("TUK_MONITOR_DEBUG_LOG_DIR");
    if (!dir) return;
    const char* name = getenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME");
    std::string name_part = name ? std::string(name) : std::to_string(getpid());
    // Throws "could not convert calendar time to local time" when there is no local time.
    std::string date =
        boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day());
    boost::system::error_code ec;
    boost::filesystem::file_status st = boost::filesystem::status(dir, ec);
    if (ec || st.type() == boost::filesystem::file_not_found) {
        boost::filesystem::create_directories(dir, ec);
    }
    std::string path;
    try {
        path = (boost::format("%1%/debug_monitor_%2%_%3%.log") % dir % name_part % date).str();
    } catch (...) {
        path.clear();
    }
    if (!path.empty()) log.stream = OpenStream(path, std::ios::out | std::ios::app);
    if (!log.stream) {
        log.stream =
            OpenStream("./log_context_anonymous_" + date + ".log", std::ios::out | std::ios::trunc);
    }
}

std::string FormatMonitorDebugLine(const char* function, int line, const std::string& message) {
    std::string text = "@ ";
    text += boost::posix_time::to_simple_string(boost::posix_time::microsec_clock::local_time());
    text += ' ';
    text += function;
    text += ' ';
    text += std::to_string(line);
    text += " | ";
    text += message;
    return text;
}

// Swallows write errors because catch blocks call it: an exception thrown here while MonitorMain
// handles another would escape the loop. The mutex keeps lines from different threads whole.
void MonitorDebugLog(const char* function, int line, const std::string& message) {
    DebugLog& log = GetDebugLog();
    boost::lock_guard<boost::mutex> lock(log.mutex);
    if (!log.stream) return;
    try {
        *log.stream << FormatMonitorDebugLine(function, line, message) << '\n';
        log.stream->flush();
    } catch (...) {
    }
}

std::string MonitorDiagnostic() { return boost::current_exception_diagnostic_information(); }

// ---------------------------------------------------------------------------------------------
// Service

MonitorService::MonitorService() : work(boost::asio::make_work_guard(io)) { sinkers.reserve(4); }

// MonitorMain pops from this queue, so the loop must have ended before the service is destroyed.
MonitorService::~MonitorService() {
    work.reset();
    QueueHandle::Free(request_queue);
}

void MonitorService::ExIdle(boost::unique_lock<boost::mutex>& lock) {
    lock.unlock();
    boost::this_thread::sleep_for(boost::chrono::microseconds(200));
    lock.lock();
}

// `work` keeps `io` from stopping when no timer is pending; a stopped io_context would run nothing
// more until restart(). Exceptions from a handler do not land in `poll_error`, they pass through
// to MonitorMain.
bool MonitorService::RunIoService() { return io.poll_one(poll_error) > 0; }

void MonitorService::SetupTimer(const std::string* class_name, ClassNode* node) {
    using Clock = boost::asio::steady_timer::clock_type;
    const Clock::time_point now = Clock::now();
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::milliseconds(node->collection_interval_milli));
    // An expiry past the clock's range stops at its end.
    Clock::time_point expiry =
        interval > Clock::time_point::max() - now ? Clock::time_point::max() : now + interval;
    node->timer.expires_at(expiry);
    // The handler holds both raw pointers, so the name and the node must stay where they are until
    // it has run.
    node->timer.async_wait([this, class_name, node](const boost::system::error_code& error) {
        DoIndicatorCollection(error, class_name, node);
    });
}

void MonitorService::DoIndicatorCollection(const boost::system::error_code&,
                                           const std::string* class_name, ClassNode* node) {
    using boost::property_tree::ptree;
    // A disabled class, or one without objects, skips the work but is still re-armed below, so a
    // later change is seen at the next expiry.
    if (node->enabled) {
        snapshot.clear();
        snapshot.put("class_name", *class_name);
        ptree& objects = snapshot.add_child("class_objects", ptree());
        if (!node->objects.empty()) {
            for (auto& entry : node->objects) {
                ObjectNode* object = entry.second;
                if (!object->ops.is_collection_indicator) continue;
                ptree& element = objects.push_back(std::make_pair("", ptree()))->second;
                element.put("object_name", entry.first);
                if (!object->ops.collector) {
                    element.put("object_collection_status", "failure");
                    continue;
                }
                bool ok = false;
                try {
                    ok = object->ops.collector(element);
                } catch (...) {
                    MonitorDebugLog(
                        "DoIndicatorCollection", __LINE__,
                        "collector " + entry.first + " exception, " + MonitorDiagnostic());
                    element.put("object_collection_status", "failure");
                    continue;
                }
                // Example: after a true result with nothing added, the element holds just
                // object_name, size 1, and is removed; pop_back() hits the right one because it
                // was pushed last. One added field makes the size 2 and it stays.
                if (!ok) {
                    element.put("object_collection_status", "failure");
                } else if (element.size() == 1 && element.begin()->first == "object_name") {
                    // Nothing to report: leave the object out.
                    objects.pop_back();
                }
            }
            // One counter serves all classes, and the first number is 1. A number is used up even
            // if no sinker is plugged or `objects` ended up empty.
            const uint64_t sequence = indicator_sequence.fetch_add(1) + 1;
            try {
                for (IMonitorSinker* sinker : sinkers) {
                    sinker->Receive(IMonitorSinker::kIndicator, sequence, snapshot);
                }
            } catch (...) {
                MonitorDebugLog("DoIndicatorCollection", __LINE__,
                                "receive indicator fail with exception, " + MonitorDiagnostic());
            }
        }
    }
    // Counted from the end of the collection, so the real period is the interval plus the time
    // spent here.
    SetupTimer(class_name, node);
}

void MonitorService::TakeMailboxes() {
    IMonitorSinker* pending = pending_plugin_sinker.load();
    // The plug-in mailbox is not emptied when taken; equality with last_plugged_sinker is what
    // marks its content as already handled.
    if (pending && pending != last_plugged_sinker.load()) {
        // Each sinker is in the list at most once.
        if (std::find(sinkers.begin(), sinkers.end(), pending) == sinkers.end()) {
            sinkers.push_back(pending);
        }
        last_plugged_sinker.store(pending);
    }
    IMonitorSinker* out = pending_plugout_sinker.load();
    if (out) {
        auto it = std::find(sinkers.begin(), sinkers.end(), out);
        // Emptied before either result flag is set, so a thread that sees a flag finds this
        // request gone from the mailbox.
        pending_plugout_sinker.store(nullptr);
        if (it != sinkers.end()) {
            sinkers.erase(it);
            // Forget the removed sinker, so a later sinker at the same address is added.
            IMonitorSinker* expected = out;
            // Example: A was plugged last, so both fields hold A. Clearing just
            // last_plugged_sinker would make the next idle pass see A as new and add it back, so
            // the mailbox is cleared too. The compare-exchange leaves the mailbox alone if another
            // sinker B was posted meanwhile.
            if (last_plugged_sinker.compare_exchange_strong(expected, nullptr)) {
                expected = out;
                pending_plugin_sinker.compare_exchange_strong(expected, nullptr);
            }
            plugout_done.store(true);
        } else {
            plugout_not_found.store(true);
        }
    }
}

void MonitorService::MonitorMain() {
    MonitorDebugLog("MonitorMain", __LINE__, "tuk monitor thread is running");
    while (running.load()) {
        try {
            // Scoped to one pass: each `continue` releases it, and unwinding does so before the
            // catch body runs.
            boost::unique_lock<boost::mutex> lock(registry_mutex);
            MonitorRequest request;
            if (request_queue->Pop(&request)) {
                HandleRequest(request);
                continue;
            }
            if (RunIoService()) continue;
            TakeMailboxes();
            ExIdle(lock);
        } catch (...) {
            MonitorDebugLog("MonitorMain", __LINE__,
                            "monitor loop fail with exception, " + MonitorDiagnostic());
            // Exceptions from collectors and sinkers during a collection are caught earlier;
            // whatever gets here is counted and ends the loop instead of being retried.
            loop_failure_count.fetch_add(1);
            running.store(false);
        }
    }
    MonitorDebugLog("MonitorMain", __LINE__, "monitor loop is stopped");
}

}  // namespace tuk_impl
