#include "client/core/context/context.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <deque>
#include <functional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/business/business_client.h"
#include "client/core/business/entry_time.h"
#include "client/core/business/request_frame.h"
#include "client/core/config/configuration.h"
#include "client/core/context/process_owner.h"
#include "client/core/facade/business_facade.h"
#include "client/dispatch/fpga_message_handler.h"
#include "client/dispatch/guarded_delivery.h"
#include "client/dispatch/fpga_reply_counters.h"
#include "client/core/log/client_log.h"
#include "client/core/monitor/monitor_impl_tuk.h"
#include "client/core/util/paths.h"
#include "client/core/util/thd_time.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "client/instrumentation/recorder.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/records/fpga_tables.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/session/crypto/encrypt.h"
#include "client/session/properties_impl.h"
#include "client/session/session_facade.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_support.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/session/transport/udp_engine.h"
#include "kit/foundation/monitor_face.h"
#include "kit/foundation/threads.h"
#include "zor_zovuv_ori/zor_api.h"
#include "zor_zovuv_ori/zor_properties.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

std::atomic<uint8_t> Context::g_process_state{kProcessNotInit};

namespace {

using api::LogLevel;

constexpr const char kCommonLogFile[] = "zovuv_ori_common_log.log";
constexpr const char kIndicatorLogFile[] = "zovuv_ori_indicator_log.log";
constexpr const char kIoLogFile[] = "zovuv_ori_io_log.log";
constexpr const char kKeyFileName[] = "zor_zovuv_ori.lic";
constexpr const char kLogName[] = "ZORZovuvORI";
// How long Stop gives the live objects' journals, all together, to write what they hold.
constexpr uint32_t kStopWriteOutMs = 3000;

// Process-wide: what Init read and where from, the journal's file, the id of the next instance.
api::PropertiesImpl g_config;
ConfigurationSource g_config_source;
std::string g_io_log_path;
std::atomic<int32_t> g_instance_counter{1};

// The teardown thread: frees what a callback released, one job after the other, and is joined
// by Stop and when the library is unloaded, so no library code runs after either. Started with
// the first job. Never destroyed: a job may still be running while the statics go.
class Reaper {
public:
    // False (nothing queued) when no thread can be had.
    bool Post(std::function<void()> job) {
        std::lock_guard<std::mutex> hold(mutex_);
        try {
            jobs_.push_back(std::move(job));
        } catch (const std::exception& e) {
            ZOR_LOG_ERROR << "No room to queue the released object's teardown, its parts stay: "
                          << e.what();
            return false;
        }
        if (!running_) {
            try {
                // Unloading the library (or the process's exit) joins the thread first.
                static const UnloadJoin unload;
                if (thread_.joinable()) thread_.join();  // ended: running_ went false before
                thread_ = tuk_impl::std_thread("zor_teardown",
                                               "frees API objects released from callbacks",
                                               [this] { Run(); });
                home_.Mark();
                running_ = true;
            } catch (const std::exception& e) {
                jobs_.pop_back();
                ZOR_LOG_ERROR << "No thread to free the released object on, its parts stay: "
                              << e.what();
                return false;
            }
        }
        changed_.notify_all();
        return true;
    }

    // Runs what is queued to its end and joins the thread; false, the thread left to run on,
    // when `deadline` came first (the process's end). Not from a job. Nothing in a fork's
    // child, which has none of the thread (and perhaps its locks held).
    bool Join(std::chrono::steady_clock::time_point deadline =
                  std::chrono::steady_clock::time_point::max()) {
        if (!home_.Here()) return true;
        std::lock_guard<std::mutex> one(join_mutex_);
        std::thread ending;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            stopping_ = true;
            changed_.notify_all();
            const auto ended = [&] { return !running_; };
            if (deadline != std::chrono::steady_clock::time_point::max() &&
                !changed_.wait_until(hold, deadline, ended)) {
                stopping_ = false;
                return false;
            }
            ending.swap(thread_);
        }
        if (ending.joinable()) ending.join();
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = false;
        return true;
    }

private:
    struct UnloadJoin {
        // Made after Init registered the exit handler, so it goes first: the process's end
        // comes before the join, which it bounds. Left when that end freed not every object: a
        // job may be waiting for a callback's thread.
        ~UnloadJoin() {
            const bool ended = Context::process_state() == kProcessNotInit ||
                               Context::EndProcessQuietly();
            if (ended && !dispatch::InDelivery()) Teardown().Join();
        }
    };

    void Run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [&] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) {
                running_ = false;
                changed_.notify_all();  // a Join waiting for the end
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            job = nullptr;
            hold.lock();
        }
    }

public:
    static Reaper& Teardown() {
        static Reaper* const reaper = new Reaper;
        return *reaper;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    std::mutex join_mutex_;
    tuk_impl::ThreadHome home_;
};

// The live objects (constructed, not yet destroyed), for the process's end.
std::mutex g_live_mutex;
Context* g_live_first = nullptr;
std::atomic<bool> g_process_ended{false};
std::atomic<bool> g_process_freed{true};
// How long the process's end waits for calls other threads still have inside an object
// before it only settles the object.
constexpr uint32_t kEndCallsWaitMs = 3000;

// kEndCallsWaitMs, or in a test build what ZOR_TEST_EXIT_CALLS_WAIT_MS says: a test stretches
// it so that a wait the exit must never make hangs the test instead of passing its bound.
uint32_t EndCallsWaitMs() {
#if defined(ZOR_TEST_SEAMS)
    if (const char* text = std::getenv("ZOR_TEST_EXIT_CALLS_WAIT_MS")) {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && ms <= UINT32_MAX) return static_cast<uint32_t>(ms);
    }
#endif
    return kEndCallsWaitMs;
}

// How long the process's end waits for calls other threads still have inside an object
// (kEndCallsWaitMs, or a test's), and then for the closes under way beyond it.
std::chrono::milliseconds EndCallsWait() { return std::chrono::milliseconds(EndCallsWaitMs()); }

// Stop's and the process end's last steps.
void StopServices() {
    api::ThdTime::Instance().Stop();
    tuk::Monitor::Stop();
    api::Latency::Instance().Stop();
}

std::mutex g_library_dir_mutex;
std::string g_library_dir;

std::string LibraryDir() {
    std::lock_guard<std::mutex> hold(g_library_dir_mutex);
    return g_library_dir.empty() ? api::GetModuleDir() : g_library_dir;
}

