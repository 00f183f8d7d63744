// Nothing the library accepted is lost when the application ends the session: against a gateway
// that reads slowly over TCP (a few kilobytes a tick), or whose reliable-UDP path lets no data
// frame through before it has been resent for a while, so that the send queue or the
// unacknowledged window is full when the session ends, every order whose call answered 0
// reaches the gateway, for Logout, for Release beside four sending threads, and for Stop
// followed by the object's destruction. A gateway that reads nothing any more holds Logout only
// for the heartbeat timeout, and the common log says how many requests stayed behind. A call
// that loses the race to a Release from a callback answers kIsReleased, whatever the closing
// session said. With the FPGA channel, Logout waits for both channels side by side, and one
// channel's drop closes the other at once, so the recovery starts at once. Over TCP, Release and
// Logout beside four sending threads leave a slow gateway every order, and it reads the end of
// the stream, never a reset.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/framing.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/holding_sink.h"
#include "tests/client/core/context/late_data_path.h"
#include "tests/gateway_sim/fpga_answers.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/child.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor_test {
namespace drain_at_close_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;
using Clock = std::chrono::steady_clock;

// Orders the gateway took, counted as it reads them.
sim::Script CountingScript(std::atomic<int64_t>* received) {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};
    s.responders[zor::vob::VobMsgCashAuctionOrder_v8::kMsgType] =
        sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>(
            [received](const sim::OrderFacts& o) {
                received->fetch_add(1);
                return std::vector<std::string>{sim::OrderStatusAck(o)};
            });
    return s;
}

// The gateway of a case: slow, or not reading at all.
void Pace(ApiRig& rig, Transport transport, bool reading) {
    if (transport == Transport::kTcp) {
        if (!reading) rig.server().set_reading(false);
        rig.server().set_read_pace(1024, 100us);
    } else {
        if (!reading) rig.gateway.rudp()->set_reading(false);
        rig.gateway.rudp()->set_read_pace(1, Scaled(std::chrono::microseconds(2000)));
    }
}

// Sends `count` orders on this thread, or until a refusal other than a full queue or window
// (kConnectionError, counted in `full`: that order was not taken, the next may be); orders that
// answered 0.
int64_t SendOrders(zz::ZORZovuvORI& api, int64_t first_id, int64_t count,
                   std::atomic<int64_t>* accepted, std::atomic<int32_t>* refusal,
                   std::atomic<int64_t>* full = nullptr) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    int64_t zeros = 0;
    for (int64_t id = first_id; id < first_id + count; ++id) {
        const int32_t code = api.ReqCashAuctionOrder(order, id);
        if (code == 0) {
            ++zeros;
            if (accepted != nullptr) accepted->fetch_add(1);
        } else if (code == ZORErrorCode::kConnectionError) {
            if (full != nullptr) full->fetch_add(1);
        } else {
            if (refusal != nullptr) refusal->store(code);
            break;
        }
    }
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return zeros;
}

enum class Ending { kLogout, kReleaseBesideSenders, kStopThenDestroy };

struct Case {
    const char* name;
    Transport transport;
    Ending ending;
};

// The library's heartbeat: its timeout (three intervals) bounds a close's wait, here well
// above what the slow gateway needs.
Settings Heartbeat(std::chrono::milliseconds interval) {
    return {{"log_level", "4"}, {"5_heartbeat_interval_milli", std::to_string(interval.count())}};
}

const Case kCases[] = {
    {"LogoutTcp", Transport::kTcp, Ending::kLogout},
    {"LogoutReliableUdp", Transport::kRudp, Ending::kLogout},
    {"ReleaseTcp", Transport::kTcp, Ending::kReleaseBesideSenders},
    {"ReleaseReliableUdp", Transport::kRudp, Ending::kReleaseBesideSenders},
    {"StopTcp", Transport::kTcp, Ending::kStopThenDestroy},
    {"StopReliableUdp", Transport::kRudp, Ending::kStopThenDestroy},
};

