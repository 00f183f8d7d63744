#pragma once

// The installed gateway_simulator program run by an app test: started on a port, stopped with
// SIGTERM (when it prints what it received) or SIGKILL, its output in files of a directory.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/time_scale.h"

namespace zor_app {

// The program's script: its gateway user and customer C001 with account A0001 on market 101.
inline constexpr char kSimulatorScript[] =
    "vob_user = gw-user\n"
    "vob_password = gw-pass\n"
    "cust_id = C001\n"
    "customer_password = cust-pass\n"
    "fund_account = F001 B01 A0001:101\n";

class Simulator {
public:
    Simulator(const std::string& dir, const std::string& name)
        : out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {}
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() { Stop(); }

    // Starts it on `port` (0: a free one) with `more` options; false when it printed no port.
    bool Start(const std::string& script, uint16_t port,
               const std::vector<std::string>& more = {}) {
        using namespace std::chrono_literals;
        std::vector<std::string> args = {GATEWAY_SIMULATOR_BIN, "--script", script, "--port",
                                         std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + zor_test::Scaled(30s);
        while (std::chrono::steady_clock::now() < give_up) {
            std::ifstream in(out_);
            unsigned got = 0;
            std::string line;
            if (std::getline(in, line) &&
                std::sscanf(line.c_str(), "gateway_simulator listening on 127.0.0.1:%u", &got) ==
                    1) {
                port_ = static_cast<uint16_t>(got);
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(10ms);
        }
        std::printf("the simulator printed no port:\n%s", Err().c_str());
        return false;
    }
    // SIGTERM: its exit status.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // SIGKILL: true when that ended it.
    bool Kill() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }
    // After Stop: how many messages named `name` it said it received; -1 when it said nothing.
    long Received(const std::string& name) const {
        const std::string text = Out();
        const size_t list = text.find("gateway_simulator received:");
        if (list == std::string::npos) return -1;
        const size_t at = text.find(" " + name + " x", list);
        if (at == std::string::npos) return 0;
        return std::strtol(text.c_str() + at + name.size() + 3, nullptr, 10);
    }
    // After Stop: CLOCK_MONOTONIC nanoseconds when it read its last message other than a
    // heartbeat; -1 when it read none, or said nothing.
    int64_t LastReceivedNs() const { return Said("gateway_simulator last received at "); }
    // After Stop: CLOCK_MONOTONIC nanoseconds when it last ended a TCP connection from its side;
    // -1 when it ended none, or said nothing.
    int64_t LastEndedNs() const { return Said("gateway_simulator last ended a connection at "); }

private:
    int64_t Said(const std::string& head) const {
        const std::string text = Out();
        const size_t at = text.find(head);
        if (at == std::string::npos) return -1;
        return std::strtoll(text.c_str() + at + head.size(), nullptr, 10);
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string out_;
    std::string err_;
    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

}  // namespace zor_app