struct InitSettings {
    uint8_t log_level = 4;
    std::string common_log_path;
    std::string indicator_log_path;
    std::string io_log_path;
    // It decides whether passwords go out in clear: a bad value is refused (past 1), never
    // replaced by the default. The text as given names it in the refusal.
    int32_t encrypt_schema = 0;
    std::string encrypt_schema_text;
    bool is_enable_latency = false;
    std::string latency_backup_dir;
    std::string latency_max_file_size = "10000000";
    // What the reading found wrong, each line for the common log once it exists.
    std::vector<std::string> warnings;
};

// Each setting on its own: a bad value costs only its key (its default, or for log_level and
// encrypt_schema a refusal later). False when something was wrong.
bool ReadInitSettings(const api::PropertiesImpl& c, InitSettings* s) {
    api::PropertiesImpl reader = c;  // the log does not exist yet: its warnings wait
    reader.HoldWarnings();
    reader.warning_prefix = "Init properties or Xml has illegal parameter! what: ";
    s->encrypt_schema_text = reader.GetString("encrypt_schema", "");
    s->encrypt_schema = reader.GetByte("encrypt_schema", 0);
    s->log_level = reader.GetByte("log_level", 4);
    s->common_log_path = reader.GetString("common_log_path", "");
    s->indicator_log_path = reader.GetString("indicator_log_path", "");
    s->io_log_path = reader.GetString("io_log_path", "");
    s->is_enable_latency = reader.GetBool("is_enable_latency", false);
    s->latency_backup_dir = reader.GetString("1_latency_backup_dir", "");
    s->latency_max_file_size = std::to_string(reader.GetInt("2_latency_max_file_size", 10000000));
    s->warnings = reader.TakeWarnings();
    return s->warnings.empty();
}

// Empty: the default file under the executable's log directory; a directory, or a path ending
// in '/' (a directory still to be made): the default file in it; anything else as given.
std::string ResolveLogPath(const std::string& configured, const char* file) {
    if (configured.empty()) return api::GetExecutableDir() + "/log/" + file;
    std::error_code ec;
    if (configured.back() == '/') return configured + file;
    if (std::filesystem::is_directory(configured, ec)) return configured + "/" + file;
    return configured;
}

void WriteLatencyLine(api::LatencyLogLevel level, const std::string& line) {
    ZOR_LOG(static_cast<LogLevel>(level)) << line;
}

// A log line that may fail (no memory for it) without failing its caller.
template <class Write>
void LogQuietly(Write&& write) noexcept {
    try {
        write();
    } catch (...) {
    }
}

// The two password transforms; installed once, never freed (requests read them any time).
ZORErrorCodeType InstallTransforms(const InitSettings& s) {
    const int32_t schema = s.encrypt_schema;
    if (schema == 0) {
        auto* first = new api::EncryptImplTrans;
        auto* second = new api::EncryptImplTrans;
        first->initialised = true;
        second->initialised = true;
        api::g_rsa_password_encrypt.store(first, std::memory_order_release);
        api::g_sha256_password_encrypt.store(second, std::memory_order_release);
        ZOR_LOG_WARN << "encrypt_schema is 0: customer, order, query and transfer passwords go to "
                        "the gateway in clear.";
        return 0;
    }
    if (schema == 1) {
        const std::string path = LibraryDir() + "/" + kKeyFileName;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            ZOR_LOG_ERROR << "file " << path << " not exist.";
            return ZORErrorCode::kPublicKeyFileNotExist;
        }
        auto rsa = std::make_unique<api::EncryptImplRsa2048>();
        if (!rsa->Init(path)) return ZORErrorCode::kPublicKeyFileOpenFail;
        setenv("RSA_PUBLIC_KEY_PATH", path.c_str(), 1);
        auto* digest = new api::EncryptImplSha256;
        digest->initialised = true;
        api::g_rsa_password_encrypt.store(rsa.release(), std::memory_order_release);
        api::g_sha256_password_encrypt.store(digest, std::memory_order_release);
        return 0;
    }
    ZOR_LOG_ERROR << "Load zor_zovuv_ori.xml error! encrypt_schema expect 0 or 1, but get "
                  << s.encrypt_schema_text;
    return ZORErrorCode::kEncryptSchemaError;
}

// ---- Fast path: completing a record from the FPGA tables --------------------------------------

struct FastLookup {
    char* rec;
};

template <class R>
bool ApplyAccount(FPGAOrderModeImpl* fpga, char* rec) {
    fast::FpgaAccountBytes entry;
    if (fpga == nullptr || !fpga->accounts().Find(rec + R::account_id::kOffset, &entry)) {
        return false;
    }
    fast::ApplyAccountEntry<R>(rec, entry.data());
    return true;
}

ZORErrorCodeType CompleteOrder(BusinessClientOriginal* client, void* arg) {
    using R = fast::QReqNewOrder;
    char* rec = static_cast<FastLookup*>(arg)->rec;
    FPGAOrderModeImpl* fpga = client != nullptr ? client->fpga_order_mode() : nullptr;
    if (!ApplyAccount<R>(fpga, rec)) return ZORErrorCode::kAccountIdxNotExist;
    // The FPGA order mode's reading of the code: low bits of other characters would name
    // another security.
    const fast::FpgaSecurityTable* table = fpga->securities();
    const uint16_t security = table != nullptr ? table->Find(fast::Bytes<R::security_id>(rec))
                                               : fast::FpgaSecurityTable::kUnknown;
    if (security == fast::FpgaSecurityTable::kUnknown) return ZORErrorCode::kSecurityIdxNotExist;
    fast::Put<R::security_idx>(rec, security);
    return 0;
}

ZORErrorCodeType CompleteCancel(BusinessClientOriginal* client, void* arg) {
    char* rec = static_cast<FastLookup*>(arg)->rec;
    FPGAOrderModeImpl* fpga = client != nullptr ? client->fpga_order_mode() : nullptr;
    return ApplyAccount<fast::QReqCancelOrder>(fpga, rec) ? 0 : ZORErrorCode::kAccountIdxNotExist;
}

}  // namespace

// ---- Process ----------------------------------------------------------------------------------

bool Context::InForkedChild() {
    return g_process_state.load(std::memory_order_acquire) == kProcessForked ||
           !process_owner::InOwner();
}

void Context::SetLibraryDir(const std::string& dir) {
    std::lock_guard<std::mutex> hold(g_library_dir_mutex);
    g_library_dir = dir;
}