// In a process of its own, as an application that ends right after the call: Init, log in,
// send, end the session, leave at once. What answered 0 is written to stdout.
int SendAndEnd(const Case& c) {
    if (ApiRig::Init() != 0) return 2;
    // As long as the object, which calls it until it is deleted (after Logout too).
    auto* app = new RecordingQuantHandler;
    zz::ZORProperties own;
    auto* api = new zz::ZORZovuvORI(app, &own);
    if (LogIn(*api) != 0) return 3;
    int64_t zeros = 0;
    int32_t ended = -1;
    switch (c.ending) {
        case Ending::kLogout:
            zeros = SendOrders(*api, 1, 3000, nullptr, nullptr);
            ended = api->Logout();
            break;
        case Ending::kStopThenDestroy:
            zeros = SendOrders(*api, 1, 3000, nullptr, nullptr);
            ended = zz::ZORZovuvORI::Stop();
            delete api;  // after Stop the parts go here, and the connection with them
            break;
        case Ending::kReleaseBesideSenders: {
            std::atomic<int64_t> accepted{0};
            std::atomic<int64_t> full{0};
            std::vector<std::atomic<int32_t>> refusals(4);
            std::vector<std::thread> senders;
            for (int t = 0; t < 4; ++t) {
                senders.emplace_back([&, t] {
                    SendOrders(*api, 1 + t * 1000000, 1000000, &accepted, &refusals[t], &full);
                });
            }
            // Release while every thread is still sending: once more went than the sockets hold
            // (TCP), or the window is full (reliable UDP). Where the machine is too slow to get
            // there soon (ThreadSanitizer on two cores sends a few hundred a second), Release
            // anyway: whatever answered 0 must still arrive.
            WaitUntil([&] { return accepted.load() >= 3000 || full.load() > 0; }, Scaled(5s));
            ended = api->Release();
            for (std::thread& s : senders) s.join();
            zeros = accepted.load();
            // A call either answered 0 (and is counted) or was refused as released.
            for (auto& r : refusals) {
                if (r.load() != ZORErrorCode::kIsReleased) {
                    std::printf("refused with %d\n", r.load());
                    return 5;
                }
            }
            break;
        }
    }
    std::printf("ended=%d zeros=%lld\n", ended, static_cast<long long>(zeros));
    std::fflush(stdout);
    return 0;
}

void EveryAcceptedOrderArrives(const Case& c) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), c.transport);
    ASSERT_NE(rig.gateway.port(), 0);
    // The library's heartbeat: its timeout (three intervals) bounds a close's wait, here well
    // above what the slow gateway needs.
    Settings settings = Heartbeat(Scaled(3000ms));
    std::unique_ptr<LateDataPath> late;
    if (c.transport == Transport::kTcp) {
        Pace(rig, c.transport, true);
    } else {
        // The gap lasts far longer than the client takes to leave after the call.
        late = std::make_unique<LateDataPath>(*rig.gateway.rudp(), Scaled(300ms));
        settings.push_back({"locations", late->location()});
        // The window the gap fills: 512 orders unacknowledged at the end.
        settings.push_back({"13_threshold_num", "512"});
    }
    rig.WriteXml(settings);
    // A new process, not a fork: the gateway's threads hold locks a forked child would find
    // taken.
    const int index = static_cast<int>(&c - kCases);
    const ChildResult r = RunSelf("DrainAtCloseChild.SendAndEnd",
                                  {{"ZOR_DRAIN_CASE", std::to_string(index)},
                                   {"ZOR_DRAIN_LIBRARY_DIR", rig.library.dir().path()}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    int ended = -1;
    long long zeros = 0;
    const size_t at = r.out.find("ended=");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "ended=%d zeros=%lld", &ended, &zeros), 2);
    EXPECT_EQ(ended, 0);
    ASSERT_GT(zeros, 0);
    // The client is gone: only what reached the gateway before the call returned arrives.
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    EXPECT_TRUE(WaitUntil([&] { return received.load() == zeros; }, 10s))
        << received.load() << " of " << zeros << " orders that answered 0";
    EXPECT_EQ(log.find("requests not taken by the peer"), std::string::npos);
}

class DrainAtClose : public ::testing::TestWithParam<int> {};

TEST_P(DrainAtClose, EveryOrderThatAnsweredZeroReachesTheSlowGateway) {
    EveryAcceptedOrderArrives(kCases[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Endings, DrainAtClose, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kCases[info.param].name);
                         });

// The application's side of a case, in the process DrainAtClose starts; it leaves without
// tidying up, as a program that ends right after the call.
TEST(DrainAtCloseChild, SendAndEnd) {
    ZOR_CHILD_ONLY();
    const char* index = std::getenv("ZOR_DRAIN_CASE");
    const char* dir = std::getenv("ZOR_DRAIN_LIBRARY_DIR");
    ASSERT_TRUE(index != nullptr && dir != nullptr);
    zor::zovuv_ori::Context::SetLibraryDir(dir);
    const int rc = SendAndEnd(kCases[std::atoi(index)]);
    std::fflush(stdout);
    _exit(rc);
}

