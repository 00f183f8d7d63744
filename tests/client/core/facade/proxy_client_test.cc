// The proxy client: the version rule and the rebuilt business client, the journal and the
// counters per kind of request, the pinned first order thread, the FPGA tables and the caches
// the dispatch reads.

#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/context/context.h"
#include "client/core/facade/proxy_client.h"
#include "client/messages/records/fpga_tables.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/child.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor_test {
namespace proxy_client_test {

using zor::api::LogLevel;
using namespace zor::zovuv_ori;

// Deleter that hands a message back through its class's static DeleteMessage, the counterpart of
// the NewMessage calls below, so a test that leaves early on a failed ASSERT still releases its
// messages.
template <class T>
struct Del {
    void operator()(T* p) const { T::DeleteMessage(p); }
};
// Owns one message for the length of a scope. The proxy calls get the raw pointer through get(),
// so the Owned has to outlive the call.
template <class T>
using Owned = std::unique_ptr<T, Del<T>>;

// Counts the captured lines of exactly this level that contain `text`. The whole condition is one
// bool added to n, so a line holding the text twice still counts once.
size_t Lines(const CaptureLogSink& log, LogLevel level, const std::string& text) {
    size_t n = 0;
    for (const auto& l : log.Lines()) n += l.level == level && l.text.find(text) != std::string::npos;
    return n;
}

TEST(ProxyClientVersion, ComparedAfterTheFirstCharacter) {
    struct Case {
        std::string a;
        std::string b;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"V3.2.3.3", "V3.2.3.3", true},   {"V3.2.3.10", "V3.2.3.3", true},
        {"V3.3", "V3.2.3.3", true},       {"V3.2.3.3.1", "V3.2.3.3", true},
        {"V3.2.3", "V3.2.3.3", false},    {"V3.2.2.9", "V3.2.3.3", false},
        {"Unknown", "V3.2.3.3", false},   {"3.2.3.3", "V3.2.3.3", false},
        {"X4", "V3.2.3.3", true},         {"", "V3.2.3.3", false},
        {"V3.2.3.3", "", false},          {"V3..3", "V3.2.3.3", false},
        {"V99999999999", "V3", false},    {"V3.2.3.3x", "V3.2.3.3", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVersionGreaterOrEqual(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(ProxyClientVersion, EachNewTextBuildsTheBusinessClientOnce) {
    struct Step {
        std::string version;
        uint32_t builds;
        const char* line;  // logged by this step, or null
    };
    const std::vector<Step> steps = {
        {"V3.2.3.3", 1, "Create BusinessClientV3_3_0."},
        {"V3.2.3.3", 1, nullptr},
        {"V3.2.2.9", 2, "Create BusinessClientOriginal."},
        {"", 3, "Create BusinessClientOriginal."},  // read as "Unknown"
        {"Unknown", 3, nullptr},
    };
    ProxyRig rig;
    // Nothing to send with before the first version answer.
    Owned<ZORReqCashFundQueryMsg> query(ZORReqCashFundQueryMsg::NewMessage());
    // Of the calls made before a version is set, only this query is journaled as kind 3 and
    // counted as a failed query; the checks after the block expect exactly one of each, so the
    // subscription and the raw Send must add nothing to them.
    EXPECT_EQ(rig.proxy.ReqCashFundQuery(query.get(), 1), ZORErrorCode::kNotSuccessfullyConstructed);
    EXPECT_EQ(rig.proxy.ReqSubsPlatFormState(1), ZORErrorCode::kNotSuccessfullyConstructed);
    EXPECT_EQ(rig.proxy.Send("x", 1), ZORErrorCode::kNotSuccessfullyConstructed);
    EXPECT_EQ(rig.proxy.GetMessageCache(RequestCache::kCashOrdQuery), nullptr);
    char record[zor::zovuv_ori::fast::OrderCacheEntry::kSize];
    EXPECT_FALSE(rig.proxy.FindOrderMessageCache(1, record));
    EXPECT_EQ(rig.recorder.OfKind(3).size(), 1u);
    EXPECT_EQ(rig.proxy.req_query_fail_nr.load(), 1u);

    for (const Step& s : steps) {
        // A new sink for each step, opened before SetVersion, so the line counts cover this step
        // alone while business_builds() keeps adding up.
        CaptureLogSink log;
        rig.proxy.SetVersion(s.version);
        EXPECT_EQ(rig.proxy.business_builds(), s.builds) << s.version;
        // The short prefix matches a build line of either class, so a step that logged the wrong
        // one, or two, fails here or on the exact text that follows.
        EXPECT_EQ(Lines(log, LogLevel::kInfo, "Create Business"), s.line != nullptr ? 1u : 0u);
        if (s.line != nullptr) EXPECT_EQ(Lines(log, LogLevel::kInfo, s.line), 1u) << s.version;
    }
    EXPECT_EQ(rig.proxy.vob_version(), "Unknown");
    // The same message that was refused before the first version now goes out: the refusal came
    // from the missing client, not from the message.
    EXPECT_EQ(rig.proxy.ReqCashFundQuery(query.get(), 2), 0);
    // The dispatch's caches are the business client's.
    BusinessClientOriginal* client = rig.proxy.business_client();
    // Compared by pointer: the cancel cache belongs to the TE order mode, the query cache to the
    // common part. Both must come from the client built last, not from one it replaced.
    EXPECT_EQ(rig.proxy.GetMessageCache(RequestCache::kCashCancelOrder),
              client->te_order_mode()->GetCancelMessageCache());
    EXPECT_EQ(rig.proxy.GetMessageCache(RequestCache::kCashOrdQuery),
              client->business_common()->GetMessageCache(RequestCache::kCashOrdQuery));
}

// Each kind of request row: its journal kind and the counters it moves, sent and refused.
TEST(ProxyClientRequests, JournalAndCountersPerKind) {
    // The group of counters a request moves. Transfers are kNone: they are journaled but move
    // neither the order nor the query counters.
    enum Family { kOrder, kQuery, kNone };
    struct Row {
        const char* name;
        uint8_t kind;
        Family family;
        // Makes its own message and frees it on return, after the request call has finished, so a
        // row can be run any number of times.
        std::function<int32_t(ProxyClient&)> send;
    };
    const std::vector<Row> rows = {
        {"cash order", 1, kOrder,
         [](ProxyClient& p) {
             Owned<ZORReqCashAuctionOrderMsg> m(ZORReqCashAuctionOrderMsg::NewMessage(1));
             return p.ReqCashAuctionOrder(m.get(), 1);
         }},
        {"cash cancel", 2, kOrder,
         [](ProxyClient& p) {
             Owned<ZORReqCashCancelOrderMsg> m(ZORReqCashCancelOrderMsg::NewMessage());
             // No order 7 was ever sent on this rig; the cancel is still expected to go out and
             // count as sent.
             m->SetOrigClOrdNo(7);
             return p.ReqCashCancelOrder(m.get(), 1);
         }},
        {"margin order", 51, kOrder,
         [](ProxyClient& p) {
             Owned<ZORReqMarginOrderMsg> m(ZORReqMarginOrderMsg::NewMessage(1));
             return p.ReqMarginOrder(m.get(), 1);
         }},
        {"margin repay", 51, kOrder,
         [](ProxyClient& p) {
             Owned<ZORReqMarginExtRepayMsg> m(ZORReqMarginExtRepayMsg::NewMessage());
             return p.ReqMarginExtRepay(m.get(), 1);
         }},
        {"margin cancel", 52, kOrder,
         [](ProxyClient& p) {
             Owned<ZORReqMarginCancelOrderMsg> m(ZORReqMarginCancelOrderMsg::NewMessage());
             m->SetOrigCliOrdNo(7);
             return p.ReqMarginCancelOrder(m.get(), 1);
         }},
        {"cash query", 3, kQuery,
         [](ProxyClient& p) {
             Owned<ZORReqCashOrderQueryMsg> m(ZORReqCashOrderQueryMsg::NewMessage());
             return p.ReqCashOrderQuery(m.get(), 1);
         }},
        {"cash trade-order query", 3, kQuery,
         [](ProxyClient& p) {
             Owned<ZORReqCashTradeOrderQueryMsg> m(ZORReqCashTradeOrderQueryMsg::NewMessage());
             return p.ReqCashTradeOrderQuery(m.get(), 1);
         }},
        {"cash transfer", 4, kNone,
         [](ProxyClient& p) {
             Owned<ZORReqExtShareTransferMsg> m(ZORReqExtShareTransferMsg::NewMessage());
             return p.ReqExtShareTransfer(m.get(), 1);
         }},
        {"margin query", 53, kQuery,
         [](ProxyClient& p) {
             Owned<ZORReqMarginFundQueryMsg> m(ZORReqMarginFundQueryMsg::NewMessage());
             return p.ReqMarginFundQuery(m.get(), 1);
         }},
        {"margin transfer", 54, kNone,
         [](ProxyClient& p) {
             Owned<ZORReqMarginExternalInsTETransFundReqMsg> m(
                 ZORReqMarginExternalInsTETransFundReqMsg::NewMessage());
             return p.ReqMarginExternalInsTETransFundReq(m.get(), 1);
         }},
    };
    for (const Row& row : rows) {
        // The result the rig's send gives back: 0 for a request that leaves, -9 for one that is
        // refused at the send.
        for (int32_t result : {0, -9}) {
            // A new rig for each row and result, so the counters start at zero and the journal
            // entries can be checked by index.
            ProxyRig rig;
            // Margin requests go to a margin gateway.
            if (std::string(row.name).rfind("margin", 0) == 0) {
                // rfind from position 0 can match only at the start, so this is a prefix test on
                // the row's name: renaming a row can change the gateway type it runs against.
                rig.proxy.SetBusinessAbstractType(2);
            }
            rig.proxy.SetVersion("V3.2.3.3");
            rig.state.result = result;
            const int32_t code = row.send(rig.proxy);
            const std::string what = std::string(row.name) + " send result " + std::to_string(result);
            // Only zero against nonzero is checked, so the code need not be the -9 the send
            // returned.
            EXPECT_EQ(code != 0, result != 0) << what << " code " << code;
            const auto entries = rig.recorder.Entries();
            // A request is journaled before its send, and a second entry of kind 0 follows only
            // when the send succeeded. The ASSERT also guards the indexing of entries below.
            ASSERT_EQ(entries.size(), result == 0 ? 2u : 1u) << what;
            EXPECT_EQ(entries[0].kind, row.kind) << what;
            if (result == 0) {
                EXPECT_EQ(entries[1].kind, 0) << what;
                EXPECT_EQ(entries[1].bytes, entries[0].bytes) << what;
                // The enhanced trade-order query leaves as another message than the request's.
                if (std::string(row.name) != "cash trade-order query") {
                    EXPECT_EQ(rig.state.frames().back(), entries[1].bytes) << what;
                }
            }
            const uint32_t sent = result == 0 ? 1 : 0;
            const uint32_t failed = 1 - sent;
            const std::vector<uint32_t> orders = {rig.proxy.req_order_nr, rig.proxy.req_order_success_nr,
                                                  rig.proxy.req_order_fail_nr};
            const std::vector<uint32_t> queries = {rig.proxy.req_query_nr, rig.proxy.req_query_success_nr,
                                                   rig.proxy.req_query_fail_nr};
            // Total, success, fail: {1, 1, 0} for a request that left and {1, 0, 1} for a refused
            // one. The group the row does not belong to must stay at {0, 0, 0}.
            const std::vector<uint32_t> moved = {1, sent, failed};
            const std::vector<uint32_t> still = {0, 0, 0};
            EXPECT_EQ(orders, row.family == kOrder ? moved : still) << what;
            EXPECT_EQ(queries, row.family == kQuery ? moved : still) << what;
        }
    }
}

// A refusal over the message's own fields, before any send: the price 1e20 gives kBasicFieldsError
// and no frame leaves, yet the query is journaled once and counted as failed.
TEST(ProxyClientRequests, ARefusedQueryLeavesOneRecord) {
    ProxyRig rig;
    rig.proxy.SetVersion("V3.2.3.3");
    Owned<ZORReqCashMaxOrderQtyQueryMsg> m(ZORReqCashMaxOrderQtyQueryMsg::NewMessage());
    m->SetPrice(1e20);
    EXPECT_EQ(rig.proxy.ReqCashMaxOrderQtyQuery(m.get(), 1), ZORErrorCode::kBasicFieldsError);
    ASSERT_EQ(rig.recorder.Entries().size(), 1u);
    EXPECT_EQ(rig.recorder.Entries()[0].kind, 3);
    EXPECT_EQ(rig.proxy.req_query_nr.load(), 1u);
    EXPECT_EQ(rig.proxy.req_query_fail_nr.load(), 1u);
    EXPECT_TRUE(rig.state.frames().empty());
}

// The CPUs the calling thread may run on, in ascending order, so back() is the highest. The set is
// cleared first because the call's result is not checked: a failure then gives an empty list, not
// garbage.
std::vector<int> Affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

TEST(ProxyClientRequests, OnlyTheFirstOrderThreadIsPinned) {
    const std::vector<int> before = Affinity();
    ASSERT_FALSE(before.empty());
    const int cpu = before.back();
    // One round with a real CPU, one with 255, which must leave the threads unpinned.
    for (uint8_t setting : {static_cast<uint8_t>(cpu), uint8_t{255}}) {
        ProxyRig rig(setting);
        rig.proxy.SetVersion("V3.2.3.3");
        CaptureLogSink log;
        std::vector<int> first;
        std::vector<int> second;
        // Each thread is joined before the next starts, which fixes which one sends the first
        // order and makes reading `first` and `second` afterwards free of races. Affinity belongs
        // to a thread, so pinning this one leaves the test's own thread as it was.
        std::thread([&] {
            Owned<ZORReqCashFundQueryMsg> q(ZORReqCashFundQueryMsg::NewMessage());
            rig.proxy.ReqCashFundQuery(q.get(), 1);  // not an order: binds nothing
            Owned<ZORReqCashAuctionOrderMsg> m(ZORReqCashAuctionOrderMsg::NewMessage(1));
            rig.proxy.ReqCashAuctionOrder(m.get(), 1);
            first = Affinity();
        }).join();
        std::thread([&] {
            // A margin order this time: the first order, a cash one, has already used up the
            // pinning for both kinds.
            Owned<ZORReqMarginOrderMsg> m(ZORReqMarginOrderMsg::NewMessage(1));
            rig.proxy.ReqMarginOrder(m.get(), 2);
            second = Affinity();
        }).join();
        const bool pins = setting != 255;
        EXPECT_EQ(first, pins ? std::vector<int>{cpu} : before);
        EXPECT_EQ(second, before);
        // On a machine with a single CPU the pinned and unpinned sets are equal, and only this
        // line count tells the two settings apart.
        EXPECT_EQ(Lines(log, LogLevel::kDebug, "Bind send thread cpu[" + std::to_string(cpu) +
                                                   "] success."),
                  pins ? 1u : 0u);
    }
}

// The process (as under taskset) starts on all of this thread's CPUs but its last: the first
// order's thread is pinned to a CPU among them, and refused, with a warning and its CPUs kept,
// for the CPU left out. The fast path's pinning does the same.
TEST(ProxyClientRequests, PinningKeepsToTheCpusOfTheProcess) {
    const std::vector<int> mine = Affinity();
    if (mine.size() < 2) GTEST_SKIP() << "needs two CPUs";
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    // Copies all but the last CPU. With {0, 1, 2, 3} the child gets {0, 1, 2}, is told 2 as the
    // inside CPU and 3 as the outside one.
    for (size_t i = 0; i + 1 < mine.size(); ++i) CPU_SET(mine[i], &narrow);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // The child inherits this thread's CPUs, and keeps them through its exec.
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    const ChildResult r = RunSelf("ProxyClientRequestsChild.PinningKeepsToTheCpusOfTheProcess",
                                  {{"ZOR_TEST_INSIDE_CPU", std::to_string(mine[mine.size() - 2])},
                                   {"ZOR_TEST_OUTSIDE_CPU", std::to_string(mine.back())}});
    // Put back before the child's result is checked, so a failure there does not leave later tests
    // on the narrowed set.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Exit code 0 alone is not enough: gtest also returns it when the test was skipped or the
    // filter matched nothing.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// The half that runs in the child started by the test above, which passes both CPU numbers in the
// environment.
TEST(ProxyClientRequestsChild, PinningKeepsToTheCpusOfTheProcess) {
    ZOR_CHILD_ONLY();
    const int inside = std::stoi(getenv("ZOR_TEST_INSIDE_CPU"));
    const int outside = std::stoi(getenv("ZOR_TEST_OUTSIDE_CPU"));
    const std::vector<int> given = Affinity();
    // The list is ascending and the outside CPU is higher than the inside one, so this proves that
    // the narrowed set was inherited without the outside CPU.
    ASSERT_EQ(given.back(), inside);
    // `line` is the text that follows the CPU number in the log. It is matched literally, so it
    // has to stay letter for letter what the client logs.
    struct Row {
        int cpu;
        std::vector<int> after;
        const char* line;
    };
    // `pin` on a thread of its own leaves that thread's CPU set as the row says, with the
    // row's one log line.
    auto PinsAsTheRowSays = [&](const Row& row, CaptureLogSink& log,
                                const std::function<void()>& pin) {
        std::vector<int> after;
        // The pinning ends with this thread, so the next run starts from the full inherited set
        // again; the outside row's expected `given` depends on that.
        std::thread([&] {
            pin();
            after = Affinity();
        }).join();
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(Lines(log, row.cpu == inside ? LogLevel::kDebug : LogLevel::kWarning,
                        "Bind send thread cpu[" + std::to_string(row.cpu) + row.line),
                  1u)
            << log.All();
    };
    const std::string outside_text = std::to_string(outside);
    const Row rows[] = {
        {inside, {inside}, "] success."},
        {outside, given, "] falied. send_thread_cpu "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpu);
        // Through the proxy client: the first cash order's thread.
        {
            // A new rig for each row, since only a proxy's first order tries to pin its thread.
            ProxyRig rig(static_cast<uint8_t>(row.cpu));
            rig.proxy.SetVersion("V3.2.3.3");
            CaptureLogSink log;
            PinsAsTheRowSays(row, log, [&] {
                Owned<ZORReqCashAuctionOrderMsg> m(ZORReqCashAuctionOrderMsg::NewMessage(1));
                rig.proxy.ReqCashAuctionOrder(m.get(), 1);
            });
        }
        // Through the fast path's pinning of an API object.
        {
            ContextTestPeer::SetProcessState(kProcessInit);
            RecordingQuantHandler app;
            ZORProperties p;
            Fill(p, ConstructibleSettings());
            // Set after Fill, so the row's CPU is the value the Context is built with.
            p.SetValue("send_thread_cpu", std::to_string(row.cpu).c_str());
            // Opened before the Context is constructed, so a failed construction can show its own
            // log in the ASSERT below.
            CaptureLogSink log;
            Context context(&app, &p);
            ASSERT_EQ(context.state(), kConstructed) << log.All();
            // BindCpu acts on the thread that calls it, so it runs inside the helper's thread, not
            // on the one that built the Context.
            PinsAsTheRowSays(row, log, [&] { context.BindCpu(); });
        }
    }
}

TEST(ProxyClientFpga, TablesAreFilledOnlyInFpgaMode) {
    ProxyRig rig;
    // Passed as a signed value, -65529, and read back below as 0xFFFF0007: the bits must survive
    // the trip unchanged.
    const int32_t entry = static_cast<int32_t>(0xFFFF0007u);
    const fast::FpgaAccountBytes account =
        fast::MakeFpgaAccountEntry("A0001", 1, 2, 3, 0x1122334455667788ull, 4);
    const auto* record = reinterpret_cast<const uint8_t*>(account.data());

    // Off: refused.
    EXPECT_EQ(rig.proxy.SetFPGASecurityInfo(600000, &entry), 0);
    EXPECT_EQ(rig.proxy.AddFPGAAccountInfo(record), 0);
    // On, before there is a business client, then before there is an FPGA order mode.
    rig.proxy.SetFPGAEnabled(true);
    // The 1 says only that the mode is on. There is no business client yet to keep the entry, and
    // the call gives the same answer as a stored one.
    EXPECT_EQ(rig.proxy.SetFPGASecurityInfo(600000, &entry), 1);
    rig.proxy.SetVersion("V3.2.3.3");
    // Switching the mode on before the client existed does not give the new client an FPGA order
    // mode.
    EXPECT_EQ(rig.proxy.business_client()->fpga_order_mode(), nullptr);
    EXPECT_EQ(rig.proxy.AddFPGAAccountInfo(record), 1);
    // Only a change acts: off, then on again, builds the FPGA order mode.
    rig.proxy.SetFPGAEnabled(true);
    EXPECT_EQ(rig.proxy.business_client()->fpga_order_mode(), nullptr);
    rig.proxy.SetFPGAEnabled(false);
    EXPECT_EQ(rig.proxy.SetFPGASecurityInfo(600000, &entry), 0);
    rig.proxy.SetFPGAEnabled(true);
    // Kept to the end of the test: the last check compares this pointer to show that the mode
    // object was not replaced.
    FPGAOrderModeImpl* fpga = rig.proxy.business_client()->fpga_order_mode();
    ASSERT_NE(fpga, nullptr);

    EXPECT_EQ(rig.proxy.SetFPGASecurityInfo(600000, &entry), 1);
    EXPECT_EQ(fpga->securities()->EntryAt(600000), 0xFFFF0007u);
    // Spelled Fpga, not FPGA: this call takes the entry by value and returns a bool, where
    // SetFPGASecurityInfo takes a pointer and returns 0 or 1. Both write the same table.
    EXPECT_TRUE(rig.proxy.SetFpgaSecurityInfo(1, 0xFFFF0008u));
    EXPECT_EQ(fpga->securities()->EntryAt(1), 0xFFFF0008u);
    {
        CaptureLogSink log;
        // This security number draws a warning that names it, yet the result is still 1, so the
        // log is the only sign of it here.
        EXPECT_EQ(rig.proxy.SetFPGASecurityInfo(1000000, &entry), 1);
        EXPECT_EQ(Lines(log, LogLevel::kWarning, "1000000"), 1u);
    }
    // Two records of one account are both kept, in arrival order.
    EXPECT_EQ(rig.proxy.AddFPGAAccountInfo(record), 1);
    EXPECT_TRUE(rig.proxy.SetFpgaAccountInfo(account.data()));
    // Exactly two also shows that the account records offered earlier, with the mode off or no
    // order mode in place, were not kept for later.
    EXPECT_EQ(fpga->accounts().Size(), 2u);
    // Switching on what is already on must change nothing; a new mode object here would drop the
    // tables just filled.
    rig.proxy.SetFPGAEnabled(true);
    EXPECT_EQ(rig.proxy.business_client()->fpga_order_mode(), fpga);
}

}  // namespace proxy_client_test
}  // namespace zor_test
