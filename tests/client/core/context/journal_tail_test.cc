// The journal's tail: after a burst of orders, each acknowledged by the gateway simulator and
// its answers (the response and the return) delivered, the journal file holds every order's
// request, its frame, the acknowledgement's frame, the response and the return as soon as the
// call that ends the object returns: Release, delete without Release, Stop (the object still
// live) and the delete after it; a Release, a delete or a Stop from the callback of the last
// answer, and the delete or Stop that waits for the teardown thread. Over TCP and over reliable
// UDP, and with a writer that sleeps a second between its rounds (one order). A construction
// that failed once its journal started leaves no journal behind for Stop to reach.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace journal_tail_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

// What the application does from the callback of the last answer.
enum class Act { kNothing, kRelease, kDelete, kStop };

// Counts the answers to orders, two per acknowledgement; from the callback of answer `last`
// it does `act` to the object.
class Answers : public zz::ZORQuantHandler {
public:
    Answers(Act act, int64_t last) : act_(act), last_(last) {}

    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t) override {
        Count();
    }
    void OnRtnCashAuctionOrder(const zz::ZORRtnCashAuctionOrderMsg*) override { Count(); }

    // False when fewer than `n` answers came within `limit` (scaled), or the act of the last
    // one has not returned.
    bool Wait(int64_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, Scaled(limit), [&] {
            return answers_ >= n && (act_ == Act::kNothing || n < last_ || acted_);
        });
    }
    int64_t answers() {
        std::lock_guard<std::mutex> hold(mutex_);
        return answers_;
    }

    std::atomic<zz::ZORZovuvORI*> api{nullptr};
    // What the Release or the Stop answered.
    std::atomic<int32_t> act_code{1};

private:
    void Count() {
        int64_t now = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            now = ++answers_;
        }
        changed_.notify_all();
        if (now != last_ || act_ == Act::kNothing) return;
        switch (act_) {
            case Act::kRelease: act_code.store(api.load()->Release()); break;
            case Act::kDelete: delete api.exchange(nullptr); break;
            case Act::kStop: act_code.store(zz::ZORZovuvORI::Stop()); break;
            case Act::kNothing: break;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            acted_ = true;
        }
        changed_.notify_all();
    }

    const Act act_;
    const int64_t last_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t answers_ = 0;
    bool acted_ = false;
};

// The journal's files (one per day) in `dir`, one after the other.
std::string JournalText(const TempDir& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("io_", 0) == 0) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& file : files) text += ReadFile(file);
    return text;
}

// The lines each order gives, by what follows the tag.
struct Kind {
    const char* name;
    const char* mark;
};
const Kind kKinds[] = {
    {"request", "] ZORReqCashAuctionOrderMsg: <"},
    {"order frame", "] VobMsgCashAuctionOrder_v8: <"},
    {"acknowledgement frame", "] VobMsgOrderStatusAck_v8: <"},
    {"response", "] ZORRspCashAuctionOrderMsg: <"},
    {"return", "] ZORRtnCashAuctionOrderMsg: <"},
};

int64_t Lines(const std::string& text, const std::string& mark) {
    int64_t n = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++n;
    return n;
}

// Success when the journal in `dir` holds `orders` lines of each kind, and `refused` more
// requests (sends refused, sent again).
::testing::AssertionResult EveryOrderJournalled(const TempDir& dir, int64_t orders,
                                                int64_t refused) {
    const std::string text = JournalText(dir);
    bool all = true;
    std::string counts;
    for (const Kind& kind : kKinds) {
        const int64_t n = Lines(text, kind.mark);
        all = all && n == orders + (kind.mark == kKinds[0].mark ? refused : 0);
        counts += std::string(counts.empty() ? "" : ", ") + kind.name + " " + std::to_string(n);
    }
    if (all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "journal lines of " << orders << " orders (" << refused
                                         << " sends refused): " << counts;
}

enum class Ending {
    kRelease,
    kDelete,
    kStopThenDelete,
    // From the callback of the last answer; then the delete, which waits for the teardown.
    kReleaseFromCallback,
    // From the callback of the last answer; then Stop, which waits for the teardown.
    kDeleteFromCallback,
    // From the callback of the last answer, which does not wait for the teardown; then delete.
    kStopFromCallback,
};

Act ActOf(Ending ending) {
    switch (ending) {
        case Ending::kReleaseFromCallback: return Act::kRelease;
        case Ending::kDeleteFromCallback: return Act::kDelete;
        case Ending::kStopFromCallback: return Act::kStop;
        default: return Act::kNothing;
    }
}

struct Case {
    const char* name;
    Transport transport;
    Ending ending;
    int64_t orders;
    // The writer sleeps a second between its rounds.
    bool slow_writer;
    // Two constructions fail first, after their journals started: one object deleted at once,
    // the other kept to the end.
    bool failed_constructions;
};

constexpr int64_t kBurst = 2000;

const Case kCases[] = {
    {"ReleaseTcp", Transport::kTcp, Ending::kRelease, kBurst, false, false},
    {"ReleaseReliableUdp", Transport::kRudp, Ending::kRelease, kBurst, false, false},
    {"DeleteTcp", Transport::kTcp, Ending::kDelete, kBurst, false, false},
    {"DeleteReliableUdp", Transport::kRudp, Ending::kDelete, kBurst, false, false},
    {"StopThenDeleteTcp", Transport::kTcp, Ending::kStopThenDelete, kBurst, false, false},
    {"StopThenDeleteReliableUdp", Transport::kRudp, Ending::kStopThenDelete, kBurst, false, false},
    {"ReleaseFromCallbackTcp", Transport::kTcp, Ending::kReleaseFromCallback, kBurst, false, false},
    {"ReleaseFromCallbackReliableUdp", Transport::kRudp, Ending::kReleaseFromCallback, kBurst,
     false, false},
    {"DeleteFromCallbackTcp", Transport::kTcp, Ending::kDeleteFromCallback, kBurst, false, false},
    {"DeleteFromCallbackReliableUdp", Transport::kRudp, Ending::kDeleteFromCallback, kBurst, false,
     false},
    {"StopFromCallbackTcp", Transport::kTcp, Ending::kStopFromCallback, kBurst, false, false},
    {"StopFromCallbackReliableUdp", Transport::kRudp, Ending::kStopFromCallback, kBurst, false,
     false},
    {"SlowWriterReleaseTcp", Transport::kTcp, Ending::kRelease, 1, true, false},
    {"SlowWriterReleaseReliableUdp", Transport::kRudp, Ending::kRelease, 1, true, false},
    {"SlowWriterStopTcp", Transport::kTcp, Ending::kStopThenDelete, 1, true, false},
    {"SlowWriterStopReliableUdp", Transport::kRudp, Ending::kStopThenDelete, 1, true, false},
    {"FailedConstructionsThenStopTcp", Transport::kTcp, Ending::kStopThenDelete, 1, true, true},
};

// At most this many orders unanswered.
constexpr int64_t kWindow = 64;

// The order sent: what the call answered at last. The reliable-UDP window counts frames the
// gateway's engine has not acknowledged yet, which may lag behind its answers: a send it
// refuses (kConnectionError, counted in `refused`: its request is journalled too) goes again
// once there is room.
int32_t SendOnce(zz::ZORZovuvORI& api, zz::ZORReqCashAuctionOrderMsg* order, int64_t id,
                 int64_t* refused) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(10s);
    int32_t code = api.ReqCashAuctionOrder(order, id);
    while (code == zz::ZORErrorCode::kConnectionError &&
           std::chrono::steady_clock::now() < deadline) {
        ++*refused;
        std::this_thread::yield();
        code = api.ReqCashAuctionOrder(order, id);
    }
    return code;
}

