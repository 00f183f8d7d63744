// The gateway handler under a real session, end to end on 127.0.0.1 against the gateway
// simulator: the login's session replies reach the client core, a business answer the
// simulator builds from the request comes back to its row, and an unknown push is one warning.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/session/transport/tcp_direct_engine.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace dispatch_end_to_end_test {

using zor::api::LogLevel;
using zor::vob::VobMsgExtQueryOrder_v8;
using zor::vob::VobMsgExtQueryResultOrder_v8;

// How long an answer may take on a loaded machine before the test calls it lost.
std::chrono::milliseconds Long() { return Scaled(std::chrono::milliseconds(5000)); }

// What one answer page is checked on, copied out as plain values so nothing here points into the
// received bytes.
struct Page {
    int64_t client_seq_id;
    int64_t last_index;
    uint32_t records;
};
// Guards g_pages between KeepPage, which runs as answers arrive, and the test body polling through
// Pages(). Both are globals because a dispatch row takes a plain function, which cannot capture a
// test's locals.
std::mutex g_pages_mutex;
std::vector<Page> g_pages;

void KeepPage(zor::zovuv_ori::MessageHandlerExt&, const char* data, uint32_t len) {
    VobMsgExtQueryResultOrder_v8 page(data, len);
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    g_pages.push_back({page.GetClientSeqId(), page.GetLastIndex(), page.GetOrderArrayPresentCount()});
}

// Returns a copy made under the lock, so a caller can index it while KeepPage may still be
// appending.
std::vector<Page> Pages() {
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    return g_pages;
}