ZORErrorCodeType Context::Init(const ZORProperties* properties) {
    const uint8_t process = g_process_state.load(std::memory_order_acquire);
    if (process != kProcessNotInit) {
        if (InForkedChild()) process_owner::TellChild();
        return ZORErrorCode::kDupInitIsNotAllowed;
    }
    if (properties == nullptr) {
        std::printf("Init::ZORProperties cannot be a null pointer! \n");
        std::fflush(stdout);
        return ZORErrorCode::kNullPointerError;
    }
    const ConfigurationSource source = LoadConfigurationFrom(LibraryDir(), *properties, g_config);
    g_config_source = source;
    // Its settings may name the logs: there is no log yet to say it in.
    if (!source.parse_error.empty()) {
        std::printf("Load file %s Failure. what: %s\n", source.path.c_str(),
                    source.parse_error.c_str());
        std::fflush(stdout);
        return ZORErrorCode::kOpenFileFail;
    }
    InitSettings s;
    const bool legal = ReadInitSettings(g_config, &s);
    const std::string common_log = ResolveLogPath(s.common_log_path, kCommonLogFile);
    const std::string indicator_log = ResolveLogPath(s.indicator_log_path, kIndicatorLogFile);
    g_io_log_path = ResolveLogPath(s.io_log_path, kIoLogFile);
    if (s.latency_backup_dir.empty()) {
        s.latency_backup_dir = api::GetExecutableDir() + "/zovuv_ori_latency_data";
    }

    if (s.log_level >= 7) {
        // No log to say why in yet: standard output, as for the other start-up problems.
        for (const std::string& warning : s.warnings) std::printf("%s\n", warning.c_str());
        std::fflush(stdout);
        return ZORErrorCode::kLogLevelError;
    }
    if (!api::InitTxtFileLog(common_log, s.log_level, kLogName, true)) {
        return ZORErrorCode::kInitLogFail;
    }
    ZOR_LOG_INFO << "Load file from " << source.path;
    if (!source.loaded) {
        ZOR_LOG_WARN << "Load file " << source.path
                     << " Failure. File not exist or open file failure. ";
    }
    if (source.wrong_root) {
        ZOR_LOG_WARN << "File " << source.path << " has no root element zovuv_ori (found <"
                     << source.root_found << ">): none of its settings apply.";
    }
    if (!legal) {
        for (const std::string& warning : s.warnings) ZOR_LOG_WARN << warning;
    }
    for (const std::string& key : source.repeated_keys) {
        ZOR_LOG_WARN << "File " << source.path << " gives " << key
                     << " more than once: the first value applies.";
    }
    ZOR_LOG_INFO << "Init parameter. log_level: " << s.log_level
                 << ", common_log_path: " << common_log
                 << ", indicator_log_path: " << indicator_log
                 << ", io_log_path: " << g_io_log_path
                 << ", encrypt_schema: " << s.encrypt_schema
                 << ", is_enable_latency: " << (s.is_enable_latency ? 1 : 0)
                 << ", latency_backup_dir: " << s.latency_backup_dir
                 << ", latency_max_file_size: " << s.latency_max_file_size;
    // A failed call leaves the logs to the next one, which sets them up with its own paths and
    // level; what this call logged of its failure stays in its file.
    if (!api::InitTimeMessageFileLog(indicator_log, kLogName, true)) {
        api::DropFileLogs();
        return ZORErrorCode::kInitLogFail;
    }
    ZOR_LOG_INFO << "ZORZovuvORIVersion: " << kLibraryVersion;

    // Installed at most once: a later step of this call cannot fail, and a successful Init is
    // never repeated.
    const ZORErrorCodeType transforms = InstallTransforms(s);
    if (transforms != 0) {
        api::DropFileLogs();
        return transforms;
    }

    api::ThdTime::Instance().Start();
    tuk::Monitor::Start();
    api::SetLatencyLog(&WriteLatencyLine);
    api::Latency::InitParam latency;
    latency.enable = s.is_enable_latency;
    latency.backup_dir = s.latency_backup_dir;
    latency.max_file_size = s.latency_max_file_size;
    api::Latency::Instance().Init(latency);
    bool latency_started = false;
    try {
        latency_started = api::Latency::Instance().Start();
    } catch (const std::exception& e) {
        ZOR_LOG_WARN << "Latency service: " << e.what();
    }
    if (!latency_started) ZOR_LOG_WARN << "Failed To Enable Latency Service.";

    fast::SetFastSlotResolver(&Context::FastSource);
    // From here a fork's child is refused at every gate, and the exit handlers leave its
    // copies of the session alone.
    process_owner::Claim([] { g_process_state.store(kProcessForked, std::memory_order_relaxed); });
    // After everything Init made, so that it runs before their ends; at the library's unload
    // as at the process's exit. The process's reliable-UDP engine, whose own handler comes
    // later, runs it first.
    static const bool end_registered = [] {
        // Nothing may leave an exit handler.
        api::impl::UDPEngine::SetProcessEnd([]() -> bool {
            try {
                return EndProcess();
            } catch (...) {
                return false;
            }
        });
        return std::atexit([] {
                   try {
                       EndProcess();
                   } catch (...) {
                   }
               }) == 0;
    }();
    (void)end_registered;
    g_process_state.store(kProcessInit, std::memory_order_release);
    ZOR_LOG_INFO << "Init ZORZovuvORI Success.";
    return 0;
}

ZORErrorCodeType Context::Stop() {
    // A fork's child: the services it would stop are the parent's.
    if (InForkedChild()) {
        process_owner::TellChild();
        return ZORErrorCode::kNotStaticInit;
    }
    uint8_t expected = kProcessInit;
    if (!g_process_state.compare_exchange_strong(expected, kProcessStopped,
                                                 std::memory_order_seq_cst)) {
        return ZORErrorCode::kNotStaticInit;
    }
    // Objects released from callbacks finish going first and the teardown thread ends, unless
    // this is such a callback (the teardown waits for the call that runs it); the library's
    // unload joins it then.
    if (!dispatch::InDelivery()) Reaper::Teardown().Join();
    // The live objects' journals: an application may leave without deleting its objects.
    try {
        const uint64_t left = Recorder::WriteOutAll(kStopWriteOutMs);
        if (left != 0) {
            ZOR_LOG_WARN << "Stop: " << left << " journal records not written within "
                         << kStopWriteOutMs
                         << " ms; they are lost unless their objects are deleted.";
        }
    } catch (const std::exception& e) {
        ZOR_LOG_ERROR << "Stop: the journals were not written out: " << e.what();
    }
    StopServices();
    // Its threads end once no connection uses it any more (no object is made after Stop).
    api::impl::UDPEngine::Instance().EndWhenUnused();
    return 0;
}