// In a process of its own: Init, log in, the burst, every answer, then the case's ending.
void BurstThenEnd(const Case& c) {
    // Read when the journal is made.
    if (c.slow_writer) setenv("TUK_RECORDER_CONSUME_INTERVAL", "1000000", 1);
    ApiRig rig(AcknowledgingGatewayScript(), c.transport);
    ASSERT_TRUE(rig.Start({{"log_level", "4"}}));
    const TempDir& dir = rig.library.dir();
    // As long as the object, which calls it until it is deleted.
    auto* app = new Answers(ActOf(c.ending), 2 * c.orders);
    zz::ZORZovuvORI* failed = nullptr;
    if (c.failed_constructions) {
        zz::ZORProperties bad;
        bad.SetValue("multi_channel_flag", "7");
        delete new zz::ZORZovuvORI(app, &bad);
        failed = new zz::ZORZovuvORI(app, &bad);
        EXPECT_EQ(failed->GetInstanceId(), 0);
        // Refused by the business facade, made after the journal started.
        EXPECT_NE(ReadLogFile(dir, "common").find("multi_channel_flag is invalid!"),
                  std::string::npos);
    }
    zz::ZORProperties own;
    auto* api = new zz::ZORZovuvORI(app, &own);
    app->api.store(api);
    ASSERT_EQ(LogIn(*api), 0);
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    int64_t refused = 0;
    for (int64_t id = 1; id <= c.orders; ++id) {
        ASSERT_TRUE(app->Wait(2 * (id - kWindow), 10s)) << app->answers() << " answers";
        ASSERT_EQ(SendOnce(*api, order, id, &refused), 0) << "order " << id;
    }
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    ASSERT_TRUE(app->Wait(2 * c.orders, 10s)) << app->answers() << " answers of " << 2 * c.orders;

    switch (c.ending) {
        case Ending::kRelease:
            EXPECT_EQ(api->Release(), 0);
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "when Release returned";
            delete api;
            break;
        case Ending::kDelete:
            delete api;
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "once deleted";
            break;
        case Ending::kStopThenDelete:
            EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
            // The object lives on: an application may leave without deleting it.
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "when Stop returned";
            delete api;
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "deleted after Stop";
            break;
        case Ending::kReleaseFromCallback:
            EXPECT_EQ(app->act_code.load(), 0);
            delete api;
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused))
                << "deleted after the Release";
            break;
        case Ending::kDeleteFromCallback:
            EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "when Stop returned";
            break;
        case Ending::kStopFromCallback:
            EXPECT_EQ(app->act_code.load(), 0);
            EXPECT_TRUE(EveryOrderJournalled(dir, c.orders, refused)) << "when Stop returned";
            delete api;
            break;
    }
    const bool stopped = c.ending == Ending::kStopThenDelete ||
                         c.ending == Ending::kDeleteFromCallback ||
                         c.ending == Ending::kStopFromCallback;
    if (!stopped) EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    delete failed;
    delete app;
}

class JournalTail : public ::testing::TestWithParam<int> {};

TEST_P(JournalTail, EveryOrdersLinesAreInTheFileWhenTheEndingCallReturns) {
    InOwnProcess([] { BurstThenEnd(kCases[GetParam()]); });
}

INSTANTIATE_TEST_SUITE_P(Endings, JournalTail,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kCases[info.param].name);
                         });

}  // namespace journal_tail_test
}  // namespace zor_test
