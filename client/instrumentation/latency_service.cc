#include "client/instrumentation/latency_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "client/core/config/configuration_keys.h"
#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"

namespace zor {
namespace api {

namespace {

namespace fs = boost::filesystem;
namespace detail = latency_profile::detail;

std::atomic<LatencyLogFunc> g_latency_log{nullptr};

std::string ProcSelfExeDir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

std::atomic<ExecutableDirFunc> g_executable_dir{&ProcSelfExeDir};

void Log(LatencyLogLevel level, const std::string& line) {
    if (LatencyLogFunc log = g_latency_log.load(std::memory_order_acquire)) log(level, line);
}

// Registered when the library is loaded: the files are moved out even when the client's
// static stop is never called.
const bool g_exit_handler = [] {
    std::atexit([] { Latency::Instance().Stop(); });
    return true;
}();

}  // namespace

LatencyLogFunc SetLatencyLog(LatencyLogFunc log) {
    return g_latency_log.exchange(log, std::memory_order_acq_rel);
}

ExecutableDirFunc SetExecutableDirFunc(ExecutableDirFunc func) {
    return g_executable_dir.exchange(func != nullptr ? func : &ProcSelfExeDir);
}

std::string Latency::DefaultBackupDir() { return g_executable_dir.load()() + "/api_latency_data"; }

Latency& Latency::Instance() {
    // Never destroyed: the exit handler runs after static objects are gone.
    static Latency* instance = new Latency();
    return *instance;
}

Latency::Latency() {
    InitParam defaults;
    backup_dir_ = defaults.backup_dir;
    max_file_size_ = defaults.max_file_size;
}

namespace {

// The size as 2_latency_max_file_size allows it, or its default with a warning naming the key:
// a bad size must not cost the whole service.
std::string CheckedMaxFileSize(const std::string& given) {
    const zovuv_ori::ConfigurationKey* key =
        zovuv_ori::FindConfigurationKey("2_latency_max_file_size");
    const bool digits = !given.empty() && given.size() <= 10 &&
                        given.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long size = digits ? std::strtoull(given.c_str(), nullptr, 10) : 0;
    if (digits && size >= static_cast<unsigned long long>(key->low) &&
        size <= static_cast<unsigned long long>(key->high)) {
        return given;
    }
    Log(LatencyLogLevel::kWarning, std::string(key->name) + "=" + given + " is outside its range " +
                                       std::to_string(key->low) + " to " +
                                       std::to_string(key->high) + ": its default " +
                                       key->default_value + " applies.");
    return key->default_value;
}

}  // namespace

int32_t Latency::Init(InitParam& param) {
    Log(LatencyLogLevel::kDebug, "Init. ");
    backup_dir_ = param.backup_dir;
    max_file_size_ = CheckedMaxFileSize(param.max_file_size);
    enable_.store(param.enable, std::memory_order_relaxed);
    return 0;
}

bool Latency::Start() {
    Log(LatencyLogLevel::kDebug, "Start. ");
    if (!IsEnabled()) return true;
    home_.Mark();
    // The backup takes no file whose name is there already: the numbers of this load's files
    // go on after those an earlier load of the library in this process (or an earlier process
    // of this id) left there.
    uint32_t first = 0;
    try {
        first = detail::NextFileNumber(fs::weakly_canonical(backup_dir_).string(),
                                       detail::FilePrefix());
    } catch (...) {
        // No backup directory to look at: Stop says why.
    }
    detail::SetFirstFileNumber(first);
    const int code = latency_profile::Start({{"MaxFileSize", max_file_size_}});
    if (code != 0) {
        Log(LatencyLogLevel::kWarning,
            "Start Latency Service Failure. ErrorCode: " + std::to_string(code) +
                " | ErrorInfo: " + latency_profile::GetErrMsg());
        return false;
    }
    Log(LatencyLogLevel::kInfo, "Start Latency Service Success.");
    return true;
}

namespace {

// A plain read and write loop: the library's own file copy may refuse to copy between file
// systems ("Invalid cross-device link"), and /dev/shm is never on the backup's file system.
// Like a copy without overwrite, an existing target is an error and is left as it was.
void CopyFileBytes(const std::string& from, const std::string& to) {
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error(what + " " + from + " to " + to + ": " + std::strerror(errno));
    };
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("cannot open");
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        fail("cannot create");
    }
    char buffer[64 * 1024];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    const int saved = errno;
    ::close(in);
    if (::close(out) != 0 || !ok) {
        if (ok)
            ok = false;
        else
            errno = saved;
        const int reason = errno;
        ::unlink(to.c_str());
        errno = reason;
        fail("cannot copy");
    }
}

}  // namespace

bool Latency::Stop() {
    if (!home_.Here()) return true;
    Log(LatencyLogLevel::kDebug, "Stop. ");
    if (!IsEnabled()) return true;
    latency_profile::Stop();
    enable_.store(false, std::memory_order_relaxed);

    // The directory the profile writes by default, under the effective user as it names it.
    const std::optional<std::string> login = detail::EffectiveLogin();
    const std::string source = detail::ShmRoot() + login.value_or("") + "_latency_data";
    const std::string line = "Backup Latency Data From" + source + " To " + backup_dir_;
    try {
        if (!login) throw std::runtime_error("the effective user has no password entry");
        const fs::path target = fs::weakly_canonical(backup_dir_);
        fs::create_directories(target);
        for (fs::directory_iterator it(source), end; it != end; ++it) {
            const fs::path from = it->path();
            // Links are not followed, and files other running processes still write stay.
            if (!fs::is_regular_file(fs::symlink_status(from))) continue;
            const std::string name = from.filename().string();
            if (detail::HeldByOtherLiveProcess(name)) continue;
            CopyFileBytes(from.string(), (target / name).string());
            fs::remove(from);
        }
    } catch (...) {
        const std::string failure =
            line + " Failure. what: " + boost::current_exception_diagnostic_information();
        Log(LatencyLogLevel::kWarning, failure);
        std::fprintf(stdout, "%s\n", failure.c_str());
        std::fflush(stdout);
        return false;
    }
    Log(LatencyLogLevel::kInfo, line + " Success. ");
    return true;
}

}  // namespace api
}  // namespace zor
