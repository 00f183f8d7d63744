#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/instrumentation/journal_rows.h"
#include "client/instrumentation/recorder.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/instrumentation/journal_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace zor::zovuv_ori {
namespace journal_concurrency_test {

using namespace std::chrono_literals;
using zor_test::journal::JournalLines;
using zor_test::journal::WaitForJournalLines;
using zor_test::journal::LineText;

// The typed stand-in: typed rows print public objects, which live above this component. A
// made-up type printed as the order frame lets the test read sequence numbers in ring 0 too.
constexpr uint32_t kTypedStandIn = 9990101;
const journal::TypedRow kStandInRows[] = {
    {kTypedStandIn, journal::kAnyKind, &journal::PrintWire<vob::VobMsgCashAuctionOrder_v8>}};

const char* const kPasswords[] = {"s3cret!Pw0", "hunter2-Pw1", "Pa55#word2", "pw-3-X9z"};

std::string Field(const std::string& text, const std::string& name) {
    const size_t at = text.find("|" + name + "=");
    if (at == std::string::npos) return "?";
    const size_t from = at + name.size() + 2;
    return text.substr(from, text.find('|', from) - from);
}

// Four threads on two Recorders of one journal path, with the real kit writer: every line has
// the exact shape and its instance's tag, none is lost or cut, each thread's lines keep their
// order within each ring, and no password value reaches the file.
TEST(JournalConcurrency, FourThreadsTwoInstancesOneFile) {
    ASSERT_TRUE(journal::RegisterTypedRows(journal::TypedSide::kCash, kStandInRows, 1));
    setenv("TUK_RECORDER_CONSUME_INTERVAL", "100", 1);
    zor_test::TempDir tmp;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    constexpr size_t kLines = 2 * kThreads * kPerThread;
    {
        Recorder a, b;
        unsetenv("TUK_RECORDER_CONSUME_INTERVAL");
        ASSERT_EQ(a.Init({true, 7, tmp.File("io.log")}), 0);
        ASSERT_EQ(b.Init({true, 300, tmp.File("io.log")}), 0);
        ASSERT_EQ(a.Start(), 0);
        ASSERT_EQ(b.Start(), 0);

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &a, &b] {
                Recorder& recorder = t < 2 ? a : b;
                const std::string cust = "T" + std::to_string(t);
                for (int i = 0; i < kPerThread; ++i) {
                    vob::VobMsgCashAuctionOrder_v8 order;
                    order.SetClientSeqId(i);
                    order.SetCustId(cust.data(), cust.size());
                    order.SetPassword(kPasswords[t], std::strlen(kPasswords[t]));
                    const std::string extra(i % 64, 'x');  // records of many lengths
                    order.SetExtraData(extra.data(), extra.size());
                    order.SetUserInfo("typed", 5);
                    std::string typed(order.Data(), order.Size());
                    const unsigned char type[4] = {
                        kTypedStandIn >> 24, (kTypedStandIn >> 16) & 0xff,
                        (kTypedStandIn >> 8) & 0xff, kTypedStandIn & 0xff};
                    std::memcpy(typed.data(), type, 4);
                    recorder.RecordAPIMsg(typed.data(), typed.size(), kCashOrderReq);
                    order.SetUserInfo("raw", 3);
                    recorder.RecordExternalMsg(order.Data(), order.Size());
                }
            });
        }
        for (auto& th : threads) th.join();
        // Destroying a Recorder drops what its rings still hold: wait for the file first.
        WaitForJournalLines(tmp.path(), kLines);
    }

    const std::vector<std::string> lines = JournalLines(tmp.path());
    ASSERT_EQ(lines.size(), kLines);
    std::map<std::string, int> next;  // "<thread>/<ring>" -> next sequence number
    for (const std::string& line : lines) {
        std::string text;
        ASSERT_TRUE(LineText(line, &text)) << line;
        const std::string thread = Field(text, "cust_id");
        const std::string ring = Field(text, "user_info");
        ASSERT_TRUE(thread == "T0" || thread == "T1" || thread == "T2" || thread == "T3") << text;
        ASSERT_TRUE(ring == "typed" || ring == "raw") << text;
        const char* tag = thread < "T2" ? "[7] " : "[44] ";
        EXPECT_EQ(text.rfind(std::string(tag) + "VobMsgCashAuctionOrder_v8: <", 0), 0u) << text;
        EXPECT_NE(text.find("|password=******|"), std::string::npos) << text;
        EXPECT_EQ(Field(text, "client_seq_id"), std::to_string(next[thread + "/" + ring]++));
    }
    for (const auto& [key, count] : next) EXPECT_EQ(count, kPerThread) << key;

    const std::vector<std::string> files = zor_test::journal::FilesIn(tmp.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string all = zor_test::ReadFile(files[0]);
    for (const char* password : kPasswords) EXPECT_EQ(all.find(password), std::string::npos);
}

