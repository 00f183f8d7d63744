// The session facade built from the client core's configuration map: which keys are read and
// how far, the checks and their lines, the gateway and FPGA connections chosen, the function
// flag, the callback fields of each connection, and the factory of the login kind.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/session/properties_impl.h"
#include "client/session/session_facade.h"
#include "client/session/states/session_state_factories.h"
#include "client/session/transport/tcp_direct_connection_impl.h"
#include "client/session/transport/tcp_direct_engine.h"
#include "client/session/transport/udp_connection_impl.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/client/session/recording_handlers.h"

namespace zor::zovuv_ori {
namespace session_facade_test {

using Keys = std::map<std::string, std::string>;

// Puts the suite's own settings in first and the caller's keys after them, so a row that names the
// same key, such as callback_resource_mode 3, replaces the value set here.
api::PropertiesImpl Properties(const Keys& keys) {
    api::PropertiesImpl p;
    // Threads that park: many engines come and go in this suite on a small machine.
    p.SetValue("callback_resource_mode", "0");
    p.SetValue("3_is_rudp_ack_thread_filled_cpu", "0");
    // A short interval also shortens the timeout, which is three times the interval: 100 gives 300
    // milliseconds.
    p.SetValue("5_heartbeat_interval_milli", "100");
    for (const auto& [key, value] : keys) p.SetValue(key, value);
    return p;
}

// Both the level and the whole text must match, so a reworded line or one logged at another level
// counts as absent. Checks for a fragment search log.All() instead.
bool HasLine(const zor_test::CaptureLogSink& log, api::LogLevel level, const std::string& text) {
    for (const auto& line : log.Lines()) {
        if (line.level == level && line.text == text) return true;
    }
    return false;
}

class SessionFacadeTest : public ::testing::Test {
protected:
    // One rig serves the whole suite. It must outlive every facade, because Make hands each of
    // them a reference to or the address of its engine.
    static void SetUpTestSuite() { rig = new zor_test::LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }

    // The facade is given the addresses of the fixture's handlers, so it must be destroyed before
    // the fixture; the tests keep it in locals or temporaries for that reason. An exception from
    // the constructor passes straight through to the caller, which the failing rows rely on.
    std::unique_ptr<SessionFacade> Make(const Keys& keys) {
        return std::make_unique<SessionFacade>(Properties(keys), &dispatch, &listener,
                                               &fpga_dispatch, &rig->engine());
    }

