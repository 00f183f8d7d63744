// The fast entry points over a real FPGA connection on the in-memory reliable-UDP engine, with
// the FPGA tables filled as the gateway's answers fill them: the owner check, the account and
// security look-ups, the record as it leaves (byte for byte), counters and journal, a cancel
// whose send fails, and repeated orders that allocate nothing.

#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <string>

#include "client/core/facade/business_facade.h"
#include "client/messages/records/fpga_tables.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/session/transport/udp_engine.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/fake_rudp_kit.h"
#include "tests/support/cpus.h"
#include "tests/support/heap_count.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace fast_order_test {

namespace zz = zor::zovuv_ori;
using zz::Context;
using zz::ContextTestPeer;
using zz::ZORErrorCode;

// All eight bytes differ, so a swapped byte order or a shifted field shows up when a record's
// bytes are compared.
constexpr uint64_t kToken = 0x1122334455667788ULL;

// The fake engine, except that in-place sends keep nothing (so they allocate nothing).
class QuietRudpKit : public FakeRudpKit {
public:
    // The 0 reads as an accepted send, so the caller still counts a success.
    int SendLiteMsgInPlace(Endpoint*, const char*, uint32_t) override { return 0; }
};

// What NewMessageFast resolves to while a test runs.
zz::fast::FastSlotSource g_source;
// Ignores the instance it is asked about and returns a copy of g_source as it stands, so a test
// chooses the owner of the next fast object by changing g_source before making it.
zz::fast::FastSlotSource Resolve(zz::ZORZovuvORI*) { return g_source; }

