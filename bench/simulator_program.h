#pragma once

// What the benchmarks that meet the library as an application does share: the gateway
// simulator program on a free 127.0.0.1 port, one object's run against it, and runs of the
// benchmark itself as a child process (the library starts once per process, so each measured
// run needs a process of its own).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

extern char** environ;

namespace zor_bench {

// The gateway simulator program (ZOR_GATEWAY_SIMULATOR), from Start until Stop or destruction.
// It runs on the CPUs of the benchmark's process, or on those ZOR_BENCH_GATEWAY_CPUS lists (a
// taskset list): the two apart, or sharing some.
class SimulatorProgram {
public:
    // Starts it with `script` written into `dir`; false when it printed no port.
    bool Start(const std::string& dir, const char* script) {
        const std::string script_file = dir + "/gateway_script.txt";
        std::ofstream(script_file) << script;
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string err = dir + "/simulator.err";
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char program[] = ZOR_GATEWAY_SIMULATOR;
        char script_flag[] = "--script";
        std::vector<char*> argv = {program, script_flag, const_cast<char*>(script_file.c_str()),
                                   nullptr};
        // taskset runs the program in its own process: the pid stays the program's.
        const char* cpus = std::getenv("ZOR_BENCH_GATEWAY_CPUS");
        char taskset[] = "taskset";
        char list_flag[] = "-c";
        if (cpus != nullptr && *cpus != '\0')
            argv.insert(argv.begin(), {taskset, list_flag, const_cast<char*>(cpus)});
        const int spawned =
            posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            pid_ = 0;
            return false;
        }
        output_ = fdopen(out[0], "r");
        char line[256];
        if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr) return false;
        return std::sscanf(line, "gateway_simulator listening on 127.0.0.1:%hu", &port_) == 1;
    }
    // Stops it: its exit status (3: it found a fault in what the client sent).
    int Stop() {
        if (pid_ == 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        if (output_ != nullptr) std::fclose(output_);
        output_ = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~SimulatorProgram() { Stop(); }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    FILE* output_ = nullptr;
    uint16_t port_ = 0;
};

// A run against the simulator program (started with `script`), in a temporary directory of its
// own that takes the logs: Init (with `init_keys` too), then `body(simulator)`, which makes, uses
// and releases the object, then Stop. "" or what went wrong: what `body` answered, or how the
// simulator ended.
template <class Body>
std::string RunAgainstSimulatorProgram(
    const std::string& name, const char* script, const Body& body,
    const std::vector<std::pair<std::string, std::string>>& init_keys = {}) {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("zor_" + name + "_XXXXXX")).string();
    if (mkdtemp(dir.data()) == nullptr) return "no temporary directory";
    std::string failed;
    {
        SimulatorProgram simulator;
        zor::zovuv_ori::ZORProperties settings;
        settings.SetValue("common_log_path", (dir + "/").c_str());
        settings.SetValue("indicator_log_path", (dir + "/").c_str());
        settings.SetValue("io_log_path", (dir + "/").c_str());
        for (const auto& [key, value] : init_keys) settings.SetValue(key.c_str(), value.c_str());
        if (!simulator.Start(dir, script)) {
            failed = "the gateway simulator did not start";
        } else if (zor::zovuv_ori::ZORZovuvORI::Init(&settings) != 0) {
            failed = "Init failed";
        } else {
            failed = body(static_cast<const SimulatorProgram&>(simulator));
            zor::zovuv_ori::ZORZovuvORI::Stop();
        }
        const int simulated = simulator.Stop();
        if (failed.empty() && simulated != 0) {
            failed = "the gateway simulator ended with " + std::to_string(simulated);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed;
}

// As RunAgainstSimulatorProgram, `body` given the simulator's port.
template <class Body>
std::string RunAgainstSimulator(const std::string& name, const char* script, const Body& body) {
    return RunAgainstSimulatorProgram(
        name, script, [&](const SimulatorProgram& simulator) { return body(simulator.port()); });
}

// The script of the gateway user `<name>-gw` (password `<name>-gw-pass`) and the customer C001
// (password `<name>-cust-pass`) with one fund account, then the lines `more`.
inline std::string CustomerScript(const std::string& name, const std::string& more = "") {
    return "vob_user = " + name + "-gw\nvob_password = " + name +
           "-gw-pass\ncust_id = C001\ncustomer_password = " + name +
           "-cust-pass\nfund_account = F001 B01 A0001:101\n" + more;
}

// The keys of an object that logs in to the simulator on `port` as gateway user `user`.
inline void SetSimulatorKeys(zor::zovuv_ori::ZORProperties& own, uint16_t port, const char* user,
                             const char* password, const std::string& program) {
    own.SetValue("locations", ("127.0.0.1:" + std::to_string(port)).c_str());
    own.SetValue("vob_user", user);
    own.SetValue("vob_password", password);
    own.SetValue("order_way", "5");
    own.SetValue("client_feature_code", ("PC;IIP=127.0.0.1;PCN=" + program).c_str());
}

// The keys that take an object to the simulator over reliable UDP on 127.0.0.1, over the
// kernel's sockets; the engine's defaults reserve gigabytes, these sizes are plenty here.
inline void SetSimulatorRudpKeys(zor::zovuv_ori::ZORProperties& own) {
    own.SetValue("connection_protocol", "1");
    own.SetValue("bind_ip_address", "127.0.0.1");
    own.SetValue("1_is_use_udpengine", "1");
    own.SetValue("1_history_msg_pool_num", "1");
    own.SetValue("233_rx_ring_buffer_num", "64");
    own.SetValue("377_tx_ring_buffer_num", "64");
}

// Logs customer `cust` in: Login's answer.
inline zor::zovuv_ori::ZORErrorCodeType LoginCustomer(zor::zovuv_ori::ZORZovuvORI& api,
                                                      const char* cust, const char* password) {
    using zor::zovuv_ori::ZORLoginProperty;
    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId(cust);
    login->SetPassword(password);
    login->SetLoginMode(1);
    const zor::zovuv_ori::ZORErrorCodeType answered = api.Login(login);
    ZORLoginProperty::DeleteMessage(login);
    return answered;
}

// A limit order to buy 100 shares of 600000 at 10.5 on the customer's first account, with the
// customer's `password`; the caller deletes it.
inline zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewCustomerOrder(
    const zor::zovuv_ori::ZORCustomerInfo* customer, const char* password) {
    auto* order = zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessage(1);
    order->SetCustId(customer->GetCustId());
    order->SetFundAccountId(customer->GetFundAccountId(0));
    order->SetBranchId(customer->GetBranchId(0));
    order->SetAccountId(customer->GetAccountId(0, 0));
    order->SetPassword(password);
    order->SetSecurityId("600000");
    order->SetMarketId(101);
    order->SetSide('1');
    order->SetOrderType('a');
    order->SetOrderQty(100);
    order->SetPrice(10.5);
    return order;
}

// A cancel on the customer's first account of the Shanghai market, with the customer's
// `password`, its order number set by the caller; the caller deletes it.
inline zor::zovuv_ori::ZORReqCashCancelOrderMsg* NewCustomerCancel(
    const zor::zovuv_ori::ZORCustomerInfo* customer, const char* password) {
    auto* cancel = zor::zovuv_ori::ZORReqCashCancelOrderMsg::NewMessage();
    cancel->SetCustId(customer->GetCustId());
    cancel->SetFundAccountId(customer->GetFundAccountId(0));
    cancel->SetBranchId(customer->GetBranchId(0));
    cancel->SetAccountId(customer->GetAccountId(0, 0));
    cancel->SetPassword(password);
    cancel->SetMarketId(101);
    return cancel;
}

// Runs this program again with `args` (already quoted for the shell), `env` (NAME=value ...)
// added to its environment: every line it printed, or false with `error` (the last line, or why
// it could not run).
inline bool RunSelf(const std::string& args, std::vector<std::string>& lines, std::string& error,
                    const std::string& env = "") {
    std::error_code no_path;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", no_path).string();
    const std::string command = (env.empty() ? "" : env + " ") + "'" + self + "' " + args;
    FILE* child = self.empty() ? nullptr : popen(command.c_str(), "r");
    if (child == nullptr) {
        error = "cannot start " + command;
        return false;
    }
    lines.clear();
    char line[4096];
    while (std::fgets(line, sizeof line, child) != nullptr) {
        std::string l = line;
        while (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    const int status = pclose(child);
    if (status != 0 || lines.empty()) {
        error = lines.empty() ? "no output from " + command : lines.back();
        return false;
    }
    return true;
}

}  // namespace zor_bench