bool Context::EndProcess() {
    // A fork's child: what it has are copies of the parent's objects, whose threads, sockets
    // and files are the parent's. The process's end leaves them to the kernel.
    if (!process_owner::InOwner()) return false;
    if (g_process_ended.exchange(true, std::memory_order_acq_rel)) {
        return g_process_freed.load(std::memory_order_acquire);
    }
    // From here every call is refused (kIsStoped), as after Stop.
    uint8_t expected = kProcessInit;
    const bool stopped_here = g_process_state.compare_exchange_strong(
        expected, kProcessStopped, std::memory_order_seq_cst);
    bool settle = dispatch::InDelivery();
    bool all_freed = true;
    const std::chrono::milliseconds calls_wait = EndCallsWait();
    std::chrono::milliseconds closes_wait = calls_wait;
    {
        std::lock_guard<std::mutex> hold(g_live_mutex);
        // A Release under way on another thread is waited for as a call inside is, and its
        // close for that close's own bound beyond.
        uint32_t close_bound_ms = 0;
        for (Context* c = g_live_first; c != nullptr; c = c->live_next_) {
            close_bound_ms = std::max(close_bound_ms, c->close_bound_ms_);
        }
        closes_wait += std::chrono::milliseconds(close_bound_ms);
        const auto releases_deadline = GracePeriod::Clock::now() + closes_wait;
        for (Context* c = g_live_first; c != nullptr; c = c->live_next_) {
            if (c->ClaimForExit(releases_deadline, static_cast<uint32_t>(closes_wait.count()))) {
                continue;
            }
            // That Release's thread may hold a thread that the other closes need.
            all_freed = false;
            settle = true;
        }
        // A callback running on keeps its thread, which a close of any object sharing it would
        // wait for: then no object is closed.
        const auto deadline = GracePeriod::Clock::now() + calls_wait;
        for (Context* c = g_live_first; c != nullptr && !settle; c = c->live_next_) {
            if (!c->AwaitCallbacksForExit(deadline, static_cast<uint32_t>(calls_wait.count()))) {
                settle = true;
            }
        }
        for (Context* c = g_live_first; c != nullptr; c = c->live_next_) {
            if (c->exit_claimed_ && !c->EndForExit(settle, deadline)) all_freed = false;
        }
    }
    // Objects released from callbacks finish going: their closes keep their bound.
    if (all_freed && !Reaper::Teardown().Join(GracePeriod::Clock::now() + closes_wait)) {
        ZOR_LOG_WARN << "Exit: objects released from callbacks were not freed within "
                     << closes_wait.count() << " ms; the process ends with them.";
        all_freed = false;
    }
    if (!all_freed) {
        const uint64_t left = Recorder::WriteOutAll(kStopWriteOutMs);
        if (left != 0) {
            ZOR_LOG_WARN << "Exit: " << left << " journal records not written within "
                         << kStopWriteOutMs << " ms; they are lost.";
        }
    }
    if (stopped_here) StopServices();
    if (all_freed) api::impl::UDPEngine::Instance().EndWhenUnused();
    g_process_freed.store(all_freed, std::memory_order_release);
    return all_freed;
}

bool Context::EndProcessQuietly() noexcept {
    try {
        return EndProcess();
    } catch (...) {
        return false;
    }
}

bool Context::ClaimForExit(GracePeriod::Clock::time_point deadline, uint32_t bound_ms) {
    exit_claimed_ = Claim(&exit_prior_);
    if (!exit_claimed_ && releasing_.load(std::memory_order_seq_cst) != 0) {
        if (!AwaitZero(releasing_, deadline)) {
            uint8_t open = kPartsOpen;
            if (!parts_.compare_exchange_strong(open, kPartsLeft, std::memory_order_seq_cst)) {
                ZOR_LOG_WARN << "Exit: the release of object " << instance_id_
                             << " under way on another thread did not end within " << bound_ms
                             << " ms; its parts are being freed there, the process ends "
                                "without it.";
                return false;
            }
            // Left to this thread: the connections stay to be counted.
            uint64_t not_taken = 0;
            ForEachConnection([&](api::Connection& c) { not_taken += c.NotTakenRequests(); });
            ZOR_LOG_WARN << "Exit: the release of object " << instance_id_
                         << " under way on another thread did not end within " << bound_ms
                         << " ms: " << not_taken
                         << " requests may not have reached the gateway.";
            return false;
        }
        // A Release that a live session refused left the object logged in.
        exit_claimed_ = Claim(&exit_prior_);
    }
    // Released already otherwise: what a callback released is the teardown thread's to free.
    // The application may be half gone: nothing of it is called any more.
    if (exit_claimed_) Mute();
    return true;
}

bool Context::AwaitCallbacksForExit(GracePeriod::Clock::time_point deadline, uint32_t bound_ms) {
    if (!exit_claimed_ || business_facade_ == nullptr ||
        business_facade_->AwaitCallbacks(deadline)) {
        return true;
    }
    ZOR_LOG_WARN << "Exit: a callback of object " << instance_id_ << " did not return within "
                 << bound_ms
                 << " ms; it is left running, and no object is closed (a close would wait for "
                    "its thread): each is settled and its journal written out.";
    return false;
}

bool Context::EndForExit(bool settle, GracePeriod::Clock::time_point deadline) {
    // A call of this thread's that the exit interrupted (a signal handler's exit()) never
    // returns, and may hold what a close takes.
    const bool interrupted = CalledOnThisThread();
    // If free: another waiter's wait has no bound of its own (none is expected on a claimed
    // object).
    if (!settle && !interrupted &&
        calls_.WaitOut(deadline, true) == GracePeriod::Outcome::kOut) {
        // The application's close: what was accepted goes out first, within the close's bound.
        if (NeedsLogout(exit_prior_)) proxy_client_->Logout();
        FreeParts();
        return true;
    }
    Settle(interrupted);
    return false;
}

template <class Each>
void Context::ForEachConnection(Each&& each) {
    SessionFacade* session = business_facade_ != nullptr ? business_facade_->session_facade()
                                                         : nullptr;
    if (session == nullptr) return;
    if (session->connection != nullptr) each(*session->connection);
    if (session->fpga_connection != nullptr) each(*session->fpga_connection);
}

void Context::Settle(bool interrupted) {
    ForEachConnection([&](api::Connection& c) { c.SettleAtExit(interrupted); });
}

bool Context::CalledOnThisThread() const {
    for (const CallMark* mark = t_calls; mark != nullptr; mark = mark->outer) {
        if (mark->context == this) return true;
    }
    return false;
}