// An instance logged in (as far as the gate sees), its FPGA connection open on the fake
// engine and its tables holding account A0001 and security 600000.
struct FastRig {
    // Without `capture_log` no session line is built: the common log of a running library
    // admits no debug lines either.
    explicit FastRig(FakeRudpKit& kit, std::unique_ptr<zz::Recorder> journal = nullptr,
                     bool capture_log = true, const Settings& extra = {})
        : log(capture_log ? std::make_unique<CaptureLogSink>() : nullptr), engine(kit) {
        // Put in place directly, before the Context is built, so the rig runs no real process
        // start-up.
        ContextTestPeer::SetProcessState(zz::kProcessInit);
        zz::ZORProperties p;
        Fill(p, ConstructibleSettings());
        p.SetValue("fpga_bind_ip_address", "127.0.0.1");
        p.SetValue("1_is_use_udpengine", "1");
        // Shows up in the order and cancel records as a four-byte field, "5" and three blanks.
        p.SetValue("order_way", "5");
        Fill(p, extra);
        context = std::make_unique<Context>(&app, &p, &engine, std::move(journal));
        EXPECT_EQ(context->state(), zz::kConstructed) << (log ? log->All() : "");
        zor::api::impl::UDPConnectionImpl* fpga = context->fpga_connection();
        // gtest's fatal ASSERT macros cannot be used in a constructor, so the failure is recorded
        // and the rest of the set-up is skipped, leaving proxy null.
        if (fpga == nullptr) {
            ADD_FAILURE() << "no FPGA connection";
            return;
        }
        EXPECT_EQ(fpga->AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
        // AsyncConnect returning 0 means just that the attempt began. The fake engine has to be
        // told to complete it, on the endpoint that attempt made, so this must follow the call
        // above.
        kit.FireConnect(kit.last_endpoint());

        proxy = context->business_facade()->proxy_client();
        proxy->SetVersion("V3.2.3.3");
        proxy->SetFPGAEnabled(true);
        // The 4 and 5 leave as bytes 4 and 5 of a record. The token and the 9 come near its end:
        // at offsets 113 and 121 of an order, 92 and 100 of a cancel.
        const auto entry = zz::fast::MakeFpgaAccountEntry("A0001", 3, 4, 5, kToken, 9);
        proxy->AddFPGAAccountInfo(reinterpret_cast<const uint8_t*>(entry.data()));
        // Goes into the table as 32 bits but leaves in an order as two, 23 01, at offset 6.
        const int32_t security = 0x0123;
        proxy->SetFPGASecurityInfo(600000, &security);
        ContextTestPeer::SetState(*context, zz::kLoggedIn);

        // The resolver and g_source are process-wide, and NewMessageFast consults them when an
        // object is made, so both must be set before the first NewOrder or NewCancel.
        zz::fast::SetFastSlotResolver(&Resolve);
        g_source = ContextTestPeer::Source(*context, context->GetInstanceId());
    }
    // Runs before the members are destroyed, so the Context is not torn down in a logged-in state
    // that no Login brought about. Clearing g_source stops a later object from being given the
    // source of a Context that is gone.
    ~FastRig() {
        ContextTestPeer::SetState(*context, zz::kConstructed);
        g_source = {};
    }

    // The caller owns the result and must pass it to DeleteMessage. The account and security are
    // parameters because they are what the table look-ups accept or refuse; the other values are
    // fixed so that the record's bytes can be written out in advance.
    zz::ZORReqCashAuctionOrderMsg* NewOrder(const char* account, const char* security) {
        zz::ZORReqCashAuctionOrderMsg* m = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(api());
        EXPECT_NE(m, nullptr);
        m->SetCustId("C001");
        m->SetFundAccountId("F001");
        m->SetBranchId("B01");
        m->SetAccountId(account);
        m->SetSecurityId(security);
        m->SetMarketId(101);
        m->SetSide('1');
        m->SetOrderQty(300);
        m->SetPrice(10.1);
        m->SetOrderType('2');
        m->SetBatchClOrdNo(77);
        m->SetOpuId(6);
        return m;
    }
    // Carries no security, so the account is the one table look-up that can refuse it. The caller
    // deletes it, as with NewOrder.
    zz::ZORReqCashCancelOrderMsg* NewCancel(const char* account) {
        zz::ZORReqCashCancelOrderMsg* m = zz::ZORReqCashCancelOrderMsg::NewMessageFast(api());
        EXPECT_NE(m, nullptr);
        m->SetCustId("C001");
        m->SetFundAccountId("F001");
        m->SetBranchId("B01");
        m->SetAccountId(account);
        m->SetOrigClOrdNo(12345);
        m->SetMarketId(101);
        return m;
    }
    // Never dereferenced: NewMessageFast asks the resolver above.
    zz::ZORZovuvORI* api() { return reinterpret_cast<zz::ZORZovuvORI*>(this); }

    // Declaration order matters. The log comes first so that it can catch lines written while the
    // Context is built, and destruction runs in reverse, so the Context goes before the handler
    // and engine whose addresses it was given.
    std::unique_ptr<CaptureLogSink> log;
    zor::api::impl::UDPEngine engine;
    RecordingQuantHandler app;
    std::unique_ptr<Context> context;
    zz::ProxyClient* proxy = nullptr;
};

// Little-endian bytes of `value`.
template <class T>
std::string LE(T value) {
    // The lowest byte comes first: LE<uint16_t>(0x0123) gives 23 01. Widening to 64 bits before
    // the shift keeps it defined for narrow types.
    std::string out(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>((uint64_t(value) >> (8 * i)) & 0xFF);
    return out;
}
// The text must not be longer than the width, since the subtraction is unsigned. Blank("B01", 10)
// is B01 and seven spaces.
std::string Blank(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

TEST(FastOrder, AnOrderLeavesCompletedFromTheTablesAndIsCountedAndJournalled) {
    InOwnProcess([] {
        // Declared before the rig so that it outlives the engine built over it.
        FakeRudpKit kit;
        auto journal = std::make_unique<CapturingRecorder>();
        // Ownership moves into the Context below; this plain pointer stays usable while the rig
        // lives.
        CapturingRecorder* kept = journal.get();
        // A CPU of the process's (CPU 0 need not be one).
        const int cpu = ProcessCpus().back();
        FastRig rig(kit, std::move(journal), true, {{"send_thread_cpu", std::to_string(cpu)}});
        zz::ZORReqCashAuctionOrderMsg* order = rig.NewOrder("A0001", "600000");
        ASSERT_EQ(rig.context->ReqCashAuctionOrderFast(order, 4242), 0);
        // The first fast order pinned its thread to send_thread_cpu (which, on a process of
        // one CPU, only the line tells).
        cpu_set_t cpus;
        // Pid 0 means the calling thread, so this check has to run on the thread that sent the
        // order.
        ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
        EXPECT_EQ(CPU_COUNT(&cpus), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &cpus));
        EXPECT_NE(rig.log->All().find("Bind send thread cpu[" + std::to_string(cpu) + "] success."),
                  std::string::npos)
            << rig.log->All();

        // Quantity and price leave as scaled integers: 300 becomes 30000 (times 100) and 10.1
        // becomes 101000 (times 10000). The first literal needs its explicit length because it
        // begins with a zero byte, which would otherwise end the string at once.
        const std::string golden = std::string("\x00\x10\xE4\x39", 4) + '\x04' + '\x05' +
                                   LE<uint16_t>(0x0123) + '\x01' + LE<uint16_t>(6) +
                                   LE<uint64_t>(77) + '1' + LE<int64_t>(30000) +
                                   LE<int64_t>(101000) + '2' + Blank("C001", 16) +
                                   Blank("F001", 16) + Blank("B01", 10) + Blank("A0001", 12) +
                                   Blank("600000", 8) + LE<uint16_t>(101) + Blank("5", 4) +
                                   LE<int64_t>(4242) + LE<uint64_t>(kToken) + LE<uint16_t>(9) +
                                   std::string(4, '\0');
        ASSERT_EQ(golden.size(), 127u);
        const auto sent = kit.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, FakeRudpKit::kZeroCopy);
        EXPECT_EQ(sent[0].bytes, golden);
        EXPECT_EQ(rig.proxy->req_order_nr.load(), 1u);
        EXPECT_EQ(rig.proxy->req_order_success_nr.load(), 1u);
        EXPECT_EQ(rig.proxy->req_order_fail_nr.load(), 0u);
        const auto entries = kept->Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, 0);
        EXPECT_EQ(entries[0].bytes, golden);

        // The object keeps its slot: sent again, the record leaves whole with its new id.
        ASSERT_EQ(rig.context->ReqCashAuctionOrderFast(order, 4343), 0);
        std::string again = golden;
        // The request id starts at 105: 37 bytes up to the order type, 62 of blank-padded text, 2
        // of market and 4 of order way. Nothing else may differ from the first send.
        again.replace(105, 8, LE<int64_t>(4343));
        ASSERT_EQ(kit.sent().size(), 2u);
        EXPECT_EQ(kit.sent()[1].bytes, again);
        EXPECT_EQ(kept->Entries().back().bytes, again);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    });
}

