// A host that does not link the library loads a strategy plugin that does (plugin.cc), runs
// it and unloads it, twice in one process: over TCP and over reliable UDP, with and without
// Stop, and with a child forked halfway through the burst that unloads the library and exits
// (it must end at once and leave the session alone: no OnRecovering, every order answered).
// Each case is a process of its own. It must live through each unload and end normally, the
// library gone from its memory, no thread of the library left, every order received by the
// gateway simulator program. In two cases latency is on: each load's files reach the backup
// directory, none left in /dev/shm, none taking the place of an earlier load's.
#include <dlfcn.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/plugin/plugin.h"
#include "tests/app/simulator_program.h"
#include "tests/support/time_scale.h"

namespace {

using namespace std::chrono_literals;
using zor_app::Slurp;

constexpr long kOrders = 2000;
constexpr int kRounds = 2;

struct Case {
    const char* name;
    bool rudp;
    bool stop;
    bool latency = false;
    bool fork_child = false;
};

const Case kCases[] = {
    {"TCP without Stop, latency on", false, false, true},
    {"TCP with Stop", false, true},
    {"reliable UDP without Stop", true, false},
    {"reliable UDP with Stop", true, true},
    {"TCP, a forked child unloads the library, latency on", false, false, true, true},
    {"reliable UDP, a forked child unloads the library", true, false, false, true},
};

// The threads of this process but the calling one, by name.
std::vector<std::string> OtherThreads() {
    std::vector<std::string> names;
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::string name = Slurp(task.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// True when this thread is the process's only one; else it says which are left `when`.
bool NoneLeft(int round, const char* when) {
    const std::vector<std::string> left = OtherThreads();
    if (left.empty()) return true;
    std::string names;
    for (const std::string& name : left) names += " " + name;
    std::printf("round %d: %zu threads left %s:%s\n", round, left.size(), when, names.c_str());
    return false;
}

// This process's latency files in `dir` ("<login>_<program>_<pid>_<N>.lat"), by name: their bytes.
using LatencyFiles = std::map<std::string, std::string>;

LatencyFiles OwnLatencyFiles(const std::string& dir, const std::string& prefix) {
    LatencyFiles files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".lat") == 0) {
            files[name] = Slurp(entry.path().string());
        }
    }
    return files;
}

// A record written: past the 64-byte header, a 64-byte slot with its seconds or value set.
bool HoldsRecords(const std::string& bytes) {
    for (size_t at = 64; at + 64 <= bytes.size(); at += 64) {
        if (bytes.compare(at + 16, 8, std::string(8, '\0')) != 0 ||
            bytes.compare(at + 32, 8, std::string(8, '\0')) != 0) {
            return true;
        }
    }
    return false;
}

// The latency files as each unload leaves them: every one in the backup directory, none of this
// process's left in /dev/shm, the earlier loads' files there as they were and, among this load's
// new ones, its points. `kept` holds the earlier loads' files and takes this load's.
bool LatencyFilesKept(int round, const std::string& dir, LatencyFiles* kept) {
    const passwd* user = getpwuid(geteuid());
    char program[17] = {};
    prctl(PR_GET_NAME, program);
    if (user == nullptr) {
        std::printf("round %d: no login for the latency files\n", round);
        return false;
    }
    const std::string login = user->pw_name;
    const std::string prefix = login + "_" + program + "_" + std::to_string(getpid()) + "_";
    const LatencyFiles left = OwnLatencyFiles("/dev/shm/" + login + "_latency_data", prefix);
    if (!left.empty()) {
        std::printf("round %d: %zu latency files left in /dev/shm, %s the first\n", round,
                    left.size(), left.begin()->first.c_str());
        return false;
    }
    const LatencyFiles backup = OwnLatencyFiles(dir + "/latency", prefix);
    for (const auto& [name, bytes] : *kept) {
        auto now = backup.find(name);
        if (now == backup.end() || now->second != bytes) {
            std::printf("round %d: the earlier load's %s is %s\n", round, name.c_str(),
                        now == backup.end() ? "gone" : "overwritten");
            return false;
        }
    }
    size_t recorded = 0;
    for (const auto& [name, bytes] : backup) {
        recorded += kept->count(name) == 0 && HoldsRecords(bytes);
    }
    if (recorded == 0) {
        std::printf("round %d: no file of this load with its points in the backup (%zu there)\n",
                    round, backup.size());
        return false;
    }
    *kept = backup;
    return true;
}

