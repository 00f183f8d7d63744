// The recovery strategies against the gateway simulator: the strategy each version gets, the
// reconnect series over the locations, the token recovery and the sync, the gateway's logouts,
// and the 1.5.0 FPGA channel.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/strategies/recovering_strategy.h"
#include "client/session/strategies/recovering_strategy_factory.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/recovery_rig.h"

namespace zor::zovuv_ori {
namespace recovering_strategy_test {

using zor_test::CaptureLogSink;
using zor_test::RecoveryRig;
using namespace zor_test::gateway_sim;
using Strategy = SessionRecoveringState::RecoveringStrategy;

// Takes sessions from a dropped connection to the end of their recovery. Route stores the strategy
// in the state and Drop ends the connection; the strategy then connects to a location, sends the
// token recovery (35), for 1.5.0 also the configuration and FPGA steps, and finally the sync (5).
// WaitEnd returns when the state has either recovered or given up with a code, and only then are
// the messages and connect ports compared. Scripts, limits and faults are set before Drop, because
// the recovery starts there.
bool Logged(const CaptureLogSink& log, const std::string& text) {
    return log.All().find(text) != std::string::npos;
}

// The strategy of the rig's version, routed.
Strategy* Route(RecoveryRig& rig) {
    Strategy* strategy = rig.state.strategy_factory->CreatStrategy(rig.context.session_version);
    // The tests that drop the connection store the route first, so that a strategy is in place
    // when the events arrive.
    rig.state.route.store(strategy);
    return strategy;
}

// 1.0.0 and 1.1.0 share a class but not an object, and so do 1.2.0 and 1.3.0. "None" in the test's
// name means no recovery, not a null pointer: an unknown version gets the very object of 1.0.0,
// whose DoStrategy gives up at once.
TEST(RecoveringStrategyFactoryTest, EachVersionGetsItsStrategyAndUnknownOnesNone) {
    RecoveringStrategyFactory factory;
    CaptureLogSink log;
    Strategy* v100 = factory.CreatStrategy("1.0.0");
    Strategy* v110 = factory.CreatStrategy("1.1.0");
    EXPECT_NE(dynamic_cast<RecoveringStrategyImpl_V100*>(v100), nullptr);
    EXPECT_NE(dynamic_cast<RecoveringStrategyImpl_V100*>(v110), nullptr);
    EXPECT_NE(v100, v110);
    EXPECT_NE(dynamic_cast<RecoveringStrategyImpl_V120*>(factory.CreatStrategy("1.2.0")), nullptr);
    EXPECT_NE(dynamic_cast<RecoveringStrategyImpl_V120*>(factory.CreatStrategy("1.3.0")), nullptr);
    EXPECT_NE(factory.CreatStrategy("1.2.0"), factory.CreatStrategy("1.3.0"));
    EXPECT_NE(dynamic_cast<RecoveringStrategyImpl_V150*>(factory.CreatStrategy("1.5.0")), nullptr);
    // The text is matched exactly as the log line spells it. With another spelling this negative
    // check would pass whatever had been logged.
    EXPECT_FALSE(Logged(log, "Unkonw"));
    for (const char* unknown : {"1.4.0", "1.6.0", ""}) {
        EXPECT_EQ(factory.CreatStrategy(unknown), v100) << unknown;
        EXPECT_TRUE(Logged(log, std::string("Unkonw Session Version :") + unknown));
    }
    // Sessions without recovery are given up at once.
    RecoveryRig rig("1.1.0");
    EXPECT_EQ(v100->DoStrategy(&rig.state), ZORErrorCode::kFailure);
    EXPECT_TRUE(Logged(log, "Not support recovery."));
}

TEST(RecoveringStrategyTest, TheTokenAndTheSyncOfEveryPartitionBringTheSessionBack) {
    struct Row {
        const char* version;
        // The last index of each partition. The map sorts by partition, so {2, 57}, {1, 100} is
        // read as 1 and then 2, and the sync's records must come in that order.
        std::map<uint32_t, uint32_t> partitions;
        std::vector<uint32_t> sent;
    };
    // Without partitions the sync still goes out, with no records in it.
    const Row rows[] = {
        {"1.2.0", {}, {35, 5}},
        {"1.3.0", {{2, 57}, {1, 100}}, {35, 5}},
        // The FPGA channel was down before the drop: no FPGA step.
        {"1.5.0", {{1, 100}, {2, 57}, {255, 0xFFFFFFFFu}}, {35, 8000025, 40, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        Script script = zor_test::LoginRig::DefaultScript();
        // A binary token: it must travel whole.
        script.token_msg = std::string("T0K\0EN\xff", 7);
        // The signature starts with a zero byte: cut at its first NUL, nothing would be left of
        // it.
        script.signature = std::string("\0sig", 4);
        CaptureLogSink log;
        RecoveryRig rig(row.version, script);
        rig.dispatch.partition_last_index = row.partitions;
        Route(rig);
        rig.Drop();
        // An assert, because the checks below read frames and results that are there only once the
        // recovery has ended.
        ASSERT_TRUE(rig.state.WaitEnd());
        EXPECT_TRUE(rig.state.recovered());
        EXPECT_EQ(rig.SentAfterDrop(), row.sent);
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
        // A single entry: the first attempt, at the first location, was enough.
        EXPECT_EQ(rig.ConnectPorts(), std::vector<uint16_t>{9000});

        // The sync is the last step of a recovery, so the last frame received is the one to read.
        const std::string sync_frame = rig.gateway.received().back().bytes;
        vob::VobMsgSync sync(sync_frame.data(), sync_frame.size());
        ASSERT_EQ(sync.GetNoPartitionArrayCount(), row.partitions.size());
        uint32_t i = 0;
        for (const auto& [partition, index] : row.partitions) {
            EXPECT_EQ(sync.GetPartition(i), partition);
            EXPECT_EQ(static_cast<uint32_t>(sync.GetIndex(i)), index);
            ++i;
        }
        // Looks for the part before the zero byte, which would show up even if the log had cut the
        // token there.
        EXPECT_FALSE(Logged(log, "T0K")) << "the token reached the log";
        if (std::string(row.version) == "1.5.0") {
            // The logged value is not the gateway's switch alone. The context holds is_fpga_mode
            // as true here, yet the line says false because the channel was down before the drop.
            EXPECT_TRUE(Logged(log, "Recoverying is_fpga_mode : false"));
            EXPECT_EQ(rig.context.fpga_connected.load(), 0);
            EXPECT_TRUE(rig.context.is_fpga_mode.load());
        }
    }
}

// With two locations the attempts alternate: the first, third and fifth go to 9000, the second and
// fourth to 9001. After the fifth the limit is reached and the session is given up.
TEST(RecoveringStrategyTest, AttemptsRotateOverTheLocationsUntilTheLimit) {
    CaptureLogSink log;
    RecoveryRig rig("1.2.0");
    Route(rig);
    // Set before the drop, so that the first attempt already fails.
    rig.gateway.set_accepting(false);
    const auto start = std::chrono::steady_clock::now();
    rig.Drop();
    ASSERT_TRUE(rig.state.WaitEnd());
    EXPECT_EQ(rig.state.gave_up(), ZORErrorCode::kConnectionError);
    EXPECT_EQ(rig.ConnectPorts(), (std::vector<uint16_t>{9000, 9001, 9000, 9001, 9000}));
    EXPECT_TRUE(Logged(log, "Over maximum connection : 5"));
    // Four pauses of 20 ms after the attempts that failed, and one before the give-up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5 * 20));
}

TEST(RecoveringStrategyTest, ALogoutOfStatusOneStartsTheNextAttemptWithoutRestartingTheCount) {
    RecoveryRig rig("1.2.0");
    // Hits the first token recovery only; the second is answered normally, as the two 35 followed
    // by a single sync below show.
    rig.gateway.script().faults.push_back(Fault::Logout(35, 1, 1));
    Route(rig);
    rig.Drop();
    ASSERT_TRUE(rig.state.WaitEnd());
    EXPECT_TRUE(rig.state.recovered());
    // The second attempt goes to the second location.
    EXPECT_EQ(rig.ConnectPorts(), (std::vector<uint16_t>{9000, 9001}));
    EXPECT_EQ(rig.SentAfterDrop(), (std::vector<uint32_t>{35, 35, 5}));
}

TEST(RecoveringStrategyTest, ALogoutOfAnotherStatusGivesTheSessionUp) {
    CaptureLogSink log;
    RecoveryRig rig("1.5.0");
    // Status 1 would lead to a new attempt. Status 2 ends the recovery with kFailure, not with the
    // kConnectionError of a series that has run out.
    rig.gateway.script().recovery_logout_status = 2;
    Route(rig);
    rig.Drop();
    ASSERT_TRUE(rig.state.WaitEnd());
    EXPECT_EQ(rig.state.gave_up(), ZORErrorCode::kFailure);
    EXPECT_TRUE(Logged(log, "Token recovery failed, Close"));
}

TEST(RecoveringStrategyTest, LogoutsEndTheRecoveryWhenTheAttemptsAreUsedUp) {
    RecoveryRig rig("1.3.0");
    rig.context.max_try_times = 3;
    // Unlike a single fault, this setting answers the token recovery of each attempt with a
    // logout. Such attempts count like failed connects, so with a limit of 3 the third is the
    // last.
    rig.gateway.script().recovery_logout_status = 1;
    Route(rig);
    rig.Drop();
    ASSERT_TRUE(rig.state.WaitEnd());
    EXPECT_EQ(rig.state.gave_up(), ZORErrorCode::kConnectionError);
    EXPECT_EQ(rig.ConnectPorts(), (std::vector<uint16_t>{9000, 9001, 9000}));
}

TEST(RecoveringStrategyTest, AConnectionLostBeforeItsTokenIsSentIsFollowedByTheNextAttempt) {
    // A gateway coming back may reset what it has just accepted: the token cannot be sent,
    // and that attempt ends with its disconnect; the next one follows, within the count. The
    // send may find the connection ended already, or be refused while its status still reads
    // connected (the drop's events behind it, or none at all when the connection stays up).
    enum class Fault { kDroppedConnect, kDropAtSend, kRefusedSend };
    // The ports of a series that uses up all five attempts.
    const std::vector<uint16_t> five = {9000, 9001, 9000, 9001, 9000};
    struct Row {
        const char* version;
        // The enum declared in this test, which hides the simulator's type of the same name.
        Fault fault;
        // How many connects or sends in a row are hit. With 2 the third attempt succeeds, hence
        // the ports 9000, 9001, 9000; with 5 none is left and no message gets out.
        uint32_t count;
        bool recovered;
        int32_t gave_up;
        std::vector<uint16_t> connects;
        std::vector<uint32_t> sent;
    };
    const Row rows[] = {
        {"1.2.0", Fault::kDroppedConnect, 1, true, 0, {9000, 9001}, {35, 5}},
        {"1.5.0", Fault::kDroppedConnect, 2, true, 0, {9000, 9001, 9000}, {35, 8000025, 40, 5}},
        {"1.3.0", Fault::kDroppedConnect, 5, false, ZORErrorCode::kConnectionError, five, {}},
        {"1.2.0", Fault::kDropAtSend, 1, true, 0, {9000, 9001}, {35, 5}},
        {"1.5.0", Fault::kDropAtSend, 5, false, ZORErrorCode::kConnectionError, five, {}},
        {"1.3.0", Fault::kRefusedSend, 2, true, 0, {9000, 9001, 9000}, {35, 5}},
        {"1.2.0", Fault::kRefusedSend, 5, false, ZORErrorCode::kConnectionError, five, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " fault " + std::to_string(int(row.fault)) +
                     " x" + std::to_string(row.count));
        CaptureLogSink log;
        RecoveryRig rig(row.version);
        Route(rig);
        switch (row.fault) {
            case Fault::kDroppedConnect:
                rig.connection.DropConnects(row.count);
                break;
            case Fault::kDropAtSend:
                rig.connection.DropAtSends(row.count);
                break;
            case Fault::kRefusedSend:
                // One result per send: the first row.count sends are refused, and the ones after
                // them go through.
                rig.connection.ScriptSends(
                    std::vector<int32_t>(row.count, ZORErrorCode::kConnectionError));
                break;
        }
        rig.Drop();
        ASSERT_TRUE(rig.state.WaitEnd());
        EXPECT_EQ(rig.state.recovered(), row.recovered);
        EXPECT_EQ(rig.state.gave_up(), row.gave_up);
        // One attempt per disconnect: a second disconnect of the same drop starts none.
        EXPECT_EQ(rig.ConnectPorts(), row.connects);
        EXPECT_EQ(rig.SentAfterDrop(), row.sent);
        // Expected in each row, because all three faults show themselves when the token recovery
        // is sent.
        EXPECT_TRUE(Logged(log, "Send token recovery msg fail!"));
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
    }
}

TEST(RecoveringStrategyTest, OnlyDisconnectsAndFailedConnectsStartASeries) {
    RecoveryRig rig("1.2.0");
    // The cast gives access to try_count, which must still be 0 at the end to show that no series
    // began.
    auto* strategy = static_cast<RecoveringStrategyImpl_V120*>(Route(rig));
    // An error and a heartbeat timeout change nothing: the disconnect that follows does.
    EXPECT_EQ(strategy->HandleEvent(&rig.state, api::Connection::kConnectionError, "x"), 0);
    EXPECT_EQ(strategy->HandleEvent(&rig.state, api::Connection::kHeartbeatTimeout, "x"), 0);
    // A disconnect that finds the connection up again belongs to an earlier connection.
    EXPECT_EQ(strategy->HandleEvent(&rig.state, api::Connection::kDisconnected, "x"), 0);
    EXPECT_EQ(strategy->HandleEvent(&rig.state, api::Connection::EventType(7), "x"), -1);
    EXPECT_TRUE(rig.ConnectPorts().empty());
    EXPECT_EQ(strategy->try_count, 0u);
    EXPECT_TRUE(rig.gateway.received().empty());
}

TEST(RecoveringStrategyTest, NoLocationEndsTheSeries) {
    RecoveryRig rig("1.2.0");
    rig.context.locations.clear();
    Strategy* strategy = Route(rig);
    // Calls DoStrategy directly, without a drop. With an empty list the series ends before any
    // connect.
    EXPECT_EQ(strategy->DoStrategy(&rig.state), ZORErrorCode::kConnectionError);
    EXPECT_TRUE(rig.ConnectPorts().empty());
}

TEST(RecoveringStrategyTest, LeavingRecoveringStopsTheSeries) {
    RecoveryRig rig("1.2.0");
    // With a pause of a minute, the state change below comes long before a second attempt could be
    // due.
    rig.context.max_try_interval_milli = 60000;
    Route(rig);
    rig.gateway.set_accepting(false);
    rig.Drop();
    while (rig.ConnectPorts().empty()) std::this_thread::yield();
    // The pause after the failed attempt ends with the state; no connect follows.
    rig.context.SetState(&rig.state, &rig.other, "Close");
    EXPECT_TRUE(rig.connection.WaitIdle());
    EXPECT_EQ(rig.ConnectPorts().size(), 1u);
    // Leaving the state is not a give-up, so no code is reported.
    EXPECT_EQ(rig.state.gave_up(), 0);
}

TEST(RecoveringStrategyTest, TheFpgaChannelComesBackBeforeTheSync) {
    struct Row {
        const char* name;
        // May be null, which leaves the script as it stands.
        std::function<void(RecoveryRig&)> arrange;
        bool recovered;
        int32_t gave_up;
        std::vector<uint32_t> sent;
        std::vector<uint16_t> connects;  // of the main connection
        bool fpga_up;
        const char* line;
    };
    // Message 38 goes out only where the gateway limits the FPGA connections. A refusal with
    // reason code 3 ends the recovery at once: the sync is not sent and no second location is
    // tried.
    const Row rows[] = {
        {"limited, admitted",
         nullptr,
         true,
         0,
         {35, 8000025, 40, 38, 5},
         {9000},
         true,
         "Connect FPGA success!"},
        {"not limited",
         [](RecoveryRig& r) { r.gateway.script().config.is_supported_fpga_upper_limit = 0; },
         true,
         0,
         {35, 8000025, 40, 5},
         {9000},
         true,
         "Connect FPGA success!"},
        {"refused",
         [](RecoveryRig& r) { r.gateway.script().hardware_reason_code = 3; },
         false,
         -1,
         {35, 8000025, 40, 38},
         {9000},
         false,
         nullptr},
        {"gateway without FPGA mode",
         [](RecoveryRig& r) { r.gateway.script().config.is_fpga_mode = 0; },
         true,
         0,
         {35, 8000025, 40, 5},
         {9000},
         false,
         "Recoverying is_fpga_mode : false"},
        // The failed FPGA connect closes the main connection: the next attempt fails the same
        // way until the attempts are used up.
        {"FPGA refuses",
         [](RecoveryRig& r) {
             r.fpga_gateway.set_accepting(false);
             // With a limit of 2 the four messages are expected twice, once for each of the ports
             // 9000 and 9001.
             r.context.max_try_times = 2;
         },
         false,
         ZORErrorCode::kConnectionError,
         {35, 8000025, 40, 38, 35, 8000025, 40, 38},
         {9000, 9001},
         false,
         "Connect FPGA fail!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureLogSink log;
        RecoveryRig rig("1.5.0");
        // Has to be set before the drop: a 1.5.0 session whose channel was down recovers without
        // the FPGA steps.
        rig.context.fpga_connected.store(1);
        if (row.arrange) row.arrange(rig);
        Route(rig);
        rig.Drop();
        ASSERT_TRUE(rig.state.WaitEnd());
        EXPECT_EQ(rig.state.recovered(), row.recovered);
        EXPECT_EQ(rig.state.gave_up(), row.gave_up);
        EXPECT_EQ(rig.SentAfterDrop(), row.sent);
        EXPECT_EQ(rig.ConnectPorts(), row.connects);
        // Checked in both directions: the channel must be connected in the rows that bring it back
        // and must not be in the others.
        EXPECT_EQ(rig.fpga.status.load() == api::Connection::kStatusConnected, row.fpga_up);
        if (row.fpga_up) {
            const auto fpga_connects = rig.fpga.connects();
            // The recovery sends no account query (3000061), so the endpoint has to be one the
            // session already knew.
            ASSERT_EQ(fpga_connects.size(), 1u);
            EXPECT_EQ(fpga_connects[0].remote_port, 7100);
        }
        if (row.line != nullptr) {
            EXPECT_TRUE(Logged(log, row.line));
        }
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
    }
}

}  // namespace recovering_strategy_test
}  // namespace zor::zovuv_ori
