// gateway_simulator: the test gateway as a program, for the demo and for trying an application
// on one machine. It listens on 127.0.0.1 only, prints the port it got, answers the session
// steps from a small script file, every order, cancel and transfer as the order desk does
// (tests/gateway_sim/order_desk.h), and the order, trade and position queries in pages
// (tests/gateway_sim/program_script.h). It runs until SIGINT or
// SIGTERM, then prints what it received, by message name, and any fault it found in what the
// client sent (exit status 3 when there was one).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/program_script.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/gateway_sim/type_names.h"

namespace sim = zor_test::gateway_sim;

namespace {

const std::string kUsage =
    std::string(
        "usage: gateway_simulator [--script FILE] [--port N] [--numbering FILE]\n"
        "  Listens on 127.0.0.1 (port N, default a free one) and prints\n"
        "  \"gateway_simulator listening on 127.0.0.1:<port>\". With --numbering, order numbers\n"
        "  go on across runs from the one FILE holds (the next to give; made when missing).\n"
        "  The script holds key = value lines:\n  ") +
    sim::kProgramScriptKeys;

struct Settings {
    sim::ProgramSettings program;
    uint16_t port = 0;
};

bool Fail(const std::string& text) {
    std::cerr << "gateway_simulator: " << text << "\n";
    return false;
}

bool ParsePort(const std::string& text, uint16_t& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 0 || v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseArgs(int argc, char** argv, Settings& s) {
    std::string numbering;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) return Fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--script") {
            std::ifstream in(value);
            if (!in) return Fail("cannot read the script " + value);
            std::string error;
            if (!sim::ReadProgramScript(in, value, s.program, error)) return Fail(error);
        } else if (arg == "--port") {
            if (!ParsePort(value, s.port)) return Fail("--port: 0 to 65535");
        } else if (arg == "--numbering") {
            numbering = value;
        } else {
            return Fail("unknown option " + arg);
        }
    }
    std::string error;
    if (!numbering.empty() && !sim::KeepOrderNumbering(numbering, s.program.desk, error)) {
        return Fail(error);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!ParseArgs(argc, argv, s)) {
        std::cerr << kUsage;
        return 2;
    }
    sim::InstallProgramAnswers(s.program);

    // Blocked before any thread starts, so only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sim::GatewaySimulator gateway(s.program.script);
    sim::TcpGatewayServer server(gateway);
    const uint16_t port = server.Start(s.port);
    if (port == 0) {
        std::cerr << "gateway_simulator: cannot listen on 127.0.0.1:" << s.port << "\n";
        return 1;
    }
    server.set_heartbeat_interval(std::chrono::milliseconds(s.program.heartbeat_milli));
    std::cout << "gateway_simulator listening on 127.0.0.1:" << port << std::endl;

    int signal_number = 0;
    sigwait(&stop, &signal_number);
    server.Stop();

    std::cout << "gateway_simulator received: " << sim::CountByName(gateway.received_types())
              << std::endl;
    const std::vector<std::string> problems = gateway.problems();
    for (const std::string& p : problems) std::cerr << "gateway_simulator: fault: " << p << "\n";
    return problems.empty() ? 0 : 3;
}
