// Engine creation, transport choice, socket set-up with its port rules, sizing of the queues
// and history memory, and the start/stop life cycle.
#include "kit/rudp_engine/udp_engine_impl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/error_info.h"
#include "tests/kit/rudp_engine/fake_socket.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/child.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"
#include "tests/support/wait_until.h"

namespace tuk_impl {
namespace rudp {
namespace udp_engine_impl_test {

using testing::CountEngineThreads;
using testing::FakeSockets;
using testing::LogRecorder;
using testing::ThreadNames;

// Deletion goes through UdpEngine::Destroy, so an engine is also torn down when an ASSERT leaves a
// test early. unique_ptr skips the deleter for null, which is what a failed Create returns.
struct EngineDeleter {
    void operator()(UdpEngine* e) const { UdpEngine::Destroy(e); }
};
using EnginePtr = std::unique_ptr<UdpEngine, EngineDeleter>;

// The cast is not checked at run time: it holds because the engines here come from
// UdpEngine::Create. A null engine stays null, so callers must assert the engine before they reach
// through the result.
UdpEngineImpl* Impl(const EnginePtr& e) { return static_cast<UdpEngineImpl*>(e.get()); }

Property FakeBag() { return testing::FakeEngineBag(); }

// Each case starts from a bag that creates a working engine and spoils one setting, so the
// expected text can be tied to that setting alone.
TEST(UdpEngineCreateTest, FailuresLeaveNullAndTheirText) {
    struct Case {
        const char* name;
        std::function<void(Property&)> edit;
        std::string error;
        bool prefix = false;  // the text goes on with a system error text
    };
    // Must outlive the loop below: the last case's lambda captures it by reference, and the port
    // is free again once the peer is destroyed.
    zor_test::UdpPeer taken;  // holds a control port
    const std::vector<Case> cases = {
        {"no MessageIp", [](Property& p) { p.DeleteValue("MessageIp"); }, "message ip must be set"},
        {"RDMA", [](Property& p) { p.SetValue("TransportType", "RDMA"); },
         "Not surpport TransportType RDMA"},
        {"lower-case efvi", [](Property& p) { p.SetValue("TransportType", "efvi"); },
         "Not surpport TransportType efvi"},
        // The ef_vi libraries are not on this machine: the driver does not open.
        {"EFVI", [](Property& p) { p.SetValue("TransportType", "EFVI"); },
         "create control socket, open driver failed <", true},
        {"probe finds nothing",
         [](Property& p) {
             p.SetValue("MessageIp", "192.0.2.1");  // documentation range, held by nobody
             // Without the key the engine probes for a transport itself. Nothing is found for this
             // address, so the error text ends right after "TransportType " with no name.
             p.DeleteValue("TransportType");
         },
         "Not surpport TransportType "},
        {"control port too big", [](Property& p) { p.SetValue("ControlPort", 70000); },
         "ControlPort <70000> is out of range"},
        {"data port negative", [](Property& p) { p.SetValue("DataPort", -1); },
         "DataPort <-1> is out of range"},
        {"control port taken",
         [&](Property& p) { p.SetValue("ControlPort", static_cast<int>(taken.port())); },
         "create control socket, socket bind addr failed <Address already in use>"},
    };
    for (const Case& c : cases) {
        Property p = zor_test::SmallEngineProperty();
        c.edit(p);
        LogRecorder log;
        // Clears the text left by the previous case, so a match below can come only from this
        // Create.
        SetErrorInfo("");
        EnginePtr engine(UdpEngine::Create(p));
        EXPECT_EQ(engine, nullptr) << c.name;
        const std::string text = UdpEngine::GetLastError();
        // A prefix case compares just the leading c.error.size() characters, since the rest
        // depends on the system. A shorter text makes substr return all of it, and the comparison
        // then fails normally.
        EXPECT_EQ(c.prefix ? text.substr(0, c.error.size()) : text, c.error) << c.name;
        EXPECT_TRUE(log.Saw("Create RUDP Engine failed")) << c.name;
    }
}

TEST(UdpEngineCreateTest, OpensThreeSocketsOnLoopback) {
    LogRecorder log;
    Property p = zor_test::SmallEngineProperty();
    // The ports are read back from the bag before Create, so the checks below compare the engine
    // with what was asked for.
    const uint16_t ctrl = static_cast<uint16_t>(p.GetValue("ControlPort", 0));
    const uint16_t data = static_cast<uint16_t>(p.GetValue("DataPort", 0));
    EnginePtr engine(UdpEngine::Create(p));
    ASSERT_NE(engine, nullptr) << UdpEngine::GetLastError();
    UdpEngineImpl* e = Impl(engine);
    // Type 1 is the kernel socket, which is also what makes the casts to StackUdpSocket below
    // valid.
    EXPECT_EQ(e->stack_type_, 1);
    EXPECT_EQ(e->ctrl_port_, ctrl);
    EXPECT_EQ(e->ack_port_, ctrl);
    EXPECT_EQ(e->data_port_, data);
    // Asks the system which port the descriptor is bound to, so a wrong bind shows even when the
    // engine's own port fields look right.
    EXPECT_EQ(testing::BoundPort(static_cast<StackUdpSocket*>(e->ctrl_socket_)->fd_), ctrl);
    EXPECT_EQ(testing::BoundPort(static_cast<StackUdpSocket*>(e->data_socket_)->fd_), data);
    // The ack socket only sends.
    EXPECT_EQ(e->ack_socket_->local_addr_.sin_port, 0);
    EXPECT_TRUE(e->running_.load());
    EXPECT_TRUE(log.Saw("rudp_engine will use TcpIp network type"));
    EXPECT_TRUE(log.Saw(
        "create rudp engine socket success, control address <127.0.0.1:" + std::to_string(ctrl) +
        ">, data address <127.0.0.1:" + std::to_string(data) + ">"));
    EXPECT_TRUE(log.Saw("Create RUDP Engine success"));
    // The probe finds the kernel socket on loopback too.
    Property probe = zor_test::SmallEngineProperty();
    // With the key gone, Create has to choose the transport from MessageIp, and must reach the
    // same type 1 as the explicit setting above.
    probe.DeleteValue("TransportType");
    EnginePtr probed(UdpEngine::Create(probe));
    ASSERT_NE(probed, nullptr) << UdpEngine::GetLastError();
    EXPECT_EQ(Impl(probed)->stack_type_, 1);
}

// The probe answers 0 for no usable transport, 1 for the kernel socket and 2 for ef_vi. An empty
// address and one that no interface holds both give 0.
TEST(UdpEngineCreateTest, StackTypeProbe) {
    std::string empty, loopback = "127.0.0.1", nobody = "192.0.2.1";
    EXPECT_EQ(UdpEngine::GetStackType(empty), 0);
    EXPECT_EQ(UdpEngine::GetStackType(loopback), 1);
    EXPECT_EQ(UdpEngine::GetStackType(nobody), 0);
    FakeSockets fake(/*efvi_too=*/true);  // an ef_vi socket whose driver opens
    // Loopback gave 1 above. With an ef_vi driver that opens as well, the answer becomes 2, so
    // ef_vi is preferred over the kernel socket.
    EXPECT_EQ(UdpEngine::GetStackType(loopback), 2);
    // A non-zero result makes the fake drivers fail to open, and the same address then falls back
    // to 0.
    FakeSockets::open_driver_result = 1;
    EXPECT_EQ(UdpEngine::GetStackType(loopback), 0);
    EXPECT_TRUE(FakeSockets::calls.empty());  // a probe opens drivers, never sockets
}

// Whether a clash is retried depends on the port key being present, not on its value, and on the
// error being a clash at all. The fake sockets record each init call, so the attempts can be
// counted.
TEST(UdpEngineCreateTest, PortAttemptsFollowThePresenceOfThePortKeys) {
    struct Case {
        const char* name;
        std::function<void(Property&)> edit;
        // Decides the outcome of one init call from its port and its unbound flag, which lets a
        // test fail a chosen socket or attempt.
        std::function<int(const testing::FakeSocket::InitCall&)> fail;  // errno, 0 succeeds
        bool created;
        std::vector<std::pair<uint16_t, bool>> calls;  // port (0: random), unbound
    };
    // Builds a fail function that gives the same errno to every call. The inner lambda copies err,
    // so it stays valid after the outer one returns.
    const auto always = [](int err) {
        return [err](const testing::FakeSocket::InitCall&) { return err; };
    };
    // EEXIST is a clash that a free choice of port would step past, yet a present key stops after
    // one call, even when its value is 0. In the second case five attempts are allowed, but EINVAL
    // is no clash, so one call is made.
    const std::vector<Case> cases = {
        {"explicit port: one attempt", [](Property&) {}, always(EEXIST), false, {{41000, false}}},
        {"other errors end at once",
         [](Property& p) {
             p.DeleteValue("ControlPort");
             p.SetValue("InitSockTimes", 5);
         },
         always(EINVAL),
         false,
         {{0, false}}},
        {"present with 0: random port, one attempt",
         [](Property& p) { p.SetValue("ControlPort", 0); },
         always(EEXIST),
         false,
         {{0, false}}},
    };
    for (const Case& c : cases) {
        FakeSockets fake;
        FakeSockets::init_errno = c.fail;
        Property p = FakeBag();
        c.edit(p);
        EnginePtr engine(UdpEngine::Create(p));
        EXPECT_EQ(engine != nullptr, c.created) << c.name;
        // Has to be an ASSERT: the loop below indexes both lists with the same i.
        ASSERT_EQ(FakeSockets::calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const uint16_t port = FakeSockets::calls[i].port;
            // A 0 in the table means the engine drew the port, so just the range is checked: 35000
            // up to and including 59999.
            if (c.calls[i].first == 0) {
                EXPECT_GE(port, 35000) << c.name;
                EXPECT_LT(port, 60000) << c.name;
            } else {
                EXPECT_EQ(port, c.calls[i].first) << c.name;
            }
            EXPECT_EQ(FakeSockets::calls[i].unbound, c.calls[i].second) << c.name;
        }
        // This holds for the whole table because no case in it creates an engine, and each one
        // fails at the control socket, the first to be opened.
        EXPECT_EQ(std::string(UdpEngine::GetLastError()),
                  "create control socket, fake init failed");
    }
}

// Every port the engine draws is `g_drawn`, for as long as a DrawScope lives.
uint16_t g_drawn = 0;
// Reads the global at each call, so the port can be chosen per scope while the function handed to
// SetPortDraw stays the same.
uint16_t Drawn() { return g_drawn; }
struct DrawScope {
    explicit DrawScope(uint16_t port) {
        g_drawn = port;
        // SetPortDraw returns the draw function it replaces. The destructor puts that one back, so
        // later tests are not left drawing a fixed port.
        saved = SetPortDraw(&Drawn);
    }
    ~DrawScope() { SetPortDraw(saved); }
    PortDraw saved;
};

// The ports tried are 50000, 50001 and 50002 for control, 50002 for ack, then 50000 and 50001 for
// data. The data socket draws afresh instead of going on from the control port, and the fake
// sockets hold no real port, so 50001 is accepted.
TEST(UdpEngineCreateTest, ClashesMoveToTheNextPortAndTheBoundPortIsKept) {
    FakeSockets fake;
    DrawScope draw(50000);  // clear of the range's end, where the ports wrap
    // The control socket's first two ports and the data socket's first one clash.
    int control_clashes = 2, data_clashes = 1;
    bool ack_made = false;  // sockets are made control, ack, data
    // The lambda works on the locals by reference, so its counts carry over from call to call. The
    // single unbound call is the ack socket; bound calls after it belong to the data socket.
    FakeSockets::init_errno = [&](const testing::FakeSocket::InitCall& c) {
        if (c.unbound) {
            ack_made = true;
            return 0;
        }
        int& left = ack_made ? data_clashes : control_clashes;
        // Gives EEXIST until the counter is used up. With control_clashes at 2, the first two
        // calls fail and the third succeeds.
        return left-- > 0 ? EEXIST : 0;
    };
    Property p = FakeBag();
    p.DeleteValue("ControlPort");
    p.DeleteValue("DataPort");
    // Three attempts are just enough for the control socket: two clashes and the success.
    p.SetValue("InitSockTimes", 3);
    LogRecorder log;
    EnginePtr engine(UdpEngine::Create(p));
    ASSERT_NE(engine, nullptr) << UdpEngine::GetLastError();
    // A reference to the recorded calls, in the order the engine made them; the indexes below rely
    // on that order.
    const auto& calls = FakeSockets::calls;
    ASSERT_EQ(calls.size(), 6u);  // control x3, ack, data x2
    const uint16_t first = calls[0].port;
    EXPECT_EQ(calls[1].port, first + 1);
    EXPECT_EQ(calls[2].port, first + 2);
    EXPECT_EQ(Impl(engine)->ctrl_port_, first + 2);
    EXPECT_TRUE(calls[3].unbound);
    EXPECT_EQ(calls[3].port, first + 2);  // the ack socket follows the control port
    EXPECT_EQ(Impl(engine)->ack_port_, first + 2);
    // One clash moves the data socket one port on, and the engine must keep the port that worked,
    // not the one it drew.
    EXPECT_EQ(Impl(engine)->data_port_, calls[4].port + 1);
    EXPECT_TRUE(log.Saw("local address <127.0.0.1:" + std::to_string(first) +
                        "> is taken <fake init failed>, trying port <" +
                        std::to_string(first + 1) + ">"));
}

// A limit of 0 does not mean no attempts: it stands for 65536. The random range has 25000 ports,
// so the attempts go round it more than twice before Create gives up.
TEST(UdpEngineCreateTest, InitSockTimesZeroAllows65536Attempts) {
    FakeSockets fake;
    FakeSockets::init_errno = [](const testing::FakeSocket::InitCall&) { return EEXIST; };
    Property p = FakeBag();
    p.DeleteValue("ControlPort");
    p.SetValue("InitSockTimes", 0);
    EnginePtr engine(UdpEngine::Create(p));
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakeSockets::calls.size(), 65536u);
    EXPECT_TRUE(FakeSockets::live.empty());  // every failed attempt's socket was deleted
}

TEST(UdpEngineCreateTest, ARandomPortMovesOnWithinItsRange) {
    // The last port of the range is taken, as a receive filter and a kernel bind report it:
    // both bound sockets go on at the range's first port.
    for (const int err : {EEXIST, EADDRINUSE}) {
        FakeSockets fake;
        // Only bound sockets clash on 59999. The ack socket is unbound and would pass on any port.
        FakeSockets::init_errno = [err](const testing::FakeSocket::InitCall& c) {
            return !c.unbound && c.port == 59999 ? err : 0;
        };
        DrawScope draw(59999);
        Property p = FakeBag();
        p.DeleteValue("ControlPort");
        p.DeleteValue("DataPort");
        LogRecorder log;
        EnginePtr engine(UdpEngine::Create(p));
        ASSERT_NE(engine, nullptr) << err << " " << UdpEngine::GetLastError();
        std::vector<uint16_t> ports;
        for (const auto& c : FakeSockets::calls) ports.push_back(c.port);
        // In order: control fails on 59999 and wraps to 35000, ack follows control on 35000, data
        // fails on 59999 and wraps to 35000. Both bound sockets can end on 35000 because the fakes
        // do not reserve ports.
        EXPECT_EQ(ports, (std::vector<uint16_t>{59999, 35000, 35000, 59999, 35000})) << err;
        EXPECT_EQ(Impl(engine)->ctrl_port_, 35000) << err;
        EXPECT_EQ(Impl(engine)->data_port_, 35000) << err;
        EXPECT_TRUE(log.Saw("local address <127.0.0.1:59999> is taken <fake init failed>, "
                            "trying port <35000>"))
            << err;
    }
}

// The two ways an engine socket holds its local port: the ef_vi socket's receive filter (over
// the stand-in, which loads only in a child process) and the kernel socket's bind.
enum class PortPath { kReceiveFilter, kKernelSocket };

// Gives the TransportType value for a path. The case of the letters matters: "efvi" is refused by
// Create.
std::string TransportOf(PortPath path) {
    return path == PortPath::kReceiveFilter ? "EFVI" : "NORMAL";
}

// Holds a port of the random range whose next two are free, each for an engine socket that
// moves on; null when none was found.
std::unique_ptr<zor_test::UdpPeer> HoldRandomRangePort() {
    // The system picks the holder's port, which may lie outside the random range or have a busy
    // neighbour, so up to 100 holders are tried. A rejected holder closes its port when the loop
    // goes round.
    for (int i = 0; i < 100; ++i) {
        auto holder = std::make_unique<zor_test::UdpPeer>();
        const uint16_t port = holder->port();
        // port + 2 must still lie inside the range, or the engine would wrap to the range's start
        // instead of counting up. With a range of 35000 to 59999, 59997 is accepted and 59998 is
        // not.
        if (port < kRandomPortBase || port + 2 >= kRandomPortBase + kRandomPortRange) continue;
        // Constructing a peer on a busy port throws. When both succeed they close again at the end
        // of the try block, which leaves the two ports free for the engine.
        try {
            zor_test::UdpPeer next(static_cast<uint16_t>(port + 1));
            zor_test::UdpPeer after(static_cast<uint16_t>(port + 2));
        } catch (...) {
            continue;
        }
        return holder;
    }
    return nullptr;
}

// Both port keys are removed, so the ports are drawn and may move on after a clash.
// TakenConfiguredPortFails puts ControlPort back to get the single-attempt rule.
Property PortClashBag(const std::string& transport) {
    Property p = zor_test::SmallEngineProperty("127.0.0.1");
    p.SetValue("TransportType", transport);
    p.DeleteValue("ControlPort");
    p.DeleteValue("DataPort");
    return p;
}

// With 40000 held, control tries 40000 and gets 40001. Data then tries 40000 and 40001, which the
// engine's own control socket now holds, and gets 40002.
void TakenRandomPortMovesOn(const std::string& transport) {
    std::unique_ptr<zor_test::UdpPeer> holder = HoldRandomRangePort();
    ASSERT_NE(holder, nullptr) << "no free ports in the random range";
    const uint16_t taken = holder->port();
    DrawScope draw(taken);  // both bound sockets draw the held port
    Property p = PortClashBag(transport);
    LogRecorder log;
    EnginePtr engine(UdpEngine::Create(p));
    ASSERT_NE(engine, nullptr) << UdpEngine::GetLastError();
    UdpEngineImpl* e = Impl(engine);
    EXPECT_EQ(e->ctrl_port_, taken + 1);
    EXPECT_EQ(e->ack_port_, taken + 1);
    // Past the held port and the engine's own control socket.
    EXPECT_EQ(e->data_port_, taken + 2);
    EXPECT_TRUE(log.Saw("local address <127.0.0.1:" + std::to_string(taken) + "> is taken"));
    EXPECT_TRUE(log.Saw("trying port <" + std::to_string(taken + 2) + ">"));
    // Each socket holds its port and receives there.
    zor_test::UdpPeer peer;
    // The ack socket is left out because it has no port of its own to receive on.
    for (IUdpSocket* s : {e->ctrl_socket_, e->data_socket_}) {
        const uint16_t port = s == e->ctrl_socket_ ? e->ctrl_port_ : e->data_port_;
        // A second holder must be refused, which shows that the engine's socket really occupies
        // the port and did not merely record its number.
        EXPECT_THROW(zor_test::UdpPeer{port}, std::exception) << port;
        ASSERT_TRUE(peer.SendTo(port, "on " + std::to_string(port)));
        char* data = nullptr;
        uint32_t len = 0, ip = 0;
        uint16_t from = 0;
        // Receive returns 0 once a datagram has arrived, so it is polled. The engine was never
        // started, so none of its threads can take the datagram first.
        ASSERT_TRUE(zor_test::WaitUntil([&] { return s->Receive(data, len, ip, from) == 0; }))
            << port;
        EXPECT_EQ(std::string(data, len), "on " + std::to_string(port));
        // The sender's port comes back in network byte order, unlike the peer's own port().
        EXPECT_EQ(ntohs(from), peer.port());
    }
}

// Only ControlPort is set to the held port. The control socket is opened first, so the failure
// comes from it and the text carries its prefix.
void TakenConfiguredPortFails(const std::string& transport, const std::string& error) {
    zor_test::UdpPeer holder;
    Property p = PortClashBag(transport);
    p.SetValue("ControlPort", static_cast<int>(holder.port()));
    LogRecorder log;
    EnginePtr engine(UdpEngine::Create(p));
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(std::string(UdpEngine::GetLastError()), "create control socket, " + error);
    EXPECT_FALSE(log.Saw("is taken"));  // one attempt
}

void ReceiveFilterChild(const std::string& test) {
#ifdef ZOR_EFVI_STANDIN_DIR
    // The loader reads LD_LIBRARY_PATH when a process starts, so setting it in the running test
    // would come too late. The named PortClashChild test runs in a fresh copy of this program
    // instead.
    const zor_test::ChildResult r = zor_test::RunSelf(
        "PortClashChild." + test,
        {{"LD_LIBRARY_PATH", std::string(ZOR_EFVI_STANDIN_DIR) + "/ok81"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The exit code is not enough: a gtest filter that matches nothing also exits with 0, so a
    // renamed child test would go unnoticed without this check.
    EXPECT_NE(r.out.find("[       OK ]"), std::string::npos) << test << ": no test ran";
#else
    GTEST_SKIP() << "the ef_vi stand-in is not built";
#endif
}

// The parameter is the way a port is held. The kernel path runs in this process, while the receive
// filter path hands over to a PortClashChild test.
class PortClash : public ::testing::TestWithParam<PortPath> {};

TEST_P(PortClash, ATakenRandomPortMovesToTheNext) {
    if (GetParam() == PortPath::kReceiveFilter) return ReceiveFilterChild("TakenRandomPort");
    TakenRandomPortMovesOn(TransportOf(GetParam()));
}

TEST_P(PortClash, ATakenConfiguredPortFailsAtOnce) {
    if (GetParam() == PortPath::kReceiveFilter) return ReceiveFilterChild("TakenConfiguredPort");
    TakenConfiguredPortFails(TransportOf(GetParam()),
                             "socket bind addr failed <Address already in use>");
}

TEST(PortClashChild, TakenRandomPort) {
    ZOR_CHILD_ONLY();
    TakenRandomPortMovesOn(TransportOf(PortPath::kReceiveFilter));
}

// The filter reports a clash as EEXIST, "File exists", where a kernel bind reports EADDRINUSE,
// "Address already in use". Both count as clashes, hence the separate expected texts.
TEST(PortClashChild, TakenConfiguredPort) {
    ZOR_CHILD_ONLY();
    TakenConfiguredPortFails(TransportOf(PortPath::kReceiveFilter),
                             "add rx interface filter failed <File exists>");
}

INSTANTIATE_TEST_SUITE_P(Errors, PortClash,
                         ::testing::Values(PortPath::kReceiveFilter, PortPath::kKernelSocket),
                         [](const ::testing::TestParamInfo<PortPath>& info) {
                             return info.param == PortPath::kReceiveFilter ? "ReceiveFilter"
                                                                           : "KernelSocket";
                         });

TEST(UdpEngineCreateTest, FailedCreateReleasesTheSocketsItOpened) {
    FakeSockets fake;
    // The data socket fails after the control and ack sockets opened.
    FakeSockets::init_errno = [](const testing::FakeSocket::InitCall& c) {
        // 42000 is the data port in the fake bag, so control and ack open first and the third init
        // call fails.
        return c.port == 42000 ? EINVAL : 0;
    };
    // Dereferencing the unique_ptr turns the temporary bag into an lvalue, and it stays alive
    // until the whole expression, including Create, is done.
    EnginePtr engine(UdpEngine::Create(*std::make_unique<Property>(FakeBag())));
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakeSockets::calls.size(), 3u);
    EXPECT_TRUE(FakeSockets::live.empty());
    // Later failures too: the sockets are open when the command queue cannot be made.
    FakeSockets::init_errno = nullptr;
    Property p = FakeBag();
    p.SetValue("CommandQueueSize", -1);
    engine.reset(UdpEngine::Create(p));
    EXPECT_EQ(engine, nullptr);
    EXPECT_STREQ(UdpEngine::GetLastError(), "create command_queue failed");
    EXPECT_TRUE(FakeSockets::live.empty());
}

// Checks the settings against the memory the engine really made. Sizes come out as powers of two,
// except for the history reserve, which follows the exact number of units.
TEST(UdpEngineCreateTest, QueueAndHistorySizes) {
    struct Case {
        std::string key;
        int value;
        uint64_t copy_queue, command_queue, ring, reserve;  // 0: not checked
    };
    const std::vector<Case> cases = {
        {"TxRingBufferNum", 0, 2, 0, 0, 0},
        {"TxRingBufferNum", 1, 2, 0, 0, 0},
        {"TxRingBufferNum", 4096, 8192, 0, 0, 0},
        {"TxRingBufferNum", 40000, 65536, 0, 0, 0},
        {"CommandQueueSize", 1000, 0, 1024, 0, 0},
        {"CommandQueueSize", 0, 0, 8192, 0, 0},
        // Units of 8192 bytes with 4096 of reserve: min(low 16 bits, 64).
        {"HistoryMsgPoolNum", 1, 0, 0, 8192, 4096},
        {"HistoryMsgPoolNum", 100, 0, 0, 64 * 8192, 64 * 4096},
        {"HistoryMsgPoolNum", 65541, 0, 0, 8 * 8192, 5 * 4096},  // 5 units, ring a power of two
    };
    // One set of fakes serves the whole table. Each engine is destroyed at the end of its loop
    // turn, before the next one is created.
    FakeSockets fake;
    for (const Case& c : cases) {
        Property p = FakeBag();
        if (c.key == "TxRingBufferNum")
            p.SetValue(c.key, static_cast<unsigned>(c.value));
        else
            p.SetValue(c.key, c.value);
        EnginePtr engine(UdpEngine::Create(p));
        ASSERT_NE(engine, nullptr) << c.key << " " << c.value << UdpEngine::GetLastError();
        UdpEngineImpl* e = Impl(engine);
        const std::string what = c.key + " " + std::to_string(c.value);
        if (c.copy_queue) {
            EXPECT_EQ(e->data_copy_queue_->count(), c.copy_queue) << what;
        }
        if (c.command_queue) {
            EXPECT_EQ(e->command_queue_->capacity(), c.command_queue) << what;
        }
        if (c.ring) {
            EXPECT_EQ(e->history_memory_->ring_size, c.ring) << what;
            EXPECT_EQ(e->history_memory_->reserve_size, c.reserve) << what;
        }
    }
    // The sizing helpers are called directly as well. 65541 is 65536 + 5, so its low 16 bits give
    // 5 units: a ring of 5 * 8192 = 40960 bytes is rounded up to 65536, while the reserve stays at
    // 20480.
    EXPECT_EQ(DataCopyQueueCount(40000), 65536u);
    EXPECT_EQ(HistoryUnits(100), 64u);
    EXPECT_EQ(HistoryUnits(65541), 5u);
    // A history memory that cannot hold one full frame's record is refused.
    Property p = FakeBag();
    // Unlike CommandQueueSize, where 0 leads to 8192 entries, a 0 here is taken literally: no
    // units, no ring, and Create fails.
    p.SetValue("HistoryMsgPoolNum", 0);
    EnginePtr engine(UdpEngine::Create(p));
    EXPECT_EQ(engine, nullptr);
    EXPECT_STREQ(UdpEngine::GetLastError(), "create history memory failed");
}

// Both ends of 1 to 131072 are accepted. A value outside falls back to 1024 with a warning, while
// a missing key gives the same 1024 silently.
TEST(UdpEngineCreateTest, HalfOpenLimitFromItsKey) {
    struct Case {
        bool given;
        int value;
        uint32_t capacity;
        bool warned;
    };
    const std::vector<Case> cases = {
        {false, 0, 1024, false}, {true, 1, 1, false},    {true, 131072, 131072, false},
        {true, 0, 1024, true},   {true, -3, 1024, true}, {true, 131073, 1024, true},
    };
    FakeSockets fake;
    for (const Case& c : cases) {
        LogRecorder log;
        Property p = FakeBag();
        if (c.given) p.SetValue("MaxHalfOpenConnNum", c.value);
        EnginePtr engine(UdpEngine::Create(p));
        ASSERT_NE(engine, nullptr) << c.value;
        EXPECT_EQ(Impl(engine)->half_open_.capacity(), c.capacity) << c.value;
        // Compared with c.warned rather than just expected, so a warning for a good value fails
        // the test too.
        EXPECT_EQ(log.Saw("MaxHalfOpenConnNum <" + std::to_string(c.value) +
                          "> is out of range (1 to 131072), <1024> is used"),
                  c.warned)
            << c.value;
    }
}

// Resident memory of the process, in bytes.
uint64_t ResidentBytes() {
    // The first two fields of statm are the total and the resident size, both counted in pages,
    // hence the multiplication. With 4096-byte pages, 25600 resident pages are 100 MiB.
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(UdpEngineCreateTest, DefaultSizesAreReservedNotTouched) {
    // Only the address and ports: a 1 GiB command queue and a 256 MiB history ring.
    Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("ControlPort", static_cast<int>(zor_test::FreeUdpPort()));
    p.SetValue("DataPort", static_cast<int>(zor_test::FreeUdpPort()));
    const uint64_t before = ResidentBytes();
    EnginePtr engine(UdpEngine::Create(p));
    ASSERT_NE(engine, nullptr) << UdpEngine::GetLastError();
    // The threads are started before measuring, so memory touched by their start-up counts as
    // well.
    engine->Start(Property());
    const uint64_t grown = ResidentBytes() - before;
    UdpEngineImpl* e = Impl(engine);
    // 1048576 entries of 1024 bytes make the 1 GiB queue, and 256 << 20 bytes the 256 MiB ring.
    // Touching either one in full at creation would break the 128 MiB limit below.
    EXPECT_EQ(e->command_queue_->capacity(), 1048576u);
    EXPECT_EQ(e->command_queue_->entry_stride(), 1024u);
    EXPECT_EQ(e->history_memory_->ring_size, 256u << 20);
    std::cout << "resident memory grown by " << (grown >> 20) << " MiB\n";
    // The pages are touched as they are used, not at creation.
    EXPECT_LT(grown, uint64_t{128} << 20);
}

// The first engine shows the values used when the keys are absent from the bag, the second that
// each key changed here reaches its field, including how large values are cut.
TEST(UdpEngineCreateTest, KeysAreReadWithTheirDefaults) {
    FakeSockets fake;
    Property p = FakeBag();
    EnginePtr plain(UdpEngine::Create(p));
    ASSERT_NE(plain, nullptr);
    UdpEngineImpl* e = Impl(plain);
    EXPECT_EQ(e->retrans_timeout_us_, 500u);
    EXPECT_EQ(e->retrans_threshold_us_, 1000000u);
    EXPECT_EQ(e->reconnect_timeout_us_, 3000000u);
    EXPECT_EQ(e->close_timeout_us_, 1000000u);
    EXPECT_EQ(e->delete_timeout_us_, 10000000u);
    EXPECT_EQ(e->heartbeat_inv_us_, 1000000u);
    EXPECT_EQ(e->heartbeat_timeout_us_, 5000000u);
    // The key is given in microseconds but the field holds nanoseconds: 40 becomes 40000 here, and
    // 3 becomes 3000 below.
    EXPECT_EQ(e->tx_event_poll_inv_ns_, 40000u);
    EXPECT_EQ(e->reconnect_times_, 8);
    EXPECT_EQ(e->close_times_, 4);
    EXPECT_EQ(e->polling_ctrl_msg_count_, 64);
    EXPECT_EQ(e->polling_history_msg_count_, 32);
    EXPECT_EQ(e->polling_command_count_, 64);
    EXPECT_EQ(e->polling_timer_count_, 32);
    EXPECT_EQ(e->polling_history_queue_count_, 32u);
    EXPECT_EQ(e->polling_empty_list_count_, 1000u);
    EXPECT_EQ(e->receive_idle_times_, 10u);
    EXPECT_TRUE(e->ack_busy_poll_);
    EXPECT_TRUE(e->copy_busy_poll_);
    EXPECT_EQ(e->message_handler_, nullptr);
    EXPECT_TRUE(e->manager_cpus_.empty());

    // Declared before the engine that points to it, so it is destroyed after that engine. Its
    // address is only compared; no thread is started to call it.
    struct Handler : tuk::rudp::MessageHandler {
        void OnMessage(tuk::rudp::Endpoint*, void*, int) override {}
    } handler;
    p.SetValue("RetransThresholdMicro", 4294967296UL + 7);  // kept modulo 2^32
    // The engine looks the key up under exactly this spelling. 70000 does not fit in 16 bits and
    // is kept as 70000 - 65536 = 4464.
    p.SetValue("PollingCommnadCount", 70000);               // 16 bits
    p.SetValue("TxEventPollInvMicro", 3);
    p.SetValue("AckManagerThreadIsBusyPoll", false);
    p.SetValue("MessageHandler", Pointer(&handler));
    p.SetValue("ManagerThreadCpuAffinity", "0");
    EnginePtr set(UdpEngine::Create(p));
    ASSERT_NE(set, nullptr);
    e = Impl(set);
    EXPECT_EQ(e->retrans_threshold_us_, 7u);
    EXPECT_EQ(e->polling_command_count_, 70000 - 65536);
    EXPECT_EQ(e->tx_event_poll_inv_ns_, 3000u);
    EXPECT_FALSE(e->ack_busy_poll_);
    EXPECT_EQ(e->message_handler_, &handler);
    EXPECT_EQ(e->manager_cpus_, "0");
}

// The first id is the wall clock in hundredths of a second times 1000000. At 1000.25 seconds that
// is 100025 * 1000000, which leaves a million ids before the seed of an engine created one
// hundredth later.
TEST(UdpEngineCreateTest, ConnectionIdsAreSeededFromTheClock) {
    FakeSockets fake;
    timespec before;
    // Read before Create, so the engine's own reading cannot be lower, short of the clock being
    // set back.
    clock_gettime(CLOCK_REALTIME, &before);
    EnginePtr engine(UdpEngine::Create(*std::make_unique<Property>(FakeBag())));
    ASSERT_NE(engine, nullptr);
    const uint64_t seed = Impl(engine)->next_conn_id_.load();
    EXPECT_EQ(seed % 1000000, 0u);
    const uint64_t hundredths = seed / 1000000;
    const uint64_t then = static_cast<uint64_t>(before.tv_sec) * 100 + before.tv_nsec / 10000000;
    EXPECT_GE(hundredths, then);
    EXPECT_LE(hundredths, then + 500);  // within five seconds
}

TEST(UdpEngineLifecycleTest, StartRunsTheFourNamedThreadsAndStopJoinsThem) {
    // No engine thread may be left over from an earlier test, or the counts below would be wrong.
    EXPECT_EQ(CountEngineThreads(), 0);
    LogRecorder log;
    EnginePtr engine(
        UdpEngine::Create(*std::make_unique<Property>(zor_test::SmallEngineProperty())));
    ASSERT_NE(engine, nullptr) << UdpEngine::GetLastError();
    engine->Start(Property());
    // Each thread names itself as it starts.
    for (int i = 0; i < 2 * testing::ScaledMs(1000) && CountEngineThreads() < 4; ++i) usleep(500);
    std::vector<std::string> names = ThreadNames();
    for (const char* name : {"tuk-rudp-man", "tuk-rudp-recv", "tuk-rudp-copy", "tuk-rudp-ack"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    for (const char* line : {"start manager thread ...", "start receive thread ...",
                             "start data copy thread ...", "start ack thread ..."})
        EXPECT_TRUE(log.Saw(line)) << line;
    engine->Stop();
    // Counted at once, with no waiting: the threads must already be gone when Stop returns. The
    // socket pointers below are null by then too.
    EXPECT_EQ(CountEngineThreads(), 0);
    EXPECT_FALSE(Impl(engine)->running_.load());
    EXPECT_EQ(Impl(engine)->ctrl_socket_, nullptr);
    EXPECT_EQ(Impl(engine)->data_socket_, nullptr);
    EXPECT_EQ(Impl(engine)->ack_socket_, nullptr);
    EXPECT_TRUE(log.Saw("stop manager thread"));
    EXPECT_TRUE(log.Saw("stop receive thread"));
    engine->Stop();             // again: nothing left to do
    engine->Start(Property());  // a stopped engine does not come back
    EXPECT_EQ(CountEngineThreads(), 0);
    EXPECT_TRUE(log.Saw("engine is stopped, not started again"));
}

TEST(UdpEngineLifecycleTest, DestroyJoinsBeforeTheSocketsGo) {
    FakeSockets fake;
    EnginePtr engine(UdpEngine::Create(*std::make_unique<Property>(FakeBag())));
    ASSERT_NE(engine, nullptr);
    engine->Start(Property());
    engine->Start(Property());  // once only
    for (int i = 0; i < 2 * testing::ScaledMs(1000) && CountEngineThreads() < 4; ++i) usleep(500);
    // Gives any extra threads from the second Start time to appear, since the loop above already
    // ends at four.
    usleep(2000);
    EXPECT_EQ(CountEngineThreads(), 4);
    ASSERT_EQ(FakeSockets::live.size(), 3u);
    // From here on the fakes note how many engine threads are alive when a socket is deleted. A
    // thread still running then could use a socket that is gone.
    FakeSockets::count_threads_at_delete = true;
    engine.reset();
    EXPECT_TRUE(FakeSockets::live.empty());
    EXPECT_EQ(FakeSockets::threads_alive_at_delete, 0);
}

TEST(UdpEngineLifecycleTest, ThreadsKeepTheirCpuLists) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The process may be confined to a few CPUs, so 0 cannot be assumed. The lowest allowed one is
    // taken; the search ends because a running process has at least one.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    FakeSockets fake;
    Property p = FakeBag();
    p.SetValue("ReceiveThreadCpuAffinity", std::to_string(cpu));
    EnginePtr engine(UdpEngine::Create(p));
    ASSERT_NE(engine, nullptr);
    engine->Start(Property());
    // The receive thread pins itself as it starts.
    cpu_set_t set;
    bool pinned = false;
    for (int i = 0; i < 1000 && !pinned; ++i) {
        // The conditions run in order: without a handle there is no thread to ask, and set is read
        // only after the call has filled it. The count must be 1, because an unpinned thread's
        // mask would contain this CPU as well.
        pinned = Impl(engine)->receive_thread_.native_handle() &&
                 pthread_getaffinity_np(Impl(engine)->receive_thread_.native_handle(), sizeof set,
                                        &set) == 0 &&
                 CPU_COUNT(&set) == 1 && CPU_ISSET(cpu, &set);
        if (!pinned) usleep(1000);
    }
    EXPECT_TRUE(pinned);
}

}  // namespace udp_engine_impl_test
}  // namespace rudp
}  // namespace tuk_impl