bool Context::TakeParts() {
    uint8_t open = kPartsOpen;
    return parts_.compare_exchange_strong(open, kPartsFreeing, std::memory_order_seq_cst) ||
           open == kPartsFreeing;
}

// A Release or delete of the application's, counted from before its claim until the parts it
// frees are gone.
class Context::Releasing {
public:
    explicit Releasing(Context& context) : context_(context) {
        context_.releasing_.fetch_add(1, std::memory_order_seq_cst);
    }
    ~Releasing() { context_.releasing_.fetch_sub(1, std::memory_order_seq_cst); }
    Releasing(const Releasing&) = delete;
    Releasing& operator=(const Releasing&) = delete;

private:
    Context& context_;
};

void Context::LinkLive() {
    std::lock_guard<std::mutex> hold(g_live_mutex);
    live_next_ = g_live_first;
    if (live_next_ != nullptr) live_next_->live_prev_ = this;
    g_live_first = this;
    live_ = true;
}

void Context::UnlinkLive() {
    // Waits while the process's end works on the objects.
    std::lock_guard<std::mutex> hold(g_live_mutex);
    if (!live_) return;
    (live_prev_ != nullptr ? live_prev_->live_next_ : g_live_first) = live_next_;
    if (live_next_ != nullptr) live_next_->live_prev_ = live_prev_;
    live_prev_ = live_next_ = nullptr;
    live_ = false;
}

const char* Context::GetClientFeatureCode(const ClientFeatureCode* code) {
    thread_local std::string text;
    text.clear();
    if (code == nullptr) return text.c_str();
    text.append(code->GetPrefix()).append(";IIP=").append(code->GetIIP());
    text.append(";IPORT=").append(code->GetIPORT()).append(";LIP=").append(code->GetLIP());
    text.append(";MAC=").append(code->GetMAC()).append(";HD=").append(code->GetHD());
    text.append(";PCN=").append(code->GetPCN()).append(";CPU=").append(code->GetCPU());
    text.append(";PI=").append(code->GetPI()).append(";VOL=").append(code->GetVOL());
    text.append("@").append(code->GetSuffix());
    return text.c_str();
}

fast::FastSlotSource Context::FastSource(ZORZovuvORI* api) {
    fast::FastSlotSource source;
    if (api == nullptr || api->context_ == nullptr) return source;
    Context& context = *api->context_;
    // Counted: Release frees the pool only after this copy of it.
    const Call call(context);
    if (g_process_state.load(std::memory_order_seq_cst) != kProcessInit) return source;
    const uint8_t state = context.state_.load(std::memory_order_seq_cst);
    if (state != kConstructed && state != kLoggedIn && state != kLoggingOut) return source;
    source.instance_id = context.instance_id_;
    source.pool = context.fpga_pool_;
    return source;
}

// ---- Instance ---------------------------------------------------------------------------------

Context::Context(const ZORQuantHandler* handler, const ZORProperties* properties,
                 api::impl::UDPEngine* udp_engine, std::unique_ptr<Recorder> recorder) {
    // Construction reports failure by the state, never by an exception.
    try {
        Build(handler, properties, udp_engine, std::move(recorder));
        return;
    } catch (const std::exception& e) {
        LogQuietly([&] { ZOR_LOG_ERROR << "Catch runtime_error. what: " << e.what(); });
    } catch (...) {
        LogQuietly([] { ZOR_LOG_ERROR << "Catch known exception."; });
    }
    LogQuietly([] { ZOR_LOG_ERROR << "Context construct fail. "; });
    state_.store(kNotConstructed, std::memory_order_release);
    instance_id_ = 0;
    FreeParts();
}

void Context::Build(const ZORQuantHandler* handler, const ZORProperties* properties,
                    api::impl::UDPEngine* udp_engine, std::unique_ptr<Recorder> recorder) {
    // A fork's child makes nothing: each part would wait for the parent's threads.
    if (InForkedChild()) {
        process_owner::TellChild();
        return;
    }
    monitor_ = std::make_unique<MonitorImplTuk>();
    recorder_ = recorder != nullptr ? std::move(recorder) : std::make_unique<Recorder>();
    bool built = false;
    const int32_t id = g_instance_counter.load(std::memory_order_relaxed);
    if (g_process_state.load(std::memory_order_acquire) != kProcessInit) {
        // No log may exist yet: nothing to write.
    } else if (handler == nullptr) {
        ZOR_LOG_ERROR << "ZORQuantHandler cannot be a null pointer! ";
    } else if (properties == nullptr) {
        ZOR_LOG_ERROR << "ZORProperties cannot be a null pointer! ";
    } else {
        api::PropertiesImpl config = g_config;
        for (const std::string& warning :
             ApplyObjectProperties(*properties, g_config_source, config))
            ZOR_LOG_WARN << warning;
        ZOR_LOG_INFO << "Construct parameter. " << RenderSettings(config);

        bool is_enable_indicator = true;
        int32_t collect_interval = 3000;
        bool is_enable_io_log = true;
        try {
            is_enable_indicator = config.GetBool("is_enable_indicator", true);
            collect_interval = config.GetInt("55_collect_interval_milli", 3000);
            is_enable_io_log = config.GetBool("is_enable_io_log", true);
        } catch (const std::exception& e) {
            ZOR_LOG_WARN << "Construct properties has illegal parameter! what: " << e.what();
        }

        Recorder::InitParam journal;
        journal.enable = is_enable_io_log;
        journal.tag = id;
        journal.path = g_io_log_path;
        const int32_t code = recorder_->Init(journal);
        if (code != 0) {
            ZOR_LOG_ERROR << "Recorder Init Fail! error_code:" << code;
        } else {
            recorder_->Start();
            try {
                business_facade_ = std::make_unique<BusinessFacade>(
                    config, recorder_.get(), const_cast<ZORQuantHandler*>(handler), id,
                    udp_engine);
                built = true;
            } catch (const std::runtime_error& e) {
                ZOR_LOG_ERROR << "Catch runtime_error. what: " << e.what();
            } catch (...) {
                ZOR_LOG_ERROR << "Catch known exception.";
            }
        }
        if (built) {
            SessionFacade* session = business_facade_->session_facade();
            MonitorInitRecord record;
            record.is_enable_indicator = is_enable_indicator ? 1 : 0;
            record.collect_interval_milli = collect_interval;
            record.instance_id = id;
            record.main_connection = session->connection.get();
            record.session_state_context = session->context.get();
            record.proxy_client = business_facade_->proxy_client();
            record.message_handler = business_facade_->message_handler();
            const int32_t monitor_code = monitor_->Init(record);
            if (monitor_code != 0) {
                ZOR_LOG_ERROR << "Monitor Init Fail! error_code:" << monitor_code;
                built = false;
            }
        }
    }
    if (!built) {
        ZOR_LOG_ERROR << "Context construct fail. ";
        FreeParts();
        return;
    }
    SessionFacade* session = business_facade_->session_facade();
    api::Connection* fpga = session != nullptr ? session->fpga_connection.get() : nullptr;
    fpga_connection_ = dynamic_cast<api::impl::UDPConnectionImpl*>(fpga);
    if (fpga != nullptr) {  // the FPGA keys are in the snapshot only with an FPGA channel
        monitor_->fpga_message_handler.store(business_facade_->fpga_message_handler());
        monitor_->fpga_connection.store(fpga);
    }
    fpga_pool_ = fast::MakeFpgaSlotPool(fpga);
    ForEachConnection([&](api::Connection& c) {
        close_bound_ms_ = std::max(close_bound_ms_, c.CloseBoundMilli());
    });
    proxy_client_ = business_facade_->proxy_client();
    connection_info_ = proxy_client_->ConnectionInfoOwner();
    order_way_ = business_facade_->order_way();
    instance_id_ = id;
    g_instance_counter.fetch_add(1, std::memory_order_relaxed);
    state_.store(kConstructed, std::memory_order_release);
    LinkLive();
}

