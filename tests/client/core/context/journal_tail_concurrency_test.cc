// What the library's Stop writes out: every started journal of the process, while other threads
// make, start, fill and free journals of their own. None is reached after it went (the address
// sanitizer would say) and none races (the thread sanitizer); a journal that lives throughout has
// every line recorded before each WriteOutAll in its file when the call returns, though its
// writer sleeps a second between its rounds; the journals freed meanwhile lose no line either.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/instrumentation/recorder.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace journal_tail_concurrency_test {

using namespace std::chrono_literals;
namespace zz = zor::zovuv_ori;

// The order frames in the journal files of `dir` whose names start with `stem`.
int64_t FrameLines(const TempDir& dir, const std::string& stem) {
    static const std::string kMark = "] VobMsgCashAuctionOrder_v8: <";
    int64_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind(stem, 0) != 0) continue;
        const std::string text = ReadFile(entry.path().string());
        for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + 1)) {
            ++n;
        }
    }
    return n;
}

zz::Recorder::InitParam Journal(int32_t tag, const std::string& path) {
    zz::Recorder::InitParam param;
    param.tag = tag;
    param.path = path;
    return param;
}

TEST(JournalsAtStop, WriteOutAllWhileJournalsComeAndGo) {
    InOwnProcess([] {
        // Read when a journal is made: only what WriteOutAll asks for is written in time.
        setenv("TUK_RECORDER_CONSUME_INTERVAL", "1000000", 1);
        TempDir dir;
        zor::vob::VobMsgCashAuctionOrder_v8 frame;
        frame.SetClientSeqId(7);
        zz::Recorder kept;
        ASSERT_EQ(kept.Init(Journal(1, dir.File("kept.log"))), 0);
        ASSERT_EQ(kept.Start(), 0);

        constexpr int kThreads = 4;
        constexpr int kFrames = 10;
        const int rounds = static_cast<int>(StressCount(40));
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string path = dir.File("churn" + std::to_string(t) + ".log");
                for (int round = 0; round < rounds; ++round) {
                    zz::Recorder journal;
                    journal.Init(Journal(2 + t, path));
                    journal.Start();
                    for (int i = 0; i < kFrames; ++i) {
                        journal.RecordExternalMsg(frame.Data(), frame.Size());
                    }
                }
                running.fetch_sub(1);
            });
        }
        int64_t recorded = 0;
        int walks = 0;
        const auto budget = static_cast<uint32_t>(Scaled(10000ms).count());
        // At least two walks, however quick the threads are.
        while (running.load() > 0 || walks < 2) {
            for (int i = 0; i < 5; ++i) kept.RecordExternalMsg(frame.Data(), frame.Size());
            recorded += 5;
            EXPECT_EQ(zz::Recorder::WriteOutAll(budget), 0u);
            ++walks;
            const int64_t lines = FrameLines(dir, "kept_");
            if (lines != recorded) {
                ADD_FAILURE() << lines << " lines of " << recorded << " when walk " << walks
                              << " returned";
                break;
            }
        }
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(FrameLines(dir, "churn" + std::to_string(t) + "_"), rounds * kFrames)
                << "thread " << t;
        }
    });
}

}  // namespace journal_tail_concurrency_test
}  // namespace zor_test