    static zor_test::LoopbackRig* rig;
    // Collects the lines of a whole test. The row loop declares its own sink of the same name,
    // which hides this one, so that each row is judged by its own lines only.
    zor_test::CaptureLogSink log;
    zor_test::RecordingDispatch dispatch;
    zor_test::RecordingDispatch fpga_dispatch;
    zor_test::RecordingSessionEvents listener;
};

zor_test::LoopbackRig* SessionFacadeTest::rig = nullptr;

TEST_F(SessionFacadeTest, ConfigurationRowsBuildOrFailWithTheirLine) {
    // kNone doubles as the switch between the two halves of the loop below: such a row must throw,
    // while the other two name the class expected for the main connection.
    enum Main { kNone, kTcp, kRudp };
    struct Row {
        const char* name;
        Keys keys;
        Main main;                  // kNone: the construction fails
        std::string line;           // the line that tells why (error, or info on success)
        // Rows are filled by position and the fields from here on have defaults, so a row can stop
        // after `line`. A failing row that needs `then` has to spell out 0 and false first; its
        // branch does not look at those two.
        int64_t function_flag = 0;  // on success
        bool fpga = false;          // an FPGA connection was made
        std::string then = "";      // a second error line after `line`, when given
    };
    const std::string kNoRudp = "127.0.0.1 does not support rudp, please check and try again!";
    // What would make it work, named.
    const std::string kKernelOnly =
        "127.0.0.1 has no ef_vi interface, only the kernel's UDP stack: set 1_is_use_udpengine "
        "to 1 to run reliable UDP over it";
    // The out-of-range rows use numbers that would turn valid if cut to eight bits: group 256
    // would become 0 and thread mode 257 would become 1. They must be reported as 16 and 3, the
    // first values past the ranges 0 to 15 and 1 to 2. The flag is 5 by default and 4 with the
    // control switch off, so the switch accounts for the 1. Several rows show that the fpga_ keys
    // are checked even when no FPGA address is set.
    const std::vector<Row> rows = {
        {"defaults: TCP", {}, kTcp, "Use TcpEngine", 5, false},
        {"thread mode 0",
         {{"callback_thread_mode", "0"}},
         kNone,
         "Invalid callback_thread_mode. what: 0"},
        {"thread mode 3",
         {{"callback_thread_mode", "3"}},
         kNone,
         "Invalid callback_thread_mode. what: 3"},
        {"group 16",
         {{"group_id", "16"}},
         kNone,
         "Invalid group_id. must be in range [0, 15]. what: 16"},
        // A value the 8-bit field cannot hold is refused (handed on as the first value past the
        // range), never cut to one it can hold.
        {"group 256",
         {{"group_id", "256"}},
         kNone,
         "Invalid group_id. must be in range [0, 15]. what: 16"},
        {"group -1",
         {{"group_id", "-1"}},
         kNone,
         "Invalid group_id. must be in range [0, 15]. what: 16"},
        {"thread mode 257",
         {{"callback_thread_mode", "257"}},
         kNone,
         "Invalid callback_thread_mode. what: 3"},
        {"fpga thread mode 0",
         {{"fpga_callback_thread_mode", "0"}},
         kNone,
         "callback_thread_mode is invalid! 0"},
        {"fpga group 16",
         {{"fpga_group_id", "16"}},
         kNone,
         "Invalid group_id. must be in range [0, 15]. what: 16"},
        // A bad value costs its key only: the function flag stays.
        {"not a number", {{"13_threshold_num", "x"}}, kTcp, "Use TcpEngine", 5, false},
        {"out of range", {{"1_ring_buffer_size", "99999999999"}}, kTcp, "Use TcpEngine", 5, false},
        {"switch off", {{"bjs_return_control_switch", "0"}}, kTcp, "Use TcpEngine", 4, false},
        {"switch 7", {{"bjs_return_control_switch", "7"}}, kTcp, "Use TcpEngine", 5, false},
        {"tcp direct, no address",
         {{"is_tcp_direct", "1"}},
         kNone,
         "Use TcpEngine, bind_ip_address cannot be empty!"},
        {"tcp direct on loopback",
         {{"is_tcp_direct", "1"}, {"bind_ip_address", "127.0.0.1"}},
         kNone,
         "127.0.0.1 does not support tcp_direct, please check and try again!"},
        {"rudp, no address",
         {{"connection_protocol", "1"}},
         kNone,
         "Use Rudp, bind_ip_address cannot be empty!"},
        {"rudp, kernel stack not allowed",
         {{"connection_protocol", "1"}, {"bind_ip_address", "127.0.0.1"}},
         kNone,
         kNoRudp,
         0,
         false,
         kKernelOnly},
        // Loopback, but no interface holds it: no key would help.
        {"rudp on an address no interface holds",
         {{"connection_protocol", "1"},
          {"bind_ip_address", "127.0.0.2"},
          {"1_is_use_udpengine", "1"}},
         kNone,
         "127.0.0.2 does not support rudp, please check and try again!"},
        {"rudp over the kernel stack",
         {{"connection_protocol", "1"},
          {"bind_ip_address", "127.0.0.1"},
          {"1_is_use_udpengine", "1"}},
         kRudp,
         "Use RUDP",
         5,
         false},
        {"protocol 2",
         {{"connection_protocol", "2"}},
         kNone,
         "connection_protocol parameter invalid !"},
        {"resource mode 3",
         {{"callback_resource_mode", "3"}},
         kNone,
         "Unkown callback_resource_mode :3"},
        {"fpga resource mode 3 without fpga",
         {{"fpga_callback_resource_mode", "3"}},
         kNone,
         "Unkown fpga_callback_resource_mode :3"},
        {"fpga address, kernel stack not allowed",
         {{"fpga_bind_ip_address", "127.0.0.1"}},
         kNone,
         kNoRudp,
         0,
         false,
         kKernelOnly},
        {"fpga over the kernel stack",
         {{"fpga_bind_ip_address", "127.0.0.1"},
          {"1_is_use_udpengine", "1"},
          {"3_fpga_is_rudp_ack_thread_filled_cpu", "0"}},
         kTcp,
         "FPGA Use Rudp. ",
         5,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh sink for each row keeps a line logged by an earlier row from satisfying this
        // one.
        zor_test::CaptureLogSink log;
        if (row.main == kNone) {
            try {
                Make(row.keys);
                // Reached only if the constructor returned. Without it a row that should fail but
                // builds would slip past the check in the catch block.
                ADD_FAILURE() << "built";
            } catch (const std::runtime_error& e) {
                // The exception text is the same for every cause, so the reason can be told only
                // from the log lines checked next.
                EXPECT_STREQ(e.what(), "SessionFacade construct fail. ");
            }
            EXPECT_TRUE(HasLine(log, api::LogLevel::kError, row.line)) << log.All();
            if (!row.then.empty()) {
                EXPECT_TRUE(HasLine(log, api::LogLevel::kError, row.then)) << log.All();
            } else {
                EXPECT_EQ(log.All().find("1_is_use_udpengine"), std::string::npos) << log.All();
            }
            // The closing line is logged at info level even on failure; only the reason is an
            // error.
            EXPECT_TRUE(HasLine(log, api::LogLevel::kInfo, "SessionFacade construct fail. "));
            // A constructor that throws must not leave a user of the shared engine behind. The
            // count can be zero here because a facade built by an earlier row is destroyed at the
            // end of its own pass through the loop.
            EXPECT_EQ(api::impl::SharedEngineUsers(), 0);
            continue;
        }
        std::unique_ptr<SessionFacade> facade = Make(row.keys);
        // For a row that builds, `line` is looked for at info level, not as an error.
        EXPECT_TRUE(HasLine(log, api::LogLevel::kInfo, row.line)) << log.All();
        EXPECT_TRUE(HasLine(log, api::LogLevel::kInfo, "SessionFacade construct success. "));
        // Plain TCP is also expected to use TCPDirectConnectionImpl: the default row never sets
        // is_tcp_direct. The cast gives null for any other class, so this checks the real type
        // behind the base pointer.
        if (row.main == kTcp) {
            EXPECT_NE(dynamic_cast<api::impl::TCPDirectConnectionImpl*>(facade->connection.get()),
                      nullptr);
        } else {
            EXPECT_NE(dynamic_cast<api::impl::UDPConnectionImpl*>(facade->connection.get()),
                      nullptr);
        }
        // Compares in both directions, so an FPGA connection made without being asked for fails
        // the row just as a missing one does.
        EXPECT_EQ(facade->fpga_connection != nullptr, row.fpga);
        EXPECT_EQ(facade->context->function_flag, row.function_flag);
        // Must stop the test on null, since the next line calls through the pointer.
        ASSERT_NE(facade->context->GetCurrentState(), nullptr);
        // Building alone must not start a login: the session stays in its first state until
        // someone calls Establish.
        EXPECT_EQ(facade->context->GetCurrentState()->GetStateId(), api::kSessionInit);
        EXPECT_EQ(facade->context->GetCurrentReason(), "Init");
    }
}

// Calls SessionFacadeConfig::Read directly, without a facade or an engine, so each parsed value
// can be compared with what was set. Valid keys are mixed with bad ones to show that reading goes
// on past a bad value.
TEST_F(SessionFacadeTest, ABadValueCostsOnlyItsKey) {
    zor_test::CaptureLogSink log;
    // Starts from an empty set instead of Properties(), so that whatever is not set below shows
    // its real default.
    api::PropertiesImpl p;
    p.SetValue("5_heartbeat_interval_milli", "150");
    p.SetValue("13_threshold_num", " 12 ");        // blanks around a number: read
    p.SetValue("610_rx_batch_count", "12abc");     // text after a number: its default
    p.SetValue("1_ring_buffer_size", "x");         // its default
    p.SetValue("233_rx_ring_buffer_num", "7");     // read all the same
    p.SetValue("377_tx_ring_buffer_num", "-1");    // out of range: its default
    p.SetValue("bjs_return_control_switch", "0");  // read all the same
    p.SetValue("vob_user", "gw");                  // without a password: warned of
    const SessionFacadeConfig c = SessionFacadeConfig::Read(p);
    EXPECT_EQ(c.heartbeat_interval_milli, 150);
    EXPECT_EQ(c.threshold_num, 12);
    EXPECT_EQ(c.rx_batch_count, -1);
    EXPECT_EQ(c.ring_buffer_size, -1);
    EXPECT_EQ(c.rx_ring_buffer_num, 7);
    // Falling back means this key's own default, not a common marker: -1 is accepted for
    // 1_ring_buffer_size, but here the range starts at 1, so -1 is refused and 4096 applies.
    EXPECT_EQ(c.tx_ring_buffer_num, 4096);
    EXPECT_FALSE(c.bjs_return_control_switch);
    // With the control switch read as 0 the flag drops from 5 to 4, although other keys in the
    // same set are bad.
    EXPECT_EQ(c.FunctionFlag(), 4);
    // Two wordings are expected: text that is not a usable number gives "is not a decimal number",
    // while a proper number beyond the limits, as in the next check, gives "is outside its range".
    // Both name the key, the range and the default that applies.
    EXPECT_TRUE(HasLine(log, api::LogLevel::kWarning,
                        "Construct properties has illegal parameter! what: 1_ring_buffer_size=x "
                        "is not a decimal number in its range 1540 to 1048576 or -1: its default "
                        "-1 applies."))
        << log.All();
    EXPECT_TRUE(HasLine(log, api::LogLevel::kWarning,
                        "Construct properties has illegal parameter! what: "
                        "377_tx_ring_buffer_num=-1 is outside its range 1 to 65536: its default "
                        "4096 applies."))
        << log.All();
    EXPECT_TRUE(HasLine(log, api::LogLevel::kWarning,
                        "vob_user gw is set without vob_password: an empty password is sent and "
                        "the gateway will refuse the login."))
        << log.All();
    // Only the password is added and the bad values stay in p, so the check looks for the absence
    // of the password warning and not for an empty log. The new sink keeps the first read's
    // warning out of the search.
    p.SetValue("vob_password", "pw");
    zor_test::CaptureLogSink with_password;
    SessionFacadeConfig::Read(p);
    EXPECT_EQ(with_password.All().find("without vob_password"), std::string::npos)
        << with_password.All();
}

TEST_F(SessionFacadeTest, CallbackFieldsFollowTheResourceModes) {
    // The expected callback fields for one resource mode. The mode is the input; the other three
    // are what the connection parameter must hold.
    struct Row {
        int mode;
        uint8_t thread_mode;
        uint32_t interval;
        int32_t group;
    };
    // Mode 2 of the main connection: exclusive, no group, no interval (its keys are checks
    // only).
    for (const Row& row : std::vector<Row>{{1, 1, 0, 0}, {0, 2, 0, -1}, {2, 1, 0, -1}}) {
        SCOPED_TRACE(row.mode);
        api::PropertiesImpl p;
        p.SetValue("callback_resource_mode", std::to_string(row.mode));
        p.SetValue("callback_thread_mode", "1");
        // Each row sets thread mode 1 and group 9, and the main connection must never show the 9.
        // Mode 0 even overrides the thread mode with 2, so the keys are not simply copied.
        p.SetValue("group_id", "9");
        api::Connection::InitParam param;
        ASSERT_TRUE(SessionFacadeConfig::Read(p).MainInitParam(param));
        EXPECT_EQ(param.handle_message_thread_mode, row.thread_mode);
        EXPECT_EQ(param.handle_message_interval_micro, row.interval);
        EXPECT_EQ(param.handle_message_thread_group_id, row.group);
    }
    // Only mode 2 lets the FPGA channel's own keys through: interval 40 and group 9 arrive as set.
    // Mode 1 forces both to 0, and mode 0 gives thread mode 2, interval 1 and group 0, which
    // differs from the main connection's 0 and -1 for the same mode.
    for (const Row& row : std::vector<Row>{{1, 1, 0, 0}, {2, 1, 40, 9}, {0, 2, 1, 0}}) {
        SCOPED_TRACE(row.mode);
        api::PropertiesImpl p;
        p.SetValue("fpga_callback_resource_mode", std::to_string(row.mode));
        p.SetValue("fpga_callback_thread_mode", "1");
        p.SetValue("fpga_group_id", "9");
        p.SetValue("fpga_min_resident_micro", "40");
        api::Connection::InitParam param;
        ASSERT_TRUE(SessionFacadeConfig::Read(p).FpgaInitParam(param));
        EXPECT_EQ(param.handle_message_thread_mode, row.thread_mode);
        EXPECT_EQ(param.handle_message_interval_micro, row.interval);
        EXPECT_EQ(param.handle_message_thread_group_id, row.group);
    }
}

TEST_F(SessionFacadeTest, KeysReachTheirConnectionFields) {
    // Both parameters are filled again by later calls in this test, so an expectation speaks for
    // the last call before it. A field that a call left alone would still carry the earlier value.
    api::Connection::InitParam main;
    api::Connection::InitParam fpga;
    ASSERT_TRUE(SessionFacadeConfig::Read(api::PropertiesImpl()).MainInitParam(main));
    ASSERT_TRUE(SessionFacadeConfig::Read(api::PropertiesImpl()).FpgaInitParam(fpga));
    // Defaults: "unless" keys keep the transport's default, the others are handed on.
    EXPECT_EQ(main.handle_message_thread_cpu, -1);
    EXPECT_EQ(main.heartbeat_interval_milli, 5000u);
    // The timeout is not a key of its own but three times the interval: 3 x 5000 = 15000.
    EXPECT_EQ(main.heartbeat_timeout_milli, 15000u);
    EXPECT_EQ(main.threshold_num, -1);
    EXPECT_EQ(main.rx_ring_buffer_num, 4096);
    EXPECT_EQ(main.history_msg_pool_num, 64);
    EXPECT_EQ(fpga.history_msg_pool_num, 64);
    EXPECT_EQ(fpga.heartbeat_timeout_milli, 15000u);

    api::PropertiesImpl p;
    // Almost every number is different, so a value that lands in a neighbouring field is noticed.
    // The main and FPGA keys are set together to show that neither set leaks into the other
    // connection.
    const Keys keys = {
        {"bind_ip_address", "10.0.0.1"},       {"recevie_thread_cpu", "3"},
        {"5_heartbeat_interval_milli", "200"}, {"13_threshold_num", "10"},
        {"1_ring_buffer_size", "2048"},        {"610_rx_batch_count", "12"},
        {"987_tx_batch_count", "13"},          {"1_history_msg_pool_num", "14"},
        {"1_socket_recv_buffer_size", "1500"}, {"1_socket_send_buffer_size", "1600"},
        {"34_is_use_ctpio_mode", "0"},         {"88_ctpio_mode", "1"},
        {"1_rudp_copy_thread_cpu", "4"},       {"2_rudp_ack_thread_cpu", "5"},
        {"1_fpga_heartbeat_milli", "300"},     {"2_fpga_threshold_num", "20"},
        {"fpga_bind_ip_address", "10.0.0.2"},  {"fpga_recevie_thread_cpu", "6"},
        {"2_fpga_rudp_ack_thread_cpu", "7"},   {"3_fpga_is_rudp_ack_thread_filled_cpu", "0"},
    };
    for (const auto& [key, value] : keys) p.SetValue(key, value);
    // CPUs 3 to 7 as a machine of eight CPUs takes them, whatever this one has.
    long (*const machine)() = api::PropertiesImpl::cpu_count;
    api::PropertiesImpl::cpu_count = [] { return 8L; };
    const SessionFacadeConfig c = SessionFacadeConfig::Read(p);
    // Put back right after Read and before the first ASSERT. The hook is static, so an assertion
    // that left the test early would otherwise leave the pretended eight CPUs in force for the
    // tests that follow.
    api::PropertiesImpl::cpu_count = machine;
    ASSERT_TRUE(c.MainInitParam(main));
    ASSERT_TRUE(c.FpgaInitParam(fpga));
    EXPECT_EQ(main.local_ip, "10.0.0.1");
    EXPECT_EQ(main.handle_message_thread_cpu, 3);
    // Three times the 200 set for the main connection; the FPGA channel's 300 must give 900 below.
    EXPECT_EQ(main.heartbeat_timeout_milli, 600u);
    EXPECT_EQ(main.threshold_num, 10);
    EXPECT_EQ(main.history_msg_pool_num, 14);
    EXPECT_EQ(main.ring_buffer_size, 2048);
    EXPECT_EQ(main.rx_batch_count, 12);
    EXPECT_EQ(main.tx_batch_count, 13);
    EXPECT_EQ(main.socket_recv_buffer_size, 1500);
    EXPECT_EQ(main.socket_send_buffer_size, 1600);
    EXPECT_FALSE(main.is_use_ctpio_mode);
    EXPECT_EQ(main.ctpio_mode, 1);
    EXPECT_EQ(main.rudp_copy_thread_cpu, 4);
    EXPECT_EQ(main.rudp_ack_thread_cpu, 5);
    EXPECT_EQ(fpga.local_ip, "10.0.0.2");
    EXPECT_EQ(fpga.handle_message_thread_cpu, 6);
    EXPECT_EQ(fpga.heartbeat_timeout_milli, 900u);
    EXPECT_EQ(fpga.threshold_num, 20);
    // 1_history_msg_pool_num has no FPGA counterpart among these keys: the one value 14 goes to
    // both connections.
    EXPECT_EQ(fpga.history_msg_pool_num, 14);
    EXPECT_EQ(fpga.socket_recv_buffer_size, 8192);  // the FPGA channel keeps its buffers
    EXPECT_EQ(fpga.rudp_ack_thread_cpu, 7);
    // The copy thread's CPU 4 was set for the main connection only, so the FPGA channel stays at
    // -1.
    EXPECT_EQ(fpga.rudp_copy_thread_cpu, -1);
    EXPECT_FALSE(fpga.is_rudp_ack_thread_filled_cpu);

    // The longest interval keeps its whole timeout; a longer one is not taken.
    api::PropertiesImpl huge;
    huge.SetValue("5_heartbeat_interval_milli", "3600000");
    ASSERT_TRUE(SessionFacadeConfig::Read(huge).MainInitParam(main));
    EXPECT_EQ(main.heartbeat_timeout_milli, 10800000u);
    // Three times this would be 6000000000, beyond what 32 bits hold. The value is refused, and
    // the default interval of 5000 gives 15000 again, replacing the 10800000 left by the call
    // before.
    huge.SetValue("5_heartbeat_interval_milli", "2000000000");
    ASSERT_TRUE(SessionFacadeConfig::Read(huge).MainInitParam(main));
    EXPECT_EQ(main.heartbeat_timeout_milli, 15000u);

    // A CPU id is kept whole: on a machine with more than 255 CPUs, 300 is not 44.
    api::PropertiesImpl::cpu_count = [] { return 512L; };
    api::PropertiesImpl wide;
    wide.SetValue("recevie_thread_cpu", "300");
    wide.SetValue("fpga_recevie_thread_cpu", "300");
    const SessionFacadeConfig w = SessionFacadeConfig::Read(wide);
    // Restored before the assertions here too, for the same reason as above.
    api::PropertiesImpl::cpu_count = machine;
    ASSERT_TRUE(w.MainInitParam(main));
    ASSERT_TRUE(w.FpgaInitParam(fpga));
    EXPECT_EQ(main.handle_message_thread_cpu, 300);
    EXPECT_EQ(fpga.handle_message_thread_cpu, 300);
}

// The presence of vob_user decides the login kind; a password is not needed to choose it. The
// three facades are built one after another, and each of the first two is reset before the next is
// made.
TEST_F(SessionFacadeTest, TheLoginKindChoosesTheFactoryAndTheUserStatesGetTheFpgaChannel) {
    auto anon = Make({});
    EXPECT_NE(dynamic_cast<SessionStateFactoryAnonLogin*>(anon->factory.get()), nullptr);
    // The fixture's sink keeps the lines of all three facades, which works because each login kind
    // has its own text.
    EXPECT_TRUE(HasLine(log, api::LogLevel::kInfo, "Use VOB Anon Login. "));
    anon.reset();

    auto user = Make({{"vob_user", "gw"}});
    ASSERT_NE(dynamic_cast<SessionStateFactoryUserLogin*>(user->factory.get()), nullptr);
    EXPECT_TRUE(HasLine(log, api::LogLevel::kInfo, "Use VOB User Login. "));
    // User login without an FPGA address is valid: the states then hold a null FPGA connection and
    // have to cope with it.
    EXPECT_EQ(user->factory->GetState(api::kSessionEstablished)->fpga_connection, nullptr);
    user.reset();

    // The FPGA channel needs 1_is_use_udpengine to run on loopback. The main connection remains
    // TCP, as connection_protocol is not set.
    auto fpga = Make({{"vob_user", "gw"},
                      {"fpga_bind_ip_address", "127.0.0.1"},
                      {"1_is_use_udpengine", "1"},
                      {"3_fpga_is_rudp_ack_thread_filled_cpu", "0"}});
    // The index into the factory and the state's own id must agree for all seven states, and each
    // must share the facade's single context and connections instead of holding others.
    for (uint8_t id = 0; id < 7; ++id) {
        api::SessionState* state = fpga->factory->GetState(id);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetStateId(), id);
        EXPECT_EQ(state->fpga_connection, fpga->fpga_connection.get());
        EXPECT_EQ(state->fpga_message_handler, &fpga_dispatch);
        EXPECT_EQ(state->connection, fpga->connection.get());
        EXPECT_EQ(state->context, fpga->context.get());
    }
    // One past the last id yields null, so an unknown id is answered without reading beyond the
    // states.
    EXPECT_EQ(fpga->factory->GetState(7), nullptr);
}

}  // namespace session_facade_test
}  // namespace zor::zovuv_ori