class DispatchEndToEnd : public ::testing::TestWithParam<Transport> {
protected:
    // One rig serves the whole suite, both transports included; tests share it and must not delete
    // it.
    static void SetUpTestSuite() { rig_ = new LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    // Runs after the test body's locals are destroyed, so a count above zero means a client or
    // gateway left the shared engine in use.
    void TearDown() override { EXPECT_EQ(zor::api::impl::SharedEngineUsers(), 0); }

    static gateway_sim::Script Script() {
        gateway_sim::Script s = LoginRig::DefaultScript();
        s.software_version = "X_Y_V3.2.3.3";
        s.config = {2, 0};
        s.sub_ret = 1;
        return s;
    }

    static LoopbackRig* rig_;
};

LoopbackRig* DispatchEndToEnd::rig_ = nullptr;

TEST_P(DispatchEndToEnd, TheLoginsSessionRepliesReachTheClientCore) {
    FacadeGateway gateway(GetParam(), *rig_, Script());
    DispatchRig dispatch;
    // Declared last so it is destroyed first: the client holds a pointer to dispatch.handler,
    // which must outlive it.
    FacadeClient client(GetParam(), Kind::kUser, *rig_, &dispatch.handler);
    ASSERT_EQ(client.Login(gateway.port()), 0);
    // The streamed problems()[0] is evaluated only when the assertion fails, so an empty list is
    // never indexed.
    ASSERT_TRUE(gateway.sim.problems().empty()) << gateway.sim.problems()[0];

    EXPECT_EQ(dispatch.services.Versions(), std::vector<std::string>{"V3.2.3.3"});
    EXPECT_EQ(dispatch.handler.business_abstract_type(), 2);
    EXPECT_TRUE(dispatch.services.FpgaModeCalls().empty());
    EXPECT_EQ(dispatch.services.SubscribeResults(), std::vector<uint8_t>{1});
    const auto customers = dispatch.services.CustLoginResps();
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(zor::vob::VobMsgCustLoginResp_v8(customers[0].data(),
                                               static_cast<uint32_t>(customers[0].size()))
                  .GetCustId(),
              "C001");
    EXPECT_EQ(dispatch.LinesWith(LogLevel::kInfo, "ZORVersion: V3.2.3.3"), 1u);

    // A push of a type nobody knows: one warning, and the session goes on.
    gateway.Push(FrameBuilder(9999999, 8).U32(5).Build());
    const std::string unknown = "Unknown recv_message, msg_type:9999999, msg_ver:8";
    ASSERT_TRUE(WaitUntil([&] { return dispatch.LinesWith(LogLevel::kWarning, unknown) > 0; }, Long()));
    // The wait ends at the first matching line; this exact count then also fails on a duplicate
    // already logged.
    EXPECT_EQ(dispatch.LinesWith(LogLevel::kWarning, unknown), 1u);
    EXPECT_EQ(client.StateId(), zor::api::kSessionEstablished);
    EXPECT_TRUE(dispatch.app.Calls().empty());
}

TEST_P(DispatchEndToEnd, TheSimulatorAnswersEachRequestUnderItsClientSequenceNumber) {
    gateway_sim::Script script = Script();
    // Nine records, at most four a page: index 0 gives records 0 to 3, index 4 gives 4 to 7, and
    // index 8 gives record 8 alone.
    script.responders[3000002] = gateway_sim::PagedResponder<VobMsgExtQueryOrder_v8,
                                                             VobMsgExtQueryResultOrder_v8>(
        9, 4, [](VobMsgExtQueryResultOrder_v8& r, uint32_t i, int64_t n) {
            r.SetClOrdNo(i, n);
        });
    FacadeGateway gateway(GetParam(), *rig_, script);
    DispatchRig dispatch;
    // In place before the login and, being declared before the client, removed only after the
    // client is gone.
    ScopedDispatchRow row(3100002, &KeepPage);
    {
        // The test runs once per transport in one process. Pages left from the earlier run would
        // satisfy the wait below before any new answer came.
        std::lock_guard<std::mutex> lock(g_pages_mutex);
        g_pages.clear();
    }
    FacadeClient client(GetParam(), Kind::kUser, *rig_, &dispatch.handler);
    ASSERT_EQ(client.Login(gateway.port()), 0);

    // All three queries go out without waiting for answers and under one sequence number, so the
    // pages are told apart by their last index.
    for (int64_t query_index : {0, 4, 8}) {
        VobMsgExtQueryOrder_v8 query;
        query.SetClientSeqId((int64_t{7} << 32) | 1);
        query.SetQueryIndex(query_index);
        ASSERT_EQ(client.Send(std::string(query.Data(), query.Size())), 0);
    }
    // Waiting for at least three lets a surplus page fail the exact size check below instead of
    // running into the timeout.
    ASSERT_TRUE(WaitUntil([] { return Pages().size() >= 3; }, Long()));
    const std::vector<Page> pages = Pages();
    ASSERT_EQ(pages.size(), 3u);
    // Compared in arrival order, so pages answered out of turn fail too.
    const std::vector<std::pair<int64_t, uint32_t>> seen = {
        {pages[0].last_index, pages[0].records},
        {pages[1].last_index, pages[1].records},
        {pages[2].last_index, pages[2].records}};
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, uint32_t>>{{3, 4}, {7, 4}, {8, 1}}));
    for (const Page& p : pages) EXPECT_EQ(p.client_seq_id, (int64_t{7} << 32) | 1);
    // Each page was journalled raw as it came.
    size_t journalled = 0;
    for (const auto& e : dispatch.recorder.OfKind(0)) {
        // The journal also holds the login's replies, so only frames whose leading big-endian word
        // is the page's type count; each comparison adds 0 or 1.
        journalled += zor::vob::LoadBE<uint32_t>(e.bytes.data()) == 3100002;
    }
    EXPECT_EQ(journalled, 3u);
}

INSTANTIATE_TEST_SUITE_P(Transports, DispatchEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             // Becomes the suffix of the test name, so it must be unique for each
                             // transport and free of spaces and punctuation.
                             return info.param == Transport::kTcp ? "Tcp" : "Rudp";
                         });

}  // namespace dispatch_end_to_end_test
}  // namespace zor_test
