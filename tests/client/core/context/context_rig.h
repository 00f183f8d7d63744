#pragma once

// What the API tests share: a reach into a Context's state, a child process per life-cycle
// case (the process state never goes back to 0), a library directory of the test's own with
// its zor_zovuv_ori.xml, log files and key file, and the rig of a test against the gateway
// simulator on 127.0.0.1 (the gateway, the settings file that points there, Init, C001's login).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/context/context.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "zor_zovuv_ori/zor_properties.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor {
namespace zovuv_ori {

struct ContextTestPeer {
    static void SetState(Context& context, uint8_t state) { context.state_.store(state); }
    static void SetProcessState(uint8_t state) { Context::g_process_state.store(state); }
    // Waits for the calls in flight begun so far (Release, the destructor).
    static uint32_t CallWaits(const Context& context) { return context.calls_.flips(); }
    static fast::FastSlotSource Source(const Context& context, int32_t instance_id) {
        fast::FastSlotSource source;
        source.instance_id = instance_id;
        source.pool = context.fpga_pool_;
        return source;
    }
};

}  // namespace zovuv_ori
}  // namespace zor

namespace zor_test {

// Runs `body` in a forked child; the test fails with the child's output when the body did.
inline void InOwnProcess(const std::function<void()>& body) {
    const ChildResult r = RunInChild([&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.exit_code, 0) << "child output:\n" << r.out << r.err;
}

// A directory standing in for the library's: Init reads its zor_zovuv_ori.xml and key file,
// and the logs go there too.
class LibraryDir {
public:
    LibraryDir() { zor::zovuv_ori::Context::SetLibraryDir(dir_.path()); }
    ~LibraryDir() { zor::zovuv_ori::Context::SetLibraryDir(""); }

    // zor_zovuv_ori.xml with one element per setting, after the three log paths.
    void WriteXml(const Settings& settings) const {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zovuv_ori>\n";
        for (const auto& [key, value] : LogSettings()) {
            text += "  <" + key + ">" + value + "</" + key + ">\n";
        }
        for (const auto& [key, value] : settings) {
            text += "  <" + key + ">" + value + "</" + key + ">\n";
        }
        text += "</zovuv_ori>\n";
        dir_.Write("zor_zovuv_ori.xml", text);
    }
    Settings LogSettings() const {
        return {{"common_log_path", dir_.File("common.log")},
                {"indicator_log_path", dir_.File("indicator.log")},
                {"io_log_path", dir_.File("io.log")},
                {"1_latency_backup_dir", dir_.File("latency")}};
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

// The loopback gateway acknowledging every cash order at once.
inline gateway_sim::Script AcknowledgingGatewayScript() {
    gateway_sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};
    s.responders[zor::vob::VobMsgCashAuctionOrder_v8::kMsgType] =
        gateway_sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>();
    return s;
}

inline void Fill(zor::zovuv_ori::ZORProperties& p, const Settings& settings) {
    for (const auto& [key, value] : settings) p.SetValue(key.c_str(), value.c_str());
}

// A buy order of the simulator's customer C001 on cash account A0001 (fund account F001,
// market 101); the caller deletes it.
inline zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewCustomerOrder(const char* security_id,
                                                                   double price, double qty,
                                                                   char order_type) {
    auto* order = zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillCustomerBuy(order, security_id, price, qty);
    order->SetOrderType(order_type);
    return order;
}

// What a login of the simulator's customer C001 carries besides its user and login mode.
struct CustomerLogin {
    const char* branch_id = nullptr;  // none when null
    int32_t connect_channel = 0;      // 1: the FPGA channel too; 0 is left unset
    const char* password = kLoopbackCustomerPassword;
};

// Logs C001 in through `api`: what Login answered.
inline zor::zovuv_ori::ZORErrorCodeType LogIn(zor::zovuv_ori::ZORZovuvORI& api,
                                              const CustomerLogin& how = {}) {
    zor::zovuv_ori::ZORLoginProperty* login = zor::zovuv_ori::ZORLoginProperty::NewMessage();
    login->SetUserId("C001");
    login->SetPassword(how.password);
    login->SetLoginMode(1);
    if (how.branch_id != nullptr) login->SetBranchId(how.branch_id);
    if (how.connect_channel != 0) login->SetConnectChannel(how.connect_channel);
    const zor::zovuv_ori::ZORErrorCodeType code = api.Login(login);
    zor::zovuv_ori::ZORLoginProperty::DeleteMessage(login);
    return code;
}

// A change's value that leaves the setting out of the file: the library's default applies.
inline constexpr char kLibraryDefault[] = "\x01(the library's default)";

// `base` with each of `changes` in place of the setting of its key (or left out, for
// kLibraryDefault), or behind the rest when `base` has none.
inline Settings Overlay(Settings base, const Settings& changes) {
    for (const auto& change : changes) {
        const auto at = std::find_if(base.begin(), base.end(), [&](const auto& setting) {
            return setting.first == change.first;
        });
        if (change.second == kLibraryDefault) {
            if (at != base.end()) base.erase(at);
        } else if (at != base.end()) {
            at->second = change.second;
        } else {
            base.push_back(change);
        }
    }
    return base;
}

// The settings file of an API test for the gateway at `location`: the loopback client's, the
// customer password sent as it is.
inline Settings LoopbackApiSettings(const std::string& location) {
    return Overlay({{"encrypt_schema", "0"}}, LoopbackSettings(location));
}

// The FPGA channel of an API object, its engine's queues and resend history sized for a test.
inline Settings FpgaObjectSettings() {
    Settings s = FpgaChannelSettings();
    s.insert(s.end(), {{"1_history_msg_pool_num", "1"},
                       {"5_fpga_rx_ring_buffer_num", "64"},
                       {"8_fpga_tx_ring_buffer_num", "64"},
                       {"3_fpga_is_rudp_ack_thread_filled_cpu", "0"}});
    return s;
}

inline Settings GatewayPassword() { return {{"vob_password", kLoopbackGatewayPassword}}; }

// An API test against the gateway simulator on 127.0.0.1, set up as an application does: the
// gateway over `transport` (over TCP with the gateway heartbeat `tcp_heartbeat`), and a library
// directory whose zor_zovuv_ori.xml points the library there. The test makes its objects and
// logs C001 in with LogIn.
class ApiRig {
public:
    explicit ApiRig(gateway_sim::Script script, Transport transport = Transport::kTcp,
                    std::chrono::milliseconds tcp_heartbeat = std::chrono::milliseconds(30))
        : gateway(transport, std::move(script), tcp_heartbeat) {}

    // The file: LoopbackApiSettings and the transport's keys, `changes` over them.
    void WriteXml(const Settings& changes) const {
        Settings settings = LoopbackApiSettings(gateway.location());
        for (const auto& setting : gateway.ClientSettings()) settings.push_back(setting);
        library.WriteXml(Overlay(std::move(settings), changes));
    }
    // Init with `init` as its properties.
    static zor::zovuv_ori::ZORErrorCodeType Init(const Settings& init = GatewayPassword()) {
        zor::zovuv_ori::ZORProperties p;
        Fill(p, init);
        return zor::zovuv_ori::ZORZovuvORI::Init(&p);
    }
    // Success when the gateway listens and, with the file written, Init answered 0.
    ::testing::AssertionResult Start(const Settings& changes,
                                     const Settings& init = GatewayPassword()) const {
        if (gateway.port() == 0) return ::testing::AssertionFailure() << "no gateway";
        WriteXml(changes);
        const zor::zovuv_ori::ZORErrorCodeType code = Init(init);
        if (code != 0) return ::testing::AssertionFailure() << "Init gave " << code;
        return ::testing::AssertionSuccess();
    }
    // The gateway's TCP server (over TCP only).
    gateway_sim::TcpGatewayServer& server() { return *gateway.tcp(); }

    LoopbackGateway gateway;
    LibraryDir library;
};

}  // namespace zor_test

namespace zor_test {

// The text of the first log file in `dir` whose name starts with `stem` (the logs add the date
// to their file names).
std::string ReadLogFile(const TempDir& dir, const std::string& stem);

// What an instance needs to be constructed; it connects nowhere until Login.
inline Settings ConstructibleSettings() {
    return {{"locations", "127.0.0.1:9"},
            {"vob_user", "gw-user"},
            {"order_way", "5"},
            {"client_feature_code", "CFC"}};
}

}  // namespace zor_test
