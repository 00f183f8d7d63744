// gateway_simulator: the test gateway as a program, for the demo and for trying an application
// on one machine. It listens on 127.0.0.1 only, over TCP and reliable UDP on one port number,
// prints the port it got, answers the session steps from a small script file, every order,
// cancel and transfer as the order desk does (tests/gateway_sim/order_desk.h), and the order,
// trade and position queries in pages (tests/gateway_sim/program_script.h). It runs until
// SIGINT or SIGTERM, then prints what it received, by message name, and any fault it found in
// what the client sent (exit status 3 when there was one).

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
#include <memory>
#include <string>
#include <vector>

#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/program_script.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/gateway_sim/type_names.h"
#include "tests/support/rudp_test_config.h"

namespace sim = zor_test::gateway_sim;

namespace {

const std::string kUsage =
    std::string(
        "usage: gateway_simulator [--script FILE] [--port N] [--numbering FILE]\n"
        "                         [--tcp-read-pace BYTES] [--rudp-read-pace MESSAGES]\n"
        "  Listens on 127.0.0.1 over TCP and reliable UDP (port N of both, default a free\n"
        "  one) and prints \"gateway_simulator listening on 127.0.0.1:<port> (TCP and reliable\n"
        "  UDP)\". Order numbers begin after the time of day (microseconds since midnight),\n"
        "  so a run never gives a number an earlier run of the day gave; with --numbering they\n"
        "  go on across runs from the one FILE holds (the next to give; made when missing),\n"
        "  kept up to date as each is given, even for a run that is killed.\n"
        "  A slow gateway, for trying closes and exits: --tcp-read-pace reads at most BYTES a\n"
        "  millisecond from each TCP client, --rudp-read-pace takes at most MESSAGES a\n"
        "  millisecond over reliable UDP (0, the default: full speed).\n"
        "  The script holds key = value lines:\n  ") +
    sim::kProgramScriptKeys;

struct Settings {
    sim::ProgramSettings program;
    uint16_t port = 0;
    // A millisecond's reading; 0 reads at full speed.
    size_t tcp_read_pace = 0;
    size_t rudp_read_pace = 0;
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

bool ParseCount(const std::string& text, size_t& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 0) return false;
    out = static_cast<size_t>(v);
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
        } else if (arg == "--tcp-read-pace") {
            if (!ParseCount(value, s.tcp_read_pace)) return Fail("--tcp-read-pace: 0 or more");
        } else if (arg == "--rudp-read-pace") {
            if (!ParseCount(value, s.rudp_read_pace)) return Fail("--rudp-read-pace: 0 or more");
        } else {
            return Fail("unknown option " + arg);
        }
    }
    if (numbering.empty()) {
        s.program.desk.first_order_no =
            sim::FirstOrderNoOfTheDay(std::chrono::system_clock::now());
        return true;
    }
    std::string error;
    if (!sim::KeepOrderNumbering(numbering, s.program.desk, error)) return Fail(error);
    return true;
}

// The gateway on 127.0.0.1 over both transports: TCP, and reliable UDP whose control port has
// the TCP port's number.
struct Servers {
    std::unique_ptr<sim::TcpGatewayServer> tcp;
    std::unique_ptr<sim::RudpGatewayServer> rudp;
};

// The reliable-UDP engine on `port`: kernel sockets, queues and history sized for a test
// gateway (the engine's defaults take gigabytes), threads that wait when idle, and the script's
// client timeout.
tuk::Property EngineProperty(uint16_t port, const sim::ProgramSettings& settings) {
    tuk::Property p = zor_test::SmallEngineProperty("127.0.0.1", port);
    if (settings.client_timeout_milli != 0)
        p.SetValue("HeartbeatTimeoutMicro",
                   static_cast<unsigned long>(settings.client_timeout_milli) * 1000);
    p.SetValue("TransportType", std::string("NORMAL"));
    // A gateway that keeps up with a burst: the receive buffers of an engine at its defaults
    // (8 MiB asked, within net.core.rmem_max), and room for 65,536 acks to be sent, so the
    // receive thread never waits to post one. Only what is queued takes memory.
    p.SetValue("RxRingBufferNum", 4096u);
    p.SetValue("CommandQueueSize", 65536);
    p.SetValue("AckManagerThreadIsBusyPoll", false);
    p.SetValue("DataCopyThreadIsBusyPoll", false);
    return p;
}

// Listens on `wanted`, or on a free port number that both transports can take; false with
// `error` when it cannot.
bool Listen(sim::GatewaySimulator& gateway, const sim::ProgramSettings& settings, uint16_t wanted,
            Servers& out, std::string& error) {
    constexpr int kTries = 20;  // a free TCP port whose UDP number another program holds
    for (int i = 0; i < (wanted != 0 ? 1 : kTries); ++i) {
        auto tcp = std::make_unique<sim::TcpGatewayServer>(gateway);
        const uint16_t port = tcp->Start(wanted);
        if (port == 0) {
            error = "TCP";
            return false;
        }
        auto rudp = std::make_unique<sim::RudpGatewayServer>(EngineProperty(port, settings));
        if (!rudp->running()) {
            error = "reliable UDP (" + rudp->error() + ")";
            continue;
        }
        rudp->SetGateway(&gateway);
        rudp->set_idle_pause(std::chrono::microseconds(200));
        out.tcp = std::move(tcp);
        out.rudp = std::move(rudp);
        return true;
    }
    return false;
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
    Servers servers;
    std::string error;
    if (!Listen(gateway, s.program, s.port, servers, error)) {
        std::cerr << "gateway_simulator: cannot listen on 127.0.0.1:" << s.port << " over "
                  << error << "\n";
        return 1;
    }
    servers.tcp->set_heartbeat_interval(std::chrono::milliseconds(s.program.heartbeat_milli));
    if (s.tcp_read_pace != 0) {
        servers.tcp->set_read_pace(s.tcp_read_pace, std::chrono::milliseconds(1));
    }
    if (s.rudp_read_pace != 0) {
        servers.rudp->set_read_pace(s.rudp_read_pace, std::chrono::milliseconds(1));
    }
    std::cout << "gateway_simulator listening on 127.0.0.1:" << servers.tcp->port()
              << " (TCP and reliable UDP)" << std::endl;

    int signal_number = 0;
    sigwait(&stop, &signal_number);
    servers.tcp->Stop();
    servers.rudp.reset();

    std::cout << "gateway_simulator received: " << sim::CountByName(gateway.received_types())
              << std::endl;
    const std::vector<std::string> problems = gateway.problems();
    for (const std::string& p : problems) std::cerr << "gateway_simulator: fault: " << p << "\n";
    return problems.empty() ? 0 : 3;
}
