// gateway_simulator: the test gateway as a program, for the demo and for trying an application
// on one machine. It listens on 127.0.0.1 only, prints the port it got, answers the session
// steps from a small script file, every order, cancel and transfer as the order desk does
// (tests/gateway_sim/order_desk.h) and the order query in two pages. It runs until SIGINT or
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
#include <sstream>
#include <string>
#include <vector>

#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/responders.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/gateway_sim/type_names.h"

namespace sim = zor_test::gateway_sim;

namespace {

constexpr uint32_t kOrderQuery = 3000002;

const char kUsage[] =
    "usage: gateway_simulator [--script FILE] [--port N]\n"
    "  Listens on 127.0.0.1 (port N, default a free one) and prints\n"
    "  \"gateway_simulator listening on 127.0.0.1:<port>\". The script holds key = value\n"
    "  lines: vob_user, vob_password, cust_id, customer_password, software_version,\n"
    "  granted_version, heartbeat_milli, query_records, fill_percent (0 to 100, default\n"
    "  100), business_abstract_type (0 cash accounts, 2 margin accounts) and any number of\n"
    "  fund_account = <fund_account_id> <branch_id> <account_id>:<market_id> ...\n";

struct Settings {
    sim::Script script;
    uint16_t port = 0;
    int64_t heartbeat_milli = 1000;
    int64_t query_records = 4;
    sim::DeskRules desk;
};

bool Fail(const std::string& text) {
    std::cerr << "gateway_simulator: " << text << "\n";
    return false;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return false;
    out = v;
    return true;
}

bool ParseFundAccount(const std::string& value, sim::FundAccount& out) {
    std::istringstream in(value);
    if (!(in >> out.fund_account_id >> out.branch_id)) return false;
    std::string unit;
    while (in >> unit) {
        const size_t colon = unit.find(':');
        int64_t market = 0;
        if (colon == std::string::npos || !ParseNumber(unit.substr(colon + 1), 1, 65535, market)) {
            return false;
        }
        sim::AccountUnit a;
        a.account_id = unit.substr(0, colon);
        a.market_id = static_cast<uint16_t>(market);
        out.accounts.push_back(a);
    }
    return !out.accounts.empty();
}

bool ReadScript(const std::string& path, Settings& s) {
    std::ifstream in(path);
    if (!in) return Fail("cannot read the script " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos) return Fail(where + "expected key = value");
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        int64_t n = 0;
        if (key == "vob_user") {
            s.script.vob_user = value;
        } else if (key == "vob_password") {
            s.script.vob_password = value;
        } else if (key == "cust_id") {
            s.script.customer.cust_id = value;
        } else if (key == "customer_password") {
            s.script.customer_password = value;
        } else if (key == "software_version") {
            s.script.software_version = value;
        } else if (key == "granted_version") {
            s.script.granted_version = value;
        } else if (key == "heartbeat_milli") {
            if (!ParseNumber(value, 0, 60000, n)) return Fail(where + "heartbeat_milli: 0 to 60000");
            s.heartbeat_milli = n;
        } else if (key == "query_records") {
            if (!ParseNumber(value, 2, 1000, n)) return Fail(where + "query_records: 2 to 1000");
            s.query_records = n;
        } else if (key == "fill_percent") {
            if (!ParseNumber(value, 0, 100, n)) return Fail(where + "fill_percent: 0 to 100");
            s.desk.fill_percent = static_cast<int>(n);
        } else if (key == "business_abstract_type") {
            if (!ParseNumber(value, 0, 3, n)) return Fail(where + "business_abstract_type: 0 to 3");
            s.script.config.business_abstract_type = static_cast<uint8_t>(n);
        } else if (key == "fund_account") {
            sim::FundAccount fund;
            if (!ParseFundAccount(value, fund)) {
                return Fail(where + "fund_account = <fund> <branch> <account>:<market> ...");
            }
            s.script.customer.fund_accounts.push_back(fund);
        } else {
            return Fail(where + "unknown key " + key);
        }
    }
    return true;
}

bool ParseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) return Fail("missing value after " + arg);
        const std::string value = argv[++i];
        int64_t n = 0;
        if (arg == "--script") {
            if (!ReadScript(value, s)) return false;
        } else if (arg == "--port") {
            if (!ParseNumber(value, 0, 65535, n)) return Fail("--port: 0 to 65535");
            s.port = static_cast<uint16_t>(n);
        } else {
            return Fail("unknown option " + arg);
        }
    }
    return true;
}

// The order query: `total` orders, half of them (rounded up) per page.
sim::Responder QueryAnswers(int64_t total) {
    using zor::vob::VobMsgExtQueryOrder_v8;
    using zor::vob::VobMsgExtQueryResultOrder_v8;
    return sim::PagedResponder<VobMsgExtQueryOrder_v8, VobMsgExtQueryResultOrder_v8>(
        total, static_cast<uint32_t>((total + 1) / 2),
        [](VobMsgExtQueryResultOrder_v8& r, uint32_t i, int64_t n) {
            r.SetBusinessType(i, 1);
            r.SetSecurityId(i, "600000", 6);
            r.SetMarketId(i, 101);
            r.SetSide(i, '1');
            r.SetOrdType(i, 'a');
            r.SetOrdStatus(i, 2);
            r.SetClOrdNo(i, 100001 + n);
            r.SetOrderPrice(i, 105000);
            r.SetOrderQty(i, 10000 * (n + 1));
            r.SetCumQty(i, 10000 * (n + 1));
        });
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    s.script.config = {0, 0, 0, 0};  // cash accounts unless the script says, no FPGA path
    if (!ParseArgs(argc, argv, s)) {
        std::cerr << kUsage;
        return 2;
    }
    sim::InstallOrderDesk(s.script, s.desk);
    s.script.responders[kOrderQuery] = QueryAnswers(s.query_records);

    // Blocked before any thread starts, so only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sim::GatewaySimulator gateway(s.script);
    sim::TcpGatewayServer server(gateway);
    const uint16_t port = server.Start(s.port);
    if (port == 0) {
        std::cerr << "gateway_simulator: cannot listen on 127.0.0.1:" << s.port << "\n";
        return 1;
    }
    server.set_heartbeat_interval(std::chrono::milliseconds(s.heartbeat_milli));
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
