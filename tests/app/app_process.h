#pragma once

// What the whole-program tests share about their processes: a clock, a tally in a shared
// mapping of a file (it outlives the process that writes it, however that ends), a bounded wait
// for a process's end, and what the library left in its files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zor_app {

inline int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A T (zeroed when the file is new) in a shared mapping of `path`; null when it cannot be had.
template <class T>
T* MapShared(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(T)) != 0) return nullptr;
    void* at = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<T*>(at);
}

// Waits for the child `pid` to end, `bound` at most (then kills it): its exit status, 128 + the
// signal that ended it, or -1 when it did not end within the bound.
inline int WaitEnded(pid_t pid, std::chrono::milliseconds bound) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    const bool in_time = pidfd >= 0 && poll(&ended, 1, static_cast<int>(bound.count())) == 1;
    if (!in_time) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pidfd >= 0) close(pidfd);
    if (!in_time) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// This program's path, for running it again as a process of its own; "" when unknown.
inline std::string SelfPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// A run's own folder under /tmp (`/tmp/<prefix>XXXXXX`) holding the simulator's script, and
// this program's path for its cases; the folder goes with the object. `ready()` false when
// either could not be had.
class RunFolder {
public:
    RunFolder(const char* prefix, const char* script_text) {
        std::string name = std::string("/tmp/") + prefix + "XXXXXX";
        if (mkdtemp(name.data()) == nullptr) return;
        root = name;
        script = root + "/gateway_script.txt";
        std::ofstream(script) << script_text;
        self = SelfPath();
    }
    ~RunFolder() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    bool ready() const { return !root.empty() && !self.empty(); }

    std::string root;
    std::string script;
    std::string self;
};

inline std::string Slurp(const std::string& path);

// The library's common log files in `dir`, one after the other.
inline std::string CommonLog(const std::string& dir) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().find("common_log") != std::string::npos) {
            text += Slurp(entry.path().string());
        }
    }
    return text;
}

// Whether the journal told that records were lost at its bound at the end (the exit's write-out,
// 3 s for all, or 5 s an object as at Release), in the common log or on standard error: on a
// machine too busy for its writer those losses are its bound's, not a fault.
inline bool ToldJournalLoss(const std::string& common_log, const std::string& err) {
    return common_log.find("journal records not written within") != std::string::npos ||
           err.find("Records left in the rings were not written") != std::string::npos;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Frame lines of sent cash orders in the journal files under `dir`.
inline long JournalledOrderFrames(const std::string& dir) {
    const std::string mark = "] VobMsgCashAuctionOrder_v8: <";
    long n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().find("io_log") == std::string::npos) continue;
        const std::string text = Slurp(entry.path().string());
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            ++n;
        }
    }
    return n;
}

}  // namespace zor_app