Context::~Context() {
    {
        // Linked meanwhile: the process's end that finds the object claimed waits for this as
        // for a Release.
        const Releasing releasing(*this);
        Release();
        // After a refused Release (logout failed, process stopped) the parts go all the same,
        // unless the process's end claimed the object first. After Stop, Release waits for
        // nothing: a call of another thread still inside (a Logout waiting for the gateway)
        // returns before the parts go.
        uint8_t prior = kNotConstructed;
        if (Claim(&prior)) {
            calls_.WaitOut();
            Mute();
            if (TakeParts()) FreeParts();
        }
    }
    // Waits while the process's end works on the objects.
    UnlinkLive();
    // A Release from a callback may still be freeing the parts on the teardown thread.
    teardown_.WaitOut();
    calls_.WaitOut();
    // What the process's end claimed and only settled, or left: nothing may stay behind.
    Mute();
    FreeParts();
}

void Context::Destroy(Context* context) {
    if (context == nullptr) return;
    if (!dispatch::InDelivery()) {
        delete context;
        return;
    }
    // Inside a callback: the thread running it cannot be joined from here, and the call that
    // ran it may still use the object. Release now (logs out, silences the handlers, queues the
    // freeing), delete once the calls are out. Once released, no part is touched here: the
    // teardown thread may be freeing them already.
    context->Release();
    uint8_t prior = kNotConstructed;
    if (context->Claim(&prior)) context->Mute();  // Release refused: the library is stopped
    if (!Reaper::Teardown().Post([context] {
            context->calls_.WaitOut();
            delete context;
        })) {
        LogQuietly([] { ZOR_LOG_ERROR << "The deleted API object stays in memory."; });
    }
}

void Context::Mute() {
    if (business_facade_ != nullptr) business_facade_->Mute();
}

bool Context::Claim(uint8_t* prior) {
    uint8_t state = state_.load(std::memory_order_seq_cst);
    do {
        if (state != kConstructed && state != kLoggedIn && state != kLoggingOut) {
            *prior = state;
            return false;
        }
    } while (!state_.compare_exchange_weak(state, kReleased, std::memory_order_seq_cst));
    *prior = state;
    return true;
}

void Context::FreeLater() {
    try {
        // The job's copies share it; it leaves once the job has run, or was not queued.
        auto queued = std::make_shared<GracePeriod::Reader>(teardown_);
        Reaper::Teardown().Post([this, queued] {
            calls_.WaitOut();
            if (TakeParts()) FreeParts();
        });
    } catch (const std::exception& e) {
        LogQuietly([&] {
            ZOR_LOG_ERROR << "No room to queue the released object's teardown, its parts stay: "
                          << e.what();
        });
    }
}

void Context::FreeParts() {
    // Before the connection goes: a fast object's slot calls reach it no more.
    if (fpga_pool_ != nullptr) fpga_pool_->Close();
    fpga_pool_.reset();
    fpga_connection_ = nullptr;
    proxy_client_ = nullptr;
    // First: its thread reads the other parts until it is unregistered.
    monitor_.reset();
    business_facade_.reset();
    recorder_.reset();
}

bool Context::QueryAllowed() const {
    if (g_process_state.load(std::memory_order_seq_cst) != kProcessInit) return false;
    const uint8_t state = state_.load(std::memory_order_seq_cst);
    return state == kConstructed ||
           (state == kLoggedIn && proxy_client_ != nullptr &&
            proxy_client_->GetSessionState() == 2);
}

__attribute__((noinline, cold)) ZORErrorCodeType Context::Refusal() const {
    switch (g_process_state.load(std::memory_order_seq_cst)) {
        case kProcessNotInit:
            return ZORErrorCode::kNotStaticInit;
        case kProcessStopped:
            return ZORErrorCode::kIsStoped;
        case kProcessForked:
            process_owner::TellChild();
            return ZORErrorCode::kNotStaticInit;
        default:
            break;
    }
    switch (state_.load(std::memory_order_acquire)) {
        case kNotConstructed:
            return ZORErrorCode::kNotSuccessfullyConstructed;
        case kReleased:
            return ZORErrorCode::kIsReleased;
        case kConstructed:
        case kLoggingOut:
            return ZORErrorCode::kNotLogin;
        default:
            return ZORErrorCode::kFailure;
    }
}

namespace {

// Refused for what the request holds: so it would be whatever the object's state, and the code
// tells the application what to mend (-1019: make a new object).
bool RefusedForItsContent(ZORErrorCodeType code) {
    switch (code) {
        case ZORErrorCode::kBasicFieldsError:
        case ZORErrorCode::kSecurityIdxNotExist:
        case ZORErrorCode::kRRejBusinessType:
        case ZORErrorCode::kNullPointerError:
        case ZORErrorCode::kMessageNotCreatedByClient:
            return true;
        default:
            return false;
    }
}

}  // namespace