// In the case's process: each round loads, runs and unloads the plugin. Its exit status.
int RunRounds(const Case& c, const char* plugin, uint16_t port, const std::string& dir) {
    LatencyFiles kept;
    for (int round = 1; round <= kRounds; ++round) {
        void* handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::printf("round %d: dlopen: %s\n", round, dlerror());
            return 2;
        }
        auto run = reinterpret_cast<ZorPluginRunFn>(dlsym(handle, "zor_plugin_run"));
        if (run == nullptr) {
            std::printf("round %d: no zor_plugin_run\n", round);
            return 2;
        }
        const ZorPluginRun args{port,        c.rudp ? 1 : 0,    c.stop ? 1 : 0,      kOrders,
                                dir.c_str(), c.latency ? 1 : 0, c.fork_child ? 1 : 0};
        const int result = run(&args);
        if (result == kZorPluginInChild) {
            // The forked child: the library's ends run at its dlclose, or at the exit where the
            // thread-locals of the parent's threads, never ended here, keep it loaded.
            std::exit(dlclose(handle) == 0 ? 0 : 1);
        }
        if (result != 0) {
            std::printf("round %d: the plugin's run failed\n", round);
            return 1;
        }
        // Stop ended every thread the library started, the object being deleted.
        if (c.stop && !NoneLeft(round, "after Stop")) return 1;
        if (dlclose(handle) != 0) {
            std::printf("round %d: dlclose: %s\n", round, dlerror());
            return 1;
        }
        if (Slurp("/proc/self/maps").find("libzorzovuvori") != std::string::npos) {
            std::printf("round %d: the library is still mapped after dlclose\n", round);
            return 1;
        }
        if (!NoneLeft(round, "after dlclose")) return 1;
        if (c.latency && !LatencyFilesKept(round, dir, &kept)) return 1;
    }
    return 0;
}

// The case's process (this program again): its exit status, or 128 + the signal that ended
// it; -1 when it did not end within the bound (it is killed then).
int RunCase(int index, const char* plugin, uint16_t port, const std::string& dir,
            std::chrono::milliseconds* took) {
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // What the library and the libraries it brings keep for the process's life (made when
        // they are loaded, never freed) stays behind when they are unloaded: not what this
        // test looks at.
        const char* given = getenv("ASAN_OPTIONS");
        const std::string options = std::string(given != nullptr ? given : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        const std::string index_text = std::to_string(index);
        const std::string port_text = std::to_string(port);
        execl("/proc/self/exe", "/proc/self/exe", plugin, "--case", index_text.c_str(),
              port_text.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int status = zor_app::WaitEnded(pid, zor_test::Scaled(std::chrono::milliseconds(120s)));
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[2]) == "--case") {
        return RunRounds(kCases[std::atoi(argv[3])], argv[1],
                         static_cast<uint16_t>(std::atoi(argv[4])), argv[5]);
    }
    if (argc != 2) {
        std::printf("usage: %s <plugin>\n", argv[0]);
        return 2;
    }
    char made[] = "/tmp/zor_app_plugin_XXXXXX";
    if (mkdtemp(made) == nullptr) return 2;
    const std::string dir = made;
    const std::string script = dir + "/gateway_script.txt";
    std::ofstream(script) << zor_app::kSimulatorScript;
    int failed = 0;
    {
        zor_app::Simulator gateway(dir, "gateway");
        if (!gateway.Start(script, 0)) return 1;
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            const Case& c = kCases[i];
            std::chrono::milliseconds took{0};
            const int status = RunCase(i, argv[1], gateway.port(), dir, &took);
            std::printf("%s: %s, status %d, %lld ms\n", status == 0 ? "ok" : "FAILED", c.name,
                        status, static_cast<long long>(took.count()));
            if (status != 0) ++failed;
        }
        const int gateway_status = gateway.Stop();
        const long received = gateway.Received("VobMsgCashAuctionOrder_v8");
        const long sent = kOrders * kRounds * static_cast<long>(std::size(kCases));
        const bool all = received == sent && gateway_status == 0;
        std::printf("%s: the gateway received %ld orders of %ld, ended with status %d %s\n",
                    all ? "ok" : "FAILED", received, sent, gateway_status, gateway.Err().c_str());
        if (!all) ++failed;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failed == 0 ? 0 : 1;
}
