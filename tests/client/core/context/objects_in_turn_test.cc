// Objects made one after another in one process over reliable UDP (the engine shared, the
// client's ports the same for every connection), each logged in to a gateway simulator of its
// own that is stopped as soon as its object's session has ended, as a script that starts and
// stops one simulator program per step does: every order whose call answered 0 is among what
// that simulator received, whichever way the session ended. A burst reaches a simulator with
// gaps (its socket overflows); the orders behind a gap wait in its engine, acknowledged, and
// come out together when the gap fills, which is also when the client counts them taken and
// its close returns. Here one gap is made on purpose, so that it is always there.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/wire/framing.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/late_data_path.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace objects_in_turn_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

enum class Ending { kLogout, kRelease, kDelete, kStopThenDelete };

const char* Name(Ending e) {
    switch (e) {
        case Ending::kLogout: return "Logout";
        case Ending::kRelease: return "Release";
        case Ending::kDelete: return "delete";
        case Ending::kStopThenDelete: return "Stop then delete";
    }
    return "?";
}

// The simulator program's answers: every order acknowledged, confirmed and filled.
sim::Script DeskScript() {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};
    sim::DeskRules rules;
    rules.confirm_orders = true;
    sim::InstallOrderDesk(s, rules);
    return s;
}

// Orders the simulator took, among everything it received.
int64_t OrdersIn(const sim::GatewaySimulator& gateway) {
    const std::vector<uint32_t> types = gateway.received_types();
    return std::count(types.begin(), types.end(), zor::vob::VobMsgCashAuctionOrder_v8::kMsgType);
}

constexpr int kOrders = 2000;

TEST(ObjectsInTurn, EachSimulatorStoppedAfterItsSessionEndedReceivedEveryOrderThatAnsweredZero) {
    InOwnProcess([] {
        LibraryDir library;
        // The engine's window wide enough for the whole burst: every order answers 0. The
        // heartbeat timeout, which bounds a close's wait, far above what the simulator needs.
        const std::chrono::milliseconds heartbeat = Scaled(std::chrono::milliseconds(5000));
        library.WriteXml(Overlay(LoopbackApiSettings("127.0.0.1:9"),
                                 {{"log_level", "4"},
                                  {"is_enable_io_log", "0"},
                                  {"13_threshold_num", "65536"},
                                  {"5_heartbeat_interval_milli", std::to_string(heartbeat.count())},
                                  {"connection_protocol", "1"},
                                  {"bind_ip_address", "127.0.0.1"},
                                  {"1_is_use_udpengine", "1"},
                                  {"3_is_rudp_ack_thread_filled_cpu", "0"},
                                  {"1_history_msg_pool_num", "1"},
                                  {"233_rx_ring_buffer_num", "64"},
                                  {"377_tx_ring_buffer_num", "64"}}));
        ASSERT_EQ(ApiRig::Init(), 0);
        for (Ending ending :
             {Ending::kLogout, Ending::kRelease, Ending::kDelete, Ending::kStopThenDelete}) {
            SCOPED_TRACE(Name(ending));
            sim::GatewaySimulator gateway(DeskScript());
            auto server = std::make_unique<sim::RudpGatewayServer>(SimulatorEngineProperty());
            ASSERT_TRUE(server->running()) << server->error();
            server->SetGateway(&gateway);
            RecordingQuantHandler app;
            zz::ZORProperties own;
            // Far longer than the client takes to send them all.
            LateDataPath path(*server, Scaled(std::chrono::milliseconds(300)));
            own.SetValue("locations", path.location().c_str());
            auto* api = new zz::ZORZovuvORI(&app, &own);
            ASSERT_EQ(LogIn(*api), 0);
            zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
            int64_t zeros = 0;
            for (int64_t id = 1; id <= kOrders; ++id) {
                zeros += api->ReqCashAuctionOrder(order, id) == 0 ? 1 : 0;
            }
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            EXPECT_GT(zeros, kOrders / 2);
            switch (ending) {
                case Ending::kLogout: EXPECT_EQ(api->Logout(), 0); break;
                case Ending::kRelease: EXPECT_EQ(api->Release(), 0); break;
                case Ending::kDelete: break;
                case Ending::kStopThenDelete: EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0); break;
            }
            if (ending != Ending::kLogout) delete api;
            // The simulator goes at once; what it counts then is what it took.
            server.reset();
            EXPECT_EQ(OrdersIn(gateway), zeros) << "orders that answered 0: " << zeros;
            EXPECT_TRUE(gateway.problems().empty()) << gateway.problems().front();
            if (ending == Ending::kLogout) delete api;
        }
        // None was given up on at a close.
        EXPECT_EQ(ReadLogFile(library.dir(), "common").find("requests not taken by the peer"),
                  std::string::npos);
    });
}

}  // namespace objects_in_turn_test
}  // namespace zor_test