// A gateway that reads nothing any more: Logout waits the heartbeat timeout, no longer, and
// the warning names how many requests did not go.
void LogoutGivesUpAtTheBound(Transport transport) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), transport);
    const std::chrono::milliseconds interval = Scaled(200ms);
    Settings settings = Heartbeat(interval);
    // KiB: the kernel's buffer fills soon and the rest stays queued, where it is counted.
    settings.push_back({"1_socket_send_buffer_size", "64"});
    ASSERT_TRUE(rig.Start(settings));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    Pace(rig, transport, false);
    const int64_t zeros = SendOrders(api, 1, 3000, nullptr, nullptr);
    ASSERT_GT(zeros, 0);

    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(api.Logout(), 0);
    const auto waited = Clock::now() - begun;
    const std::chrono::milliseconds bound = 3 * interval;
    // The bound counts from the gateway's last sign of life, which a live gateway gives at
    // least every heartbeat interval.
    EXPECT_GE(waited, bound - interval);
    EXPECT_LT(waited, bound + Scaled(5s));

    const std::string log = ReadLogFile(rig.library.dir(), "common");
    const std::string what =
        " requests not taken by the peer within " + std::to_string(bound.count()) + " ms";
    const size_t at = log.find(what);
    ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const size_t start = log.rfind("Close: ", at);
    ASSERT_NE(start, std::string::npos);
    const int64_t left = std::atoll(log.c_str() + start + 7);
    EXPECT_GE(left, 1);
    EXPECT_LE(left, zeros);
    if (transport == Transport::kTcp) rig.server().set_reading(true);
    else rig.gateway.rudp()->set_reading(true);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class DrainBound : public ::testing::TestWithParam<Transport> {};