// The order path's two recording threads, the application's sender (the request and the frame
// it sends) and the engine's receiver (the answer's frame and the answer), taking turns as an
// order and its answer do: each ring's lines keep the order they were recorded in, across the
// two threads.
TEST(JournalConcurrency, SenderAndReceiverInTurnKeepEachRingsOrder) {
    static const bool registered =
        journal::RegisterTypedRows(journal::TypedSide::kCash, kStandInRows, 1);
    ASSERT_TRUE(registered);
    setenv("TUK_RECORDER_CONSUME_INTERVAL", "100", 1);
    zor_test::TempDir tmp;
    constexpr int kOrders = 1000;
    constexpr size_t kLines = 4 * kOrders;
    {
        Recorder journal;
        unsetenv("TUK_RECORDER_CONSUME_INTERVAL");
        ASSERT_EQ(journal.Init({true, 1, tmp.File("io.log")}), 0);
        ASSERT_EQ(journal.Start(), 0);
        std::atomic<int> turn{0};  // even: the sender's, odd: the receiver's
        auto side = [&](int parity, const char* who) {
            for (int i = 0; i < kOrders; ++i) {
                while (turn.load(std::memory_order_acquire) != 2 * i + parity)
                    std::this_thread::yield();
                vob::VobMsgCashAuctionOrder_v8 order;
                order.SetClientSeqId(i);
                order.SetCustId(who, std::strlen(who));
                const std::string extra(i % 50, 'e');
                order.SetExtraData(extra.data(), extra.size());
                order.SetUserInfo("typed", 5);
                std::string typed(order.Data(), order.Size());
                const unsigned char type[4] = {kTypedStandIn >> 24, (kTypedStandIn >> 16) & 0xff,
                                               (kTypedStandIn >> 8) & 0xff, kTypedStandIn & 0xff};
                std::memcpy(typed.data(), type, 4);
                order.SetUserInfo("raw", 3);
                if (parity == 0) {
                    journal.RecordAPIMsg(typed.data(), typed.size(), kCashOrderReq);
                    journal.RecordExternalMsg(order.Data(), order.Size());
                } else {
                    journal.RecordExternalMsg(order.Data(), order.Size());
                    journal.RecordAPIMsg(typed.data(), typed.size(), kCashOrderRsp);
                }
                turn.store(2 * i + parity + 1, std::memory_order_release);
            }
        };
        std::thread sender(side, 0, "sender");
        std::thread receiver(side, 1, "receiver");
        sender.join();
        receiver.join();
        WaitForJournalLines(tmp.path(), kLines);
    }

    const std::vector<std::string> lines = JournalLines(tmp.path());
    ASSERT_EQ(lines.size(), kLines);
    std::map<std::string, int> seen;  // ring -> its lines so far
    for (const std::string& line : lines) {
        std::string text;
        ASSERT_TRUE(LineText(line, &text)) << line;
        const std::string ring = Field(text, "user_info");
        ASSERT_TRUE(ring == "typed" || ring == "raw") << text;
        const int k = seen[ring]++;
        // Each ring: the sender's record of order 0, the receiver's, then order 1, ...
        ASSERT_EQ(Field(text, "cust_id"), k % 2 == 0 ? "sender" : "receiver") << ring << " " << k;
        ASSERT_EQ(Field(text, "client_seq_id"), std::to_string(k / 2)) << ring << " " << k;
    }
    EXPECT_EQ(seen["typed"], 2 * kOrders);
    EXPECT_EQ(seen["raw"], 2 * kOrders);
}

}  // namespace journal_concurrency_test
}  // namespace zor::zovuv_ori
