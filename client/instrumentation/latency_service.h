#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/foundation/threads.h"

namespace zor {
namespace api {

// Where the service's lines go: the client core installs a writer to its common log.
// Severities are numbered as the log_level setting counts them.
enum class LatencyLogLevel : uint8_t { kWarning = 3, kInfo = 4, kDebug = 5 };
using LatencyLogFunc = void (*)(LatencyLogLevel level, const std::string& line);

// Installs `log` (null: lines are dropped, as before the common log exists) and returns the one
// it replaces. The function decides whether its logger admits the level. It must be replaced by
// null before that logger is destroyed: the exit handler still calls Stop.
LatencyLogFunc SetLatencyLog(LatencyLogFunc log);

// The running executable's directory without a trailing '/', or "" when unknown. The default
// reads /proc/self/exe; the client core may install its own before the service is first used.
using ExecutableDirFunc = std::string (*)();
ExecutableDirFunc SetExecutableDirFunc(ExecutableDirFunc func);

// The client's switch around the latency profile: starts it when recording is enabled and, at
// stop or process exit, moves the recorded files out of /dev/shm into the backup directory.
class Latency {
public:
    struct InitParam {
        bool enable = false;
        std::string backup_dir = DefaultBackupDir();
        std::string max_file_size = "10000000";
    };

    static Latency& Instance();
    // The executable's directory + "/api_latency_data".
    static std::string DefaultBackupDir();

    // Copies the three settings; a max_file_size outside the range of 2_latency_max_file_size
    // takes that key's default, with a warning naming the key. Always 0.
    int32_t Init(InitParam& param);
    // Starts the profile when enabled; false when it reports a failure (recording stays
    // enabled). A bad MaxFileSize throws, as the profile does.
    bool Start();
    // When enabled: stops the profile, turns recording off and moves this process's files (and
    // those of dead processes) into the backup directory. False when the backup fails. Nothing
    // in a fork's child of the process that started it: the files and the thread are the
    // parent's.
    bool Stop();

    // Tested by every recording site before it reads a time or saves a point.
    bool IsEnabled() const { return enable_.load(std::memory_order_relaxed); }
    const std::string& backup_dir() const { return backup_dir_; }
    const std::string& max_file_size() const { return max_file_size_; }

private:
    Latency();

    std::atomic<bool> enable_{false};
    std::string backup_dir_;
    std::string max_file_size_;
    tuk_impl::ThreadHome home_;
};

}  // namespace api
}  // namespace zor