TEST_P(DrainBound, LogoutBeforeAGatewayThatStoppedReadingReturnsAtTheBoundWithTheCount) {
    InOwnProcess([] { LogoutGivesUpAtTheBound(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, DrainBound,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

// The count in the close's warning, "Close: N requests not taken by the peer ..."; -1 when
// the log has none.
int64_t WarnedCount(const std::string& log, std::string* line = nullptr) {
    const size_t at = log.find(" requests not taken by the peer");
    if (at == std::string::npos) return -1;
    const size_t start = log.rfind("Close: ", at);
    if (start == std::string::npos) return -1;
    if (line != nullptr) *line = log.substr(start, log.find('\n', at) - start);
    return std::atoll(log.c_str() + start + 7);
}

// A reliable-UDP path to the gateway that can freeze: while frozen nothing passes either way,
// as from a gateway host that stopped (its heartbeats and acknowledgements stop too). It
// counts the client's data frames that passed.
class FreezablePath {
public:
    explicit FreezablePath(const sim::RudpGatewayServer& server)
        : data_(server.data_port()), control_(server.port()) {
        const uint16_t data_port = htons(data_.port());
        control_.SetRule([this, data_port](LossyUdpRelay::Direction d, std::string& bytes) {
            if (d == LossyUdpRelay::Direction::kToClient && bytes.size() == 32 &&
                rudp::GetU32(bytes, 0) == rudp::kSyncAck) {
                std::memcpy(&bytes[28], &data_port, 2);
            }
            return Pass(d, bytes);
        });
        data_.SetRule([this](LossyUdpRelay::Direction d, std::string& bytes) { return Pass(d, bytes); });
    }
    std::string location() const { return "127.0.0.1:" + std::to_string(control_.port()); }
    uint16_t port() const { return control_.port(); }
    void Freeze(bool on) { frozen_.store(on); }
    // Data frames of the client that passed to the gateway.
    uint64_t passed() const { return passed_.load(); }

private:
    // On the relays' threads.
    LossyUdpRelay::Action Pass(LossyUdpRelay::Direction d, const std::string& bytes) {
        if (frozen_.load()) return LossyUdpRelay::Action::kDrop;
        rudp::DataFrameView frame;
        if (d == LossyUdpRelay::Direction::kToTarget && rudp::ParseDataFrame(bytes, &frame) &&
            frame.frame_type == rudp::kDataType) {
            passed_.fetch_add(1);
        }
        return LossyUdpRelay::Action::kPass;
    }

    std::atomic<bool> frozen_{false};
    std::atomic<uint64_t> passed_{0};
    LossyUdpRelay data_;
    LossyUdpRelay control_;
};

// A gateway that stops dead after the login (reads nothing, answers nothing, sends no
// heartbeat; over TCP it falls silent once the orders are sent), as a stopped process or a
// crashed host: the orders sent then are accepted, and Logout gives them up once the gateway
// was silent for the heartbeat timeout, whichever of the drain's deadline and the engine's
// heartbeat timeout comes first, and the warning gives their count. Over TCP the count is of
// the orders the gateway's system did not acknowledge: once the gateway runs again it has
// exactly the others, what the system's buffers held. Over reliable UDP the count is of frames
// not acknowledged, which the warning says the gateway may have executed.
void AFrozenGatewayIsToldOfWhatItDidNotTake(Transport transport) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), transport);
    const std::chrono::milliseconds interval = Scaled(200ms);
    Settings settings = Heartbeat(interval);
    settings.push_back({"1_socket_send_buffer_size", "64"});
    std::unique_ptr<FreezablePath> path;
    if (transport == Transport::kRudp) {
        path = std::make_unique<FreezablePath>(*rig.gateway.rudp());
        settings.push_back({"locations", path->location()});
        settings.push_back({"13_threshold_num", "512"});
    }
    ASSERT_TRUE(rig.Start(settings));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    uint64_t login_frames = 0;
    if (transport == Transport::kTcp) {
        rig.server().set_reading(false);
    } else {
        login_frames = path->passed();
        path->Freeze(true);
    }
    const int64_t zeros = SendOrders(api, 1, 3000, nullptr, nullptr);
    ASSERT_GT(zeros, 0);
    // Silent only now: on a machine slow enough that the sends outlast the heartbeat timeout,
    // the silence would end the connection while the gateway's system still takes the orders,
    // when what is counted may include some it has.
    if (transport == Transport::kTcp) rig.server().set_heartbeat_interval(0ms);

    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_LT(Clock::now() - begun, 3 * interval + Scaled(5s));
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    std::string line;
    const int64_t left = WarnedCount(log, &line);
    ASSERT_GT(left, 0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    if (transport == Transport::kTcp) {
        // The orders the gateway's system did not take, written or not, and the connection's
        // reset dropped them: once the gateway reads again it has exactly the others. No
        // message of the session follows the orders, so none is counted with them. (The
        // simulator reads a connection that was reset even while it reads nothing else.)
        EXPECT_LE(left, zeros) << line;
        rig.server().set_reading(true);
        EXPECT_TRUE(WaitUntil([&] { return rig.gateway.sim.open_connections() == 0; }, 10s));
        EXPECT_EQ(received.load(), zeros - left) << zeros << " answered 0; " << line;
        EXPECT_EQ(api.Release(), 0);
        EXPECT_EQ(received.load(), zeros - left) << line;
    } else {
        EXPECT_EQ(received.load(), 0);
        EXPECT_NE(line.find("the gateway may have executed some of them"), std::string::npos)
            << line;
        // Nothing passed the frozen path: every order is a frame not acknowledged. The engine
        // counts the frames after the last one acknowledged in order: a login frame whose
        // acknowledgement it had not taken in order when the path froze is counted too.
        EXPECT_GE(left, zeros) << line;
        EXPECT_LE(left, zeros + static_cast<int64_t>(login_frames)) << line;
        path->Freeze(false);
        EXPECT_EQ(api.Release(), 0);
    }
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class FrozenGateway : public ::testing::TestWithParam<Transport> {};

TEST_P(FrozenGateway, LogoutWarnsOfTheRequestsItDidNotTakeWithTheirCount) {
    InOwnProcess([] { AFrozenGatewayIsToldOfWhatItDidNotTake(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, FrozenGateway,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

namespace two_channels {

// The gateway hands over the FPGA tables (A0001 behind the FPGA peer at `fpga_port`) and
// counts the orders it reads; C001's second cash account, B0001, is not in the tables, so its
// orders go to the gateway.
sim::Script FpgaGatewayScript(std::atomic<int64_t>* received, uint16_t fpga_port) {
    sim::Script s = CountingScript(received);
    s.customer.fund_accounts = {{"F001", "B01", {{"A0001", 101, 1, 1}, {"B0001", 101, 1, 1}}}};
    AddFpgaTables(s, fpga_port);
    return s;
}

// Up to `count` orders of `account` from this thread, until the first that does not answer 0;
// how many answered 0.
int64_t SendOrdersOf(zz::ZORZovuvORI& api, const char* account, int64_t first_id, int64_t count) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    order->SetAccountId(account);
    int64_t zeros = 0;
    for (int64_t id = first_id; id < first_id + count; ++id) {
        if (api.ReqCashAuctionOrder(order, id) != 0) break;
        ++zeros;
    }
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return zeros;
}

size_t CallsNamed(const RecordingQuantHandler& app, const std::string& name) {
    size_t n = 0;
    for (const HandlerCall& c : app.Calls()) n += c.name == name;
    return n;
}

// C001 logged in with the FPGA channel over TCP: the FPGA peer (recording, answering nothing)
// on 127.0.0.1 behind a path that can freeze, `gateway_beat` and `fpga_beat` the two
// heartbeats (each channel's timeout is three of its own).
class TwoChannels {
public:
    TwoChannels(std::chrono::milliseconds gateway_beat, std::chrono::milliseconds fpga_beat)
        : peer_(SimulatorEngineProperty("127.0.0.1")),
          path_(peer_),
          rig_(FpgaGatewayScript(&received_, path_.port())) {
        peer_.set_record_mode(true);
        // Late, as a loaded peer may be: the first order comes before the peer took the
        // connection, and is acknowledged only once it did (see OrdersToAStoppedFpgaPeer).
        peer_.set_accept_delay(Scaled(std::chrono::milliseconds(100)));
        peer_.SetGateway(&fpga_sim_);
        Settings settings =
            Overlay(Heartbeat(gateway_beat),
                    Overlay(FpgaObjectSettings(),
                            {{"1_fpga_heartbeat_milli", std::to_string(fpga_beat.count())},
                             {"1_socket_send_buffer_size", "64"}}));
        started_ = rig_.Start(settings);
    }
    ~TwoChannels() { peer_.SetGateway(nullptr); }

    // Init answered 0 and C001 logged in with the FPGA channel.
    ::testing::AssertionResult LogIn() {
        if (!started_) return started_;
        api_ = std::make_unique<zz::ZORZovuvORI>(&app_, &own_);
        const int32_t code = zor_test::LogIn(*api_, {"B01", 1});
        if (code != 0) return ::testing::AssertionFailure() << "Login gave " << code;
        return ::testing::AssertionSuccess();
    }
    // The FPGA peer stops taking frames (they go unacknowledged; its heartbeats go on), then up
    // to `n` orders in all go on the FPGA channel; how many answered 0. The first goes while the
    // peer still reads, and the peer stops once it had that one: a peer that had not yet taken
    // the connection would acknowledge every frame it kept meanwhile at once, as it takes it,
    // and leave nothing unacknowledged.
    int64_t OrdersToAStoppedFpgaPeer(int64_t n) {
        if (SendOrdersOf(*api_, "A0001", 1, 1) != 1) return 0;
        if (!WaitUntil([&] { return OrdersAtTheFpgaPeer() == 1; }, 10s)) return 0;
        peer_.set_reading(false);
        return 1 + SendOrdersOf(*api_, "A0001", 2, n - 1);
    }
    // The gateway stops reading (its heartbeats go on), then up to `n` orders to it fill the
    // sockets; how many answered 0.
    int64_t OrdersToAGatewayNotReading(int64_t n) {
        rig_.server().set_reading(false);
        return SendOrdersOf(*api_, "B0001", 1000000, n);
    }
    void EveryoneTakesAgain() {
        path_.Freeze(false);
        peer_.set_reading(true);
        rig_.server().set_reading(true);
    }
    std::string Log() const { return ReadLogFile(rig_.library.dir(), "common"); }
    size_t OrdersAtTheFpgaPeer() const {
        size_t n = 0;
        for (const sim::Received& r : fpga_sim_.received())
            n += r.msg_type == sim::kFpgaNewOrderType;
        return n;
    }

    zz::ZORZovuvORI& api() { return *api_; }
    RecordingQuantHandler& app() { return app_; }
    ApiRig& rig() { return rig_; }
    FreezablePath& path() { return path_; }

private:
    std::atomic<int64_t> received_{0};
    sim::GatewaySimulator fpga_sim_;
    sim::RudpGatewayServer peer_;
    FreezablePath path_;
    ApiRig rig_;
    ::testing::AssertionResult started_{false};
    RecordingQuantHandler app_;
    zz::ZORProperties own_;
    std::unique_ptr<zz::ZORZovuvORI> api_;
};

// Each "Close: ..." warning of the log.
std::vector<std::string> Warnings(const std::string& log) {
    std::vector<std::string> out;
    for (size_t at = log.find(" requests not taken by the peer"); at != std::string::npos;
         at = log.find(" requests not taken by the peer", at + 1)) {
        const size_t start = log.rfind("Close: ", at);
        if (start != std::string::npos) out.push_back(log.substr(start, log.find('\n', at) - start));
    }
    return out;
}

// The time of day (seconds) of the first line of `log` that holds `what`; -1 when none does.
double LoggedSecond(const std::string& log, const std::string& what) {
    const size_t at = log.find(what);
    if (at == std::string::npos) return -1;
    const size_t line = log.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    // "YYYY-MM-DD HH:MM:SS.mmm ..."
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(log.c_str() + start + 11, "%d:%d:%lf", &h, &m, &sec) != 3) return -1;
    return h * 3600.0 + m * 60.0 + sec;
}

enum class Drop { kGateway, kFpga };

struct DropCase {
    const char* name;
    Drop drop;
};

const DropCase kDrops[] = {{"GatewayDrops", Drop::kGateway}, {"FpgaChannelDrops", Drop::kFpga}};

// One channel drops while the other's peer has stopped taking data with requests on the way
// (and still sends its heartbeat): the session closes the other channel at once, warning of
// what it gives up, and recovers, so OnRecovering comes as soon as the drop is seen, not a
// heartbeat timeout of the other channel later. The gateway drops its connection; the FPGA
// channel's path freezes and its heartbeat timeout ends it.
void TheOtherChannelClosesAtOnce(Drop drop) {
    const std::chrono::milliseconds beat = Scaled(2000ms);
    TwoChannels two(beat, drop == Drop::kFpga ? Scaled(400ms) : beat);
    ASSERT_TRUE(two.LogIn());
    // The other channel's close, were it to wait, would wait this long.
    const std::chrono::milliseconds other_bound = 3 * beat;
    if (drop == Drop::kGateway) {
        ASSERT_EQ(two.OrdersToAStoppedFpgaPeer(5), 5);
    } else {
        ASSERT_GT(two.OrdersToAGatewayNotReading(3000), 0);
    }
    const std::string before = two.Log();

    const Clock::time_point dropped = Clock::now();
    if (drop == Drop::kGateway) {
        two.rig().server().DropConnections();
    } else {
        two.path().Freeze(true);
    }
    ASSERT_TRUE(WaitUntil([&] { return CallsNamed(two.app(), "OnRecovering") == 1; }, 30s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped);
    const std::string log = two.Log().substr(before.size());
    if (drop == Drop::kGateway) {
        EXPECT_LT(took.count(), other_bound.count() / 2) << " ms";
    } else {
        // The FPGA channel's heartbeat timeout is the engine's: measured from the session
        // seeing that channel's end.
        const double gone = LoggedSecond(log, "OnEvent|Connection EventType: 5|what: Disconnected");
        const double recovering = LoggedSecond(log, "Call OnRecovering");
        ASSERT_GE(gone, 0) << log;
        ASSERT_GE(recovering, gone) << log;
        EXPECT_LT(recovering - gone, 0.5 * other_bound.count() / 1000.0)
            << (recovering - gone) << " s";
    }
    const std::vector<std::string> warnings = Warnings(log);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("at a close that does not wait"), std::string::npos)
        << warnings[0];
    if (drop == Drop::kGateway) {
        const int64_t left = std::atoll(warnings[0].c_str() + 7);
        EXPECT_GE(left, 1) << warnings[0];
        EXPECT_LE(left, 5) << warnings[0];
        EXPECT_NE(warnings[0].find("the gateway may have executed some of them"),
                  std::string::npos);
    }

    // The session comes back once both peers take data again.
    two.EveryoneTakesAgain();
    EXPECT_TRUE(WaitUntil([&] { return CallsNamed(two.app(), "OnLogin") == 2; }, 30s))
        << ::testing::PrintToString(two.app().Calls().size());
    EXPECT_EQ(two.api().Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class OneChannelDrops : public ::testing::TestWithParam<int> {};

TEST_P(OneChannelDrops, TheOtherClosesAtOnceAndTheRecoveryStartsAtOnce) {
    InOwnProcess([] { TheOtherChannelClosesAtOnce(kDrops[GetParam()].drop); });
}

INSTANTIATE_TEST_SUITE_P(Channels, OneChannelDrops, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kDrops[info.param].name);
                         });

// Both channels' peers stopped taking data, each with requests on the way, and still send
// their heartbeats: Logout waits for both side by side, one heartbeat timeout and not the two
// one after the other, and warns of what each channel gives up.
void LogoutWaitsForBothChannelsSideBySide() {
    const std::chrono::milliseconds beat = Scaled(1000ms);
    TwoChannels two(beat, beat);
    ASSERT_TRUE(two.LogIn());
    ASSERT_EQ(two.OrdersToAStoppedFpgaPeer(5), 5);
    ASSERT_GT(two.OrdersToAGatewayNotReading(3000), 0);

    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(two.api().Logout(), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    const std::chrono::milliseconds bound = 3 * beat;
    // Each bound counts from its peer's last heartbeat, at most an interval before the call.
    EXPECT_GE(waited.count(), (bound - beat).count()) << " ms";
    EXPECT_LT(waited.count(), (bound + bound / 2).count()) << " ms";
    const std::vector<std::string> warnings = Warnings(two.Log());
    EXPECT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
    for (const std::string& w : warnings) {
        EXPECT_NE(w.find(" within " + std::to_string(bound.count()) + " ms"), std::string::npos)
            << w;
    }
    two.EveryoneTakesAgain();
    EXPECT_EQ(two.api().Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(TwoChannelLogout, BothFrozenPathsHoldLogoutForOneBoundNotTheirSum) {
    InOwnProcess([] { LogoutWaitsForBothChannelsSideBySide(); });
}

}  // namespace two_channels

namespace login_after_logout {

// Once armed, logs out from the callback of the next answer to an order, on the library's
// receiving thread.
class LoggingOutHandler : public zz::ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t) override {
        if (!armed.load() || logging_out.exchange(true)) return;
        logout_code.store(api.load()->Logout());
        logged_out.store(true);
    }

    std::atomic<zz::ZORZovuvORI*> api{nullptr};
    std::atomic<bool> armed{false};
    std::atomic<bool> logging_out{false};
    std::atomic<int32_t> logout_code{1};
    std::atomic<bool> logged_out{false};
};

// A Logout inside an answer callback answers 0 and leaves its wait to the connection's event
// thread, while the slow gateway still takes the orders. A Login then waits for that close and
// connects: it answers 0, with no refused connect (-7) and no try lost, and every order that
// answered 0 reached the gateway.
void ALoginAfterALogoutFromACallbackFollowsItsClose(Transport transport) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), transport);
    // Three tries: a refused connect would use them up long before the drain ends. KiB: what
    // the system does not hold stays queued in the library, where the close waits for it.
    Settings settings = Overlay(Heartbeat(Scaled(3000ms)),
                                {{"1_max_try_times", "3"}, {"1_socket_send_buffer_size", "64"}});
    ASSERT_TRUE(rig.Start(settings));
    LoggingOutHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    app.api.store(&api);
    ASSERT_EQ(LogIn(api), 0);
    const bool tcp = transport == Transport::kTcp;
    auto reading = [&](bool on) {
        if (tcp) rig.server().set_reading(on);
        else rig.gateway.rudp()->set_reading(on);
    };
    // The gateway reads nothing while the orders go (however slowly the machine sends them),
    // then slowly, about a second for them all: the answer that logs out comes while most of
    // them are still to be taken.
    reading(false);
    std::atomic<int32_t> refusal{0};
    const int64_t zeros = SendOrders(api, 1, tcp ? 3000 : 500, nullptr, &refusal);
    ASSERT_GT(zeros, 0);
    app.armed.store(true);
    if (tcp) {
        rig.server().set_read_pace(4096, Scaled(std::chrono::microseconds(4000)));
    } else {
        rig.gateway.rudp()->set_read_pace(1, Scaled(std::chrono::microseconds(2000)));
    }
    reading(true);
    ASSERT_TRUE(WaitUntil([&] { return app.logged_out.load(); }, 10s));
    EXPECT_EQ(app.logout_code.load(), 0);
    const int64_t at_logout = received.load();
    EXPECT_LT(at_logout, zeros) << "the gateway was not slow enough to show the wait";

    const std::string before = ReadLogFile(rig.library.dir(), "common");
    EXPECT_EQ(LogIn(api), 0);
    EXPECT_TRUE(WaitUntil([&] { return received.load() == zeros; }, 10s))
        << received.load() << " of " << zeros << " orders that answered 0";
    const std::string log = ReadLogFile(rig.library.dir(), "common").substr(before.size());
    EXPECT_EQ(log.find("Wait for Disconnected"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("requests not taken by the peer"), std::string::npos);
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class LoginAfterCallbackLogout : public ::testing::TestWithParam<Transport> {};

TEST_P(LoginAfterCallbackLogout, WaitsForThatCloseThenConnects) {
    InOwnProcess([] { ALoginAfterALogoutFromACallbackFollowsItsClose(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginAfterCallbackLogout,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace login_after_logout

namespace release_race {

// Releases the object from the callback of the `at`-th answer to an order, on the library's
// receiving thread; counts the answers.
class ReleasingHandler : public zz::ZORQuantHandler {
public:
    explicit ReleasingHandler(int64_t at) : at_(at) {}
    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t) override {
        if (answered.fetch_add(1) + 1 != at_) return;
        release_code.store(api.load()->Release());
        released.store(true);
    }

    std::atomic<zz::ZORZovuvORI*> api{nullptr};
    std::atomic<int64_t> answered{0};
    std::atomic<int32_t> release_code{1};
    std::atomic<bool> released{false};

private:
    const int64_t at_;
};

// Release from a callback logs out at once, without waiting out the calls in flight. One call
// is held inside the library (past the object's gate, before the session) until that Release
// returned, while four threads keep sending, at most 64 orders unanswered: every call answers
// 0, and the gateway has it, or kIsReleased.
void CallsThatLoseTheRaceAnswerReleased(Transport transport) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), transport);
    // Debug: the held call waits at its "Message from client: " line.
    ASSERT_TRUE(rig.Start(Heartbeat(Scaled(3000ms))));
    ReleasingHandler app(200);
    zz::ZORProperties own;
    // Deleted once the gateway had every order: a callback's Release leaves the close to the
    // connection's event thread.
    auto* api = new zz::ZORZovuvORI(&app, &own);
    app.api.store(api);
    ASSERT_EQ(LogIn(*api), 0);

    HoldingSink sink("Message from client: ");
    std::atomic<int32_t> held_code{1};
    std::thread held([&] {
        zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
        sink.Arm();
        held_code.store(api->ReqCashAuctionOrder(order, 1));
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    });
    ASSERT_TRUE(sink.WaitHeld(10s));

    constexpr int64_t kWindow = 64;
    std::atomic<int64_t> zeros{0};
    std::vector<std::atomic<int32_t>> last(4);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
            for (int64_t id = 1000000 * (t + 1);; ++id) {
                while (zeros.load() - app.answered.load() >= kWindow && !app.released.load()) {
                    std::this_thread::yield();
                }
                const int32_t code = api->ReqCashAuctionOrder(order, id);
                if (code != 0) {
                    last[t].store(code);
                    break;
                }
                zeros.fetch_add(1);
            }
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return app.released.load(); }, 10s));
    sink.Open();
    held.join();
    for (std::thread& s : senders) s.join();

    EXPECT_EQ(app.release_code.load(), 0);
    for (auto& code : last) EXPECT_EQ(code.load(), ZORErrorCode::kIsReleased);
    EXPECT_TRUE(held_code.load() == 0 || held_code.load() == ZORErrorCode::kIsReleased)
        << held_code.load();
    const int64_t accepted = zeros.load() + (held_code.load() == 0 ? 1 : 0);
    EXPECT_TRUE(WaitUntil([&] { return received.load() == accepted; }, 10s))
        << received.load() << " of " << accepted << " orders that answered 0";
    delete api;
    EXPECT_EQ(received.load(), accepted);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class ReleaseRace : public ::testing::TestWithParam<Transport> {};

TEST_P(ReleaseRace, ACallThatLosesTheRaceToAReleaseFromACallbackAnswersReleased) {
    InOwnProcess([] { CallsThatLoseTheRaceAnswerReleased(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, ReleaseRace,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace release_race

namespace lingering_close {

// The answers only have to be read.
class QuietHandler : public zz::ZORQuantHandler {};

enum class Closing { kRelease, kLogout };

// Four threads send orders and a fifth ends the session 20 ms in, against a gateway that reads
// slower than the library writes and answers each order as it reads it, twenty times in a row.
// The gateway's system has taken every byte long before the gateway reads it. Each close leaves
// the gateway every order whose call answered 0, and its reads of the connection end in the end
// of the stream, never in a reset: a reset makes the gateway's system drop what the gateway has
// not read yet, and nobody is told.
void EachCloseLeavesTheGatewayEverythingItTook(Closing closing) {
    std::atomic<int64_t> received{0};
    ApiRig rig(CountingScript(&received), Transport::kTcp);
    // KiB: the system's buffer keeps what the gateway has left to read after a close small.
    ASSERT_TRUE(
        rig.Start(Overlay(Heartbeat(Scaled(3000ms)), {{"1_socket_send_buffer_size", "256"}})));
    // Its system takes far more than the gateway has read: a close finds every byte
    // acknowledged while the gateway still has hundreds of orders to read and answer.
    rig.server().set_read_pace(1024, 100us);
    rig.server().set_receive_buffer(4 << 20);
    QuietHandler app;
    zz::ZORProperties own;
    std::unique_ptr<zz::ZORZovuvORI> api;
    constexpr int kRuns = 20;
    constexpr int64_t kAhead = 500;
    int behind_at_close = 0;  // runs where the gateway had orders still to read at the close
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (api == nullptr) api = std::make_unique<zz::ZORZovuvORI>(&app, &own);
        ASSERT_EQ(LogIn(*api), 0);
        const int64_t before = received.load();
        std::atomic<int64_t> accepted{0};
        std::vector<std::atomic<int32_t>> refusals(4);
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&, t] {
                zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
                // At most kAhead orders ahead of the gateway: what it has left to read after a
                // close (and the test's time) stays bounded.
                for (int64_t id = (int64_t{run} * 4 + t + 1) * 100000000;; ++id) {
                    while (accepted.load() - (received.load() - before) >= kAhead) {
                        std::this_thread::yield();
                    }
                    const int32_t code = api->ReqCashAuctionOrder(order, id);
                    if (code == 0) {
                        accepted.fetch_add(1);
                    } else if (code != ZORErrorCode::kConnectionError) {
                        refusals[t].store(code);
                        break;
                    }
                }
                zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            });
        }
        std::this_thread::sleep_for(20ms);  // the moment of the close, not a wait for anything
        if (received.load() - before < accepted.load()) ++behind_at_close;
        const int32_t code = closing == Closing::kRelease ? api->Release() : api->Logout();
        for (std::thread& s : senders) s.join();
        EXPECT_EQ(code, 0);
        // The gateway reads what it is left, then the connection's end.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const sim::TcpGatewayServer::ReadEnds e = rig.server().read_ends();
                return e.end_of_stream + e.reset + e.other == static_cast<uint64_t>(run) + 1;
            },
            10s));
        EXPECT_EQ(received.load() - before, accepted.load()) << "orders that answered 0";
        const sim::TcpGatewayServer::ReadEnds e = rig.server().read_ends();
        EXPECT_EQ(e.reset, 0u);
        EXPECT_EQ(e.end_of_stream, static_cast<uint64_t>(run) + 1);
        if (closing == Closing::kRelease) api.reset();
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(behind_at_close, 0) << "the gateway was never behind at a close";
    // No close gave up on the gateway.
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    EXPECT_EQ(log.find("may not have read"), std::string::npos);
    EXPECT_EQ(log.find("requests not taken by the peer"), std::string::npos);
    if (api != nullptr) EXPECT_EQ(api->Release(), 0);
    api.reset();
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class LingeringClose : public ::testing::TestWithParam<Closing> {};

TEST_P(LingeringClose, EachCloseLeavesASlowGatewayEveryOrderAndEndsWithoutAReset) {
    InOwnProcess([] { EachCloseLeavesTheGatewayEverythingItTook(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Closes, LingeringClose,
                         ::testing::Values(Closing::kRelease, Closing::kLogout),
                         [](const ::testing::TestParamInfo<Closing>& info) {
                             return std::string(info.param == Closing::kRelease ? "Release"
                                                                                : "Logout");
                         });

}  // namespace lingering_close

}  // namespace drain_at_close_concurrency_test
}  // namespace zor_test