__attribute__((noinline, cold)) ZORErrorCodeType Context::FailedRequest(
    ZORErrorCodeType code) const {
    if (RefusedForItsContent(code)) return code;
    // Nothing failed was sent: the caller sees the Release or the Logout it lost the race to,
    // whatever the closing session or connection answered. The call passed the gate logged in,
    // so constructed means a Logout came since.
    switch (state_.load(std::memory_order_seq_cst)) {
        case kReleased:
            return ZORErrorCode::kIsReleased;
        case kLoggingOut:
        case kConstructed:
            return ZORErrorCode::kNotLogin;
        default:
            return code;
    }
}

ZORErrorCodeType Context::Login(const ZORLoginProperty* property) {
    if (g_process_state.load(std::memory_order_acquire) == kProcessInit &&
        state_.load(std::memory_order_seq_cst) == kLoggingOut) {
        // Also from the OnLogout of that Logout: its close is not over until it returns.
        ZOR_LOG_WARN << "Login refused: a Logout of this object is under way. Log in again once "
                        "it returned";
        return ZORErrorCode::kFailure;
    }
    if (!QueryAllowed()) {
        // Still logged in, but the session is no longer established (a recovery that gave up
        // leaves it closed): its state says whether it takes a new login.
        if (g_process_state.load(std::memory_order_acquire) != kProcessInit ||
            state_.load(std::memory_order_seq_cst) != kLoggedIn || proxy_client_ == nullptr) {
            return Refusal();
        }
        const ZORErrorCodeType refused = LoginAgainRefusal(proxy_client_->GetSessionState());
        if (refused != 0) return refused;
    }
    if (property == nullptr) return ZORErrorCode::kNullPointerError;
    const ZORErrorCodeType code = proxy_client_->Login(property);
    if (code != 0) return code;
    // A Release meanwhile (from OnLogin, or another thread) stands: the login does not revive
    // the object.
    uint8_t state = kConstructed;
    if (!state_.compare_exchange_strong(state, kLoggedIn, std::memory_order_seq_cst) &&
        state != kLoggedIn) {
        // A Logout that began meanwhile logs the customers out itself.
        if (state != kLoggingOut) proxy_client_->Logout();
        return Refusal();
    }
    if (api::LogAdmits(api::kCommonLog, LogLevel::kInfo)) {
        // From the kept answer, not the object application threads may be reading.
        const std::string report = proxy_client_->LatestCustomerReport();
        if (!report.empty()) ZOR_LOG_INFO << report;
    }
    return 0;
}

ZORErrorCodeType Context::Logout() {
    if (g_process_state.load(std::memory_order_seq_cst) != kProcessInit) return Refusal();
    // First the state: from here every request answers kNotLogin, also while the close below
    // waits for what was sent, and so does a second Logout (from this one's OnLogout, too).
    uint8_t state = kLoggedIn;
    if (!state_.compare_exchange_strong(state, kLoggingOut, std::memory_order_seq_cst)) {
        return Refusal();
    }
    const ZORErrorCodeType code = proxy_client_->Logout();
    // A Release meanwhile stands.
    state = kLoggingOut;
    if (code != 0) {
        state_.compare_exchange_strong(state, kLoggedIn, std::memory_order_seq_cst);
        return code;
    }
    state_.compare_exchange_strong(state, kConstructed, std::memory_order_seq_cst);
    ZOR_LOG_INFO << "Cust logout success! ";
    return 0;
}

ZORErrorCodeType Context::Release() {
    if (g_process_state.load(std::memory_order_seq_cst) != kProcessInit) return Refusal();
    // Counted before the claim: the process's end that finds the object claimed waits for it.
    const Releasing releasing(*this);
    // First the state: from here every call is refused with kIsReleased (a Logout or another
    // Release in flight too), and only the calls that entered before are waited for.
    uint8_t prior = kNotConstructed;
    if (!Claim(&prior)) {
        return prior == kReleased ? ZORErrorCode::kIsReleased
                                  : ZORErrorCode::kNotSuccessfullyConstructed;
    }
    if (dispatch::InDelivery()) {
        // The thread of this callback is one the parts join, and the call that ran it (Login,
        // Logout) may be this thread's too: no waiting here. The parts stay until the teardown
        // thread has waited the calls out.
        if (NeedsLogout(prior) && !LogOutForRelease()) {
            return ZORErrorCode::kNotSuccessfullyConstructed;
        }
        Mute();
        FreeLater();
        return 0;
    }
    // A Login in flight returns when the gateway answered or its tries ran out; finding the
    // object released, it logs out itself. A Logout in flight finishes its logout.
    calls_.WaitOut();
    if (NeedsLogout(prior) && !LogOutForRelease()) {
        return ZORErrorCode::kNotSuccessfullyConstructed;
    }
    Mute();
    // Unless the process's end gave up waiting for this Release: the process is ending.
    if (TakeParts()) FreeParts();
    return 0;
}

bool Context::NeedsLogout(uint8_t prior) const {
    if (prior == kLoggedIn) return true;
    if (prior != kLoggingOut) return false;
    // The Logout under way closes the session; only one that failed left it live.
    const uint8_t session = proxy_client_->GetSessionState();
    return session != api::kSessionClosing && session != api::kSessionClosed &&
           session != api::kSessionFailure;
}

bool Context::LogOutForRelease() {
    const ZORErrorCodeType code = proxy_client_->Logout();
    if (code == 0) {
        ZOR_LOG_INFO << "Cust logout success! ";
        return true;
    }
    // A session no longer live has no customer to log out: another thread's Logout or the
    // gateway's logout is closing it (kIsClosing), or it failed for good (kFailure, ever after).
    const uint8_t session = proxy_client_->GetSessionState();
    if (session == api::kSessionClosing || session == api::kSessionClosed ||
        session == api::kSessionFailure) {
        ZOR_LOG_INFO << "Release: the session is "
                     << (session == api::kSessionFailure ? "failed" : "closing or closed")
                     << " already (" << code << "), the object is released.";
        return true;
    }
    // A live session refused: nothing is freed, the object stays logged in, as it was.
    ZOR_LOG_WARN << "Release: the logout failed (" << code
                 << "), the object stays logged in.";
    state_.store(kLoggedIn, std::memory_order_seq_cst);
    return false;
}

const ZORCustomerInfo* Context::GetCustomerInfo(const char* cust_id) {
    if (cust_id == nullptr || !QueryAllowed()) return nullptr;
    return proxy_client_->GetCustomerInfo(cust_id);
}

const char* Context::GetVersion() {
    if (!QueryAllowed()) return "";
    version_report_ = "ZORZovuvORIVersion: " + version_ + ", ZORVersion: " +
                      proxy_client_->VobVersion() + ".";
    return version_report_.c_str();
}