TEST(FastOrder, RefusalsSendNothing) {
    InOwnProcess([] {
        FakeRudpKit kit;
        FastRig rig(kit);
        Context& c = *rig.context;
        struct Case {
            const char* what;
            zz::ZORReqCashAuctionOrderMsg* order;
            int32_t code;
        };
        zz::ZORReqCashAuctionOrderMsg* normal = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
        normal->SetAccountId("A0001");
        normal->SetSecurityId("600000");
        zz::ZORReqCashAuctionOrderMsg* stamped = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
        // The instance id now matches this Context, which shows that the id alone does not make a
        // message a fast one.
        static_cast<zz::ZORReqCashAuctionOrderMsgBase*>(stamped)->m_instance_id =
            c.GetInstanceId();
        // An id one higher gives an object owned by some other instance. The true source must be
        // back before the table below, whose rows make their own orders as it is initialised.
        g_source = ContextTestPeer::Source(c, c.GetInstanceId() + 1);
        zz::ZORReqCashAuctionOrderMsg* other = rig.NewOrder("A0001", "600000");
        g_source = ContextTestPeer::Source(c, c.GetInstanceId());
        // In the row "?99999", the '?' lies 15 above '0' in ASCII, so read as a digit it would
        // give 15 * 100000 + 99999 = 1599999.
        const Case cases[] = {
            {"made by NewMessage", normal, ZORErrorCode::kMessageNotCreatedByClient},
            {"normal, stamped by this instance", stamped, ZORErrorCode::kMessageNotCreatedByClient},
            {"another instance's", other, ZORErrorCode::kMessageNotCreatedByClient},
            {"unknown account", rig.NewOrder("A9999", "600000"), ZORErrorCode::kAccountIdxNotExist},
            {"unknown security", rig.NewOrder("A0001", "600001"), ZORErrorCode::kSecurityIdxNotExist},
            // Non-digits reach past the table's million entries.
            {"code beyond the table", rig.NewOrder("A0001", "?99999"),
             ZORErrorCode::kSecurityIdxNotExist},
            {"null", nullptr, ZORErrorCode::kNullPointerError},
        };
        for (const Case& k : cases) {
            EXPECT_EQ(c.ReqCashAuctionOrderFast(k.order, 1), k.code) << k.what;
            if (k.order != nullptr) zz::ZORReqCashAuctionOrderMsg::DeleteMessage(k.order);
        }
        EXPECT_TRUE(kit.sent().empty());
        EXPECT_EQ(kit.attempts(FakeRudpKit::kZeroCopy), 0);
        // A refused call is not counted as a request at all, unlike a send that fails in the
        // engine, which counts as both a request and a failure.
        EXPECT_EQ(rig.proxy->req_order_nr.load(), 0u);

        zz::ZORReqCashCancelOrderMsg* normal_cancel = zz::ZORReqCashCancelOrderMsg::NewMessage();
        EXPECT_EQ(c.ReqCashCancelOrderFast(normal_cancel, 1),
                  ZORErrorCode::kMessageNotCreatedByClient);
        zz::ZORReqCashCancelOrderMsg* unknown = rig.NewCancel("A9999");
        EXPECT_EQ(c.ReqCashCancelOrderFast(unknown, 1), ZORErrorCode::kAccountIdxNotExist);
        EXPECT_EQ(c.ReqCashCancelOrderFast(nullptr, 1), ZORErrorCode::kNullPointerError);
        // Order 0 names no order: the gateway's refusal could reach no request.
        zz::ZORReqCashCancelOrderMsg* unnamed = rig.NewCancel("A0001");
        // The account is a known one, so the zero order number is all that can cause the refusal.
        unnamed->SetOrigClOrdNo(0);
        EXPECT_EQ(c.ReqCashCancelOrderFast(unnamed, 1), ZORErrorCode::kBasicFieldsError);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(normal_cancel);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(unknown);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(unnamed);
        EXPECT_TRUE(kit.sent().empty());
    });
}