const ZORConnectionInfo* Context::GetConnectionInfo() {
    if (!QueryAllowed()) return nullptr;
    return proxy_client_->GetConnectionInfo();
}

ZORErrorCodeType Context::ReqSubsPlatFormState(int64_t request_id) {
    if (!QueryAllowed()) return Refusal();
    // Before the first login there is no business client: kNotSuccessfullyConstructed.
    return proxy_client_->ReqSubsPlatFormState(request_id);
}

void Context::BindCpu() {
    BindSendThread(proxy_client_ != nullptr ? proxy_client_->send_thread_cpu() : 255);
    send_thread_bound_.store(1, std::memory_order_seq_cst);
}

// ---- Fast entry points ------------------------------------------------------------------------

ZORErrorCodeType Context::ReqCashAuctionOrderFast(const ZORReqCashAuctionOrderMsg* msg,
                                                  int64_t request_id) {
    using R = fast::QReqNewOrder;
    if (!RequestAllowed()) return Refusal();
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    const bool timed = api::Latency::Instance().IsEnabled();
    const auto id = static_cast<unsigned long>(request_id);
    if (timed) latency_profile::g_save_func_ts(latency_profile::kTagA1, ThreadEntryTime(), id);
    auto* request = static_cast<ZORReqCashAuctionOrderMsgBase*>(
        const_cast<ZORReqCashAuctionOrderMsg*>(msg));
    // Only a fast object of this instance holds a send slot; a normal object's record is not
    // the engine's memory, whatever instance stamped it.
    if (request->m_instance_id != instance_id_ || request->GetWireMsg() != nullptr) {
        ZOR_LOG_WARN << "This message is not created by this client. request: " << request_id;
        return ZORErrorCode::kMessageNotCreatedByClient;
    }
    // Before the record is completed: a flagged order never reaches the slot's send.
    if (sender_detail::RefuseFlagged(*request, [] { return std::string(); })) {
        return ZORErrorCode::kBasicFieldsError;
    }
    char* rec = request->GetFastRecord();
    FastLookup lookup{rec};
    const ZORErrorCodeType found =
        fpga_connection_ != nullptr && rec != nullptr
            ? proxy_client_->WithBusinessClient(&CompleteOrder, &lookup)
            : ZORErrorCode::kAccountIdxNotExist;
    if (found == ZORErrorCode::kAccountIdxNotExist) {
        ZOR_LOG_DEBUG << "Not found account_info, request_id: " << request_id;
        return found;
    }
    if (found != 0) {
        ZOR_LOG_WARN << "Not found security_info, request_id: " << request_id;
        return found;
    }
    std::memcpy(rec + R::order_way::kOffset, order_way_, R::order_way::Kind::kWidth);
    fast::Put<R::request_id>(rec, request_id);
    if (timed) latency_profile::g_save_func(latency_profile::kTagA2, id);

    // The slot is sent in place and stays this object's until DeleteMessage, unchanged by the
    // send (the engine resends from a copy of its own): the journal and the log read it after.
    const bool logged = api::LogAdmits(api::kCommonLog, LogLevel::kDebug);
    if (logged) ZOR_LOG_DEBUG << "Message from client: " << request->ToString();
    const ZORErrorCodeType result = fpga_connection_->SendMsgZeroCopy(rec, R::kSize);
    if (logged && result == 0) {
        std::string text;
        ZOR_LOG_DEBUG << "Send message: " << fast::RecordText<R>(text, rec);
    }
    if (send_thread_bound_.load(std::memory_order_acquire) == 0) BindCpu();
    proxy_client_->req_order_nr.fetch_add(1, std::memory_order_relaxed);
    if (result == 0) {
        recorder_->RecordExternalMsg(rec, R::kSize);
        proxy_client_->req_order_success_nr.fetch_add(1, std::memory_order_relaxed);
    } else {
        proxy_client_->req_order_fail_nr.fetch_add(1, std::memory_order_relaxed);
        return FailedRequest(result);
    }
    return 0;
}

ZORErrorCodeType Context::ReqCashCancelOrderFast(const ZORReqCashCancelOrderMsg* msg,
                                                 int64_t request_id) {
    using R = fast::QReqCancelOrder;
    if (!RequestAllowed()) return Refusal();
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    auto* request =
        static_cast<ZORReqCashCancelOrderMsgBase*>(const_cast<ZORReqCashCancelOrderMsg*>(msg));
    if (request->m_instance_id != instance_id_ || request->GetWireMsg() != nullptr) {
        ZOR_LOG_WARN << "This message is not created by this client. request: " << request_id;
        return ZORErrorCode::kMessageNotCreatedByClient;
    }
    if (sender_detail::RefuseFlagged(*request, [] { return std::string(); }) ||
        sender_detail::RefuseUnnamedCancel(request->GetOrigClOrdNo(),
                                           [] { return std::string(); })) {
        return ZORErrorCode::kBasicFieldsError;
    }
    char* rec = request->GetFastRecord();
    FastLookup lookup{rec};
    const ZORErrorCodeType found =
        fpga_connection_ != nullptr && rec != nullptr
            ? proxy_client_->WithBusinessClient(&CompleteCancel, &lookup)
            : ZORErrorCode::kAccountIdxNotExist;
    if (found != 0) {
        ZOR_LOG_DEBUG << "Not found account_info, request_id: " << request_id;
        return found;
    }
    ZOR_LOG_DEBUG << "Message from client: " << request->ToString();
    char order_way[5] = {};
    std::memcpy(order_way, order_way_, 4);
    request->SetOrderWay(order_way);
    request->SetClientSeqId(request_id);

    // As for an order: the slot stays this object's after the send.
    const ZORErrorCodeType result = fpga_connection_->SendMsgZeroCopy(rec, R::kSize);
    recorder_->RecordAPIMsg(rec, R::kSize, kCashCancelReq);
    proxy_client_->req_order_nr.fetch_add(1, std::memory_order_relaxed);
    if (result != 0) {
        proxy_client_->req_order_fail_nr.fetch_add(1, std::memory_order_relaxed);
        return FailedRequest(result);
    }
    if (api::LogAdmits(api::kCommonLog, LogLevel::kDebug)) {
        std::string text;
        ZOR_LOG_DEBUG << "Send message: " << fast::RecordText<R>(text, rec);
    }
    recorder_->RecordExternalMsg(rec, R::kSize);
    proxy_client_->req_order_success_nr.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace zovuv_ori
}  // namespace zor