TEST(FastOrder, ACancelIsJournalledAsACancelAndAsSentOnlyWhenItLeaves) {
    InOwnProcess([] {
        FakeRudpKit kit;
        auto journal = std::make_unique<CapturingRecorder>();
        CapturingRecorder* kept = journal.get();
        FastRig rig(kit, std::move(journal));
        zz::ZORReqCashCancelOrderMsg* cancel = rig.NewCancel("A0001");

        // Makes the next zero-copy send fail; the one after it, with id 89, goes through.
        kit.Script(FakeRudpKit::kZeroCopy, {3});
        EXPECT_EQ(rig.context->ReqCashCancelOrderFast(cancel, 88), -6);
        // The cancel is journalled as a request (kind 2) even though its send failed, while kind
        // 0, the bytes that left, stays empty.
        EXPECT_EQ(kept->OfKind(2).size(), 1u);
        EXPECT_TRUE(kept->OfKind(0).empty());
        EXPECT_EQ(rig.proxy->req_order_nr.load(), 1u);
        EXPECT_EQ(rig.proxy->req_order_fail_nr.load(), 1u);

        // The same object is sent again after the failure, so a failed send must leave its slot
        // fit for use.
        ASSERT_EQ(rig.context->ReqCashCancelOrderFast(cancel, 89), 0);
        const auto sent = kit.sent();
        ASSERT_EQ(sent.size(), 1u);
        const std::string& rec = sent[0].bytes;
        ASSERT_EQ(rec.size(), 106u);
        EXPECT_EQ(rec.substr(0, 6), std::string("\x01\x23\x8C\xB9\x04\x05", 6));
        EXPECT_EQ(rec.substr(8, 8), LE<int64_t>(12345));
        EXPECT_EQ(rec.substr(66, 12), Blank("A0001", 12));
        EXPECT_EQ(rec.substr(80, 4), Blank("5", 4));
        EXPECT_EQ(rec.substr(84, 8), LE<int64_t>(89));
        EXPECT_EQ(rec.substr(92, 8), LE<uint64_t>(kToken));
        EXPECT_EQ(rec.substr(100, 2), LE<uint16_t>(9));
        // Two attempts give two kind 2 entries, but one kind 0 entry for the one that left.
        EXPECT_EQ(kept->OfKind(2).size(), 2u);
        ASSERT_EQ(kept->OfKind(0).size(), 1u);
        EXPECT_EQ(kept->OfKind(0)[0].bytes, rec);
        EXPECT_EQ(rig.proxy->req_order_success_nr.load(), 1u);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    });
}

TEST(FastOrder, RepeatedOrdersAllocateNothing) {
    // GTEST_SKIP returns from the function it stands in, so it must be here and not inside the
    // lambda.
    if (!HeapCount::Available()) GTEST_SKIP() << "no allocation hook in this build";
    InOwnProcess([] {
        QuietRudpKit kit;
        // No journal and no log sink, since the test versions of both store what they are given
        // and would add allocations of their own.
        FastRig rig(kit, nullptr, /*capture_log=*/false);
        zz::ZORReqCashAuctionOrderMsg* order = rig.NewOrder("A0001", "600000");
        ASSERT_EQ(rig.context->ReqCashAuctionOrderFast(order, 1), 0);  // pins the thread once
        uint64_t allocations = 0;
        {
            // The count covers the loop alone. It is read into a plain variable, and the check
            // waits until the counter is gone, so gtest's own work is not counted.
            HeapCount count;
            for (int64_t id = 2; id < 200; ++id) {
                // Leaves the loop without a gtest macro while counting; an early exit is caught by
                // the success count below.
                if (rig.context->ReqCashAuctionOrderFast(order, id) != 0) break;
            }
            allocations = count.Allocations();
        }
        EXPECT_EQ(allocations, 0u);
        // One warm-up order and ids 2 to 199 make 1 + 198 = 199. Without this check, a loop that
        // stopped at its first send could pass with zero allocations.
        EXPECT_EQ(rig.proxy->req_order_success_nr.load(), 199u);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    });
}

}  // namespace fast_order_test
}  // namespace zor_test
