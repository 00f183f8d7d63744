#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/continue_memory.h"
#include "kit/foundation/record_msg_binary.h"
#include "kit/foundation/record_to_local_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` for up to `limit`, scaled by the test time scale.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + zor_test::Scaled(limit);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string AsText(const void* payload, uint32_t length) {
    return std::string(static_cast<const char*>(payload), length);
}

std::mutex g_mutex;
std::vector<std::string> g_seen;

std::string Collect(const void* payload, uint32_t length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.push_back(AsText(payload, length));
    return g_seen.back();
}

std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_seen;
}

// "t<thread>-<seq>-" followed by filler, so records differ in length.
std::string Message(int thread, int seq) {
    std::string s = "t" + std::to_string(thread) + "-" + std::to_string(seq) + "-";
    return s + std::string(static_cast<size_t>((seq * 37 + thread * 11) % 300), 'a' + thread);
}

TEST(RecorderConcurrency, FourThreadsTwoRingsToFile) {
    zor_test::TempDir tmp;
    RecordMsgBinaryV2 recorder(2, 16384);
    recorder.SetSerializeFunc(&AsText);
    std::string error;
    ASSERT_TRUE(recorder.Init(tmp.File("journal.log"), &error)) << error;
    ASSERT_EQ(recorder.Start(&error), 0);

    constexpr int kThreads = 4, kPerThread = 1500;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&recorder, t] {
            const uint8_t ring = static_cast<uint8_t>(t % 2);
            for (int i = 0; i < kPerThread; ++i) {
                const std::string m = Message(t, i);
                const uint32_t len = static_cast<uint32_t>(m.size());
                if (t < 2) {
                    ASSERT_EQ(recorder.PutMsg(m.data(), len, ring, nullptr), 0);
                } else {
                    char* p = recorder.AllocBuffer(len, ring);
                    ASSERT_NE(p, nullptr);
                    std::memcpy(p, m.data(), len);
                    recorder.PostBuffer(p, ring);
                }
            }
        });
    }
    for (auto& p : producers) p.join();
    auto drained = [&] {
        for (size_t i = 0; i < recorder.ring_count(); ++i) {
            const auto* h = recorder.ring(i)->header;
            if (h->consume_pos.load() != h->commit_pos.load()) return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(drained));
    recorder.Stop();

    const auto* sink = static_cast<const RecordToLocalFile*>(recorder.sink());
    std::ifstream in(sink->file_path());
    const std::regex line(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} msg : t(\d)-(\d+)-(a*|b*|c*|d*))");
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (std::string text; std::getline(in, text); ++lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const int t = std::stoi(m[1]), seq = std::stoi(m[2]);
        ASSERT_EQ(seq, next[t]) << "thread " << t << " out of order";
        ASSERT_EQ(text.substr(text.find(" msg : ") + 7), Message(t, seq));
        ++next[t];
    }
    EXPECT_EQ(lines, kThreads * kPerThread);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
    uint64_t produced = 0;
    for (size_t i = 0; i < recorder.ring_count(); ++i)
        produced += recorder.ring(i)->header->produce_nr.load();
    EXPECT_EQ(produced, uint64_t{kThreads} * kPerThread);
}

// Laned rings with the writer running: records handed from thread to thread (each put after the
// previous thread's) come out in that order although they sit in different lanes, and threads
// putting at once keep their own order; lanes small enough to fill, threads past the lane count.
TEST(RecorderConcurrency, LanedRingsKeepTheOrderOfHandedOverRecords) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_seen.clear();
    }
    RecordMsgBinaryV2 recorder(2, 1u << 14, 2);
    recorder.SetSerializeFunc(&Collect);
    ASSERT_EQ(recorder.Start(nullptr), 0);

    constexpr int kRelay = 3, kRounds = 3000, kFree = 2, kPerFree = 3000;
    std::atomic<int> turn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRelay; ++t) {
        threads.emplace_back([&, t] {
            for (int n = t; n < kRounds; n += kRelay) {
                while (turn.load(std::memory_order_acquire) != n) std::this_thread::yield();
                const std::string m = "r" + std::to_string(n) + std::string(n % 100, 'r');
                EXPECT_EQ(recorder.PutMsg(m.data(), static_cast<uint32_t>(m.size()), 0, nullptr),
                          0);
                turn.store(n + 1, std::memory_order_release);
            }
        });
    }
    for (int t = 0; t < kFree; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerFree; ++i) {
                const std::string m = Message(t, i);
                EXPECT_EQ(recorder.PutMsg(m.data(), static_cast<uint32_t>(m.size()), 1, nullptr),
                          0);
            }
        });
    }
    for (auto& th : threads) th.join();
    const size_t total = kRounds + kFree * kPerFree;
    ASSERT_TRUE(WaitFor([&] { return Seen().size() == total; }));
    recorder.Stop();

    int next_relay = 0;
    std::vector<int> next(kFree, 0);
    for (const std::string& m : Seen()) {
        if (m[0] == 'r') {
            ASSERT_EQ(m, "r" + std::to_string(next_relay) + std::string(next_relay % 100, 'r'));
            ++next_relay;
        } else {
            const int t = m[1] - '0';
            ASSERT_TRUE(t >= 0 && t < kFree) << m;
            ASSERT_EQ(m, Message(t, next[t])) << "thread " << t << " out of order";
            ++next[t];
        }
    }
    EXPECT_EQ(next_relay, kRounds);
    for (int t = 0; t < kFree; ++t) EXPECT_EQ(next[t], kPerFree);
}

// Four lanes: the first three threads own one each, every further thread shares the fourth.
// Each thread's records come out in its order, none lost, through lanes small enough to wrap
// many times while the writer runs.
TEST(RecorderConcurrency, OwnedAndSharedLanesKeepEachThreadsOrderAcrossWraps) {
    struct Case {
        int threads;
        std::vector<uint64_t> per_lane;  // records each lane took, in units of kPerThread
    };
    const Case cases[] = {{3, {1, 1, 1, 0}}, {6, {1, 1, 1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_seen.clear();
        }
        RecordMsgBinaryV2 recorder(1, 1u << 14, 4);  // lanes of 4 KiB
        recorder.SetSerializeFunc(&Collect);
        ASSERT_EQ(recorder.Start(nullptr), 0);
        constexpr int kPerThread = 2000;
        // Each thread takes its lane in turn, so which thread owns which lane is known.
        std::atomic<int> taken{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                while (taken.load(std::memory_order_acquire) != t) std::this_thread::yield();
                for (int i = 0; i < kPerThread; ++i) {
                    const std::string m = Message(t, i);
                    EXPECT_EQ(recorder.PutMsg(m.data(), static_cast<uint32_t>(m.size()), 0,
                                              nullptr),
                              0);
                    if (i == 0) taken.store(t + 1, std::memory_order_release);
                }
            });
        }
        for (auto& th : threads) th.join();
        const size_t total = size_t{kPerThread} * c.threads;
        ASSERT_TRUE(WaitFor([&] { return Seen().size() == total; }));
        recorder.Stop();

        std::vector<int> next(c.threads, 0);
        for (const std::string& m : Seen()) {
            const int t = m[1] - '0';
            ASSERT_TRUE(t >= 0 && t < c.threads) << m;
            ASSERT_EQ(m, Message(t, next[t])) << "thread " << t << " out of order";
            ++next[t];
        }
        for (int t = 0; t < c.threads; ++t) EXPECT_EQ(next[t], kPerThread);
        for (size_t j = 0; j < 4; ++j) {
            const auto* h = recorder.lane(0, j)->header;
            EXPECT_EQ(h->produce_nr.load(), c.per_lane[j] * kPerThread) << "lane " << j;
            if (c.per_lane[j] > 0) EXPECT_GT(h->commit_pos.load(), 4u * 4096) << "lane " << j;
        }
    }
}

// A thread that finds its own lane full waits for the writer, counting each look, and loses
// nothing; a lane given up on refuses instead.
TEST(RecorderConcurrency, AFullOwnedLaneWaitsForTheWriter) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_seen.clear();
    }
    RecordMsgBinaryV2 recorder(1, 4096, 4);  // lanes of 1024
    recorder.SetSerializeFunc(&Collect);
    ASSERT_EQ(recorder.lane(0, 0)->ring_size, 1024u);
    const std::string body(99, 'p');  // 120 bytes a record with its time: eight fit below 1024
    std::atomic<int> put{0};
    std::thread owner([&] {
        for (int i = 0; i < 10; ++i) {
            const std::string m = std::to_string(i) + body;
            EXPECT_EQ(recorder.PutMsg(m.data(), 100, 0, nullptr), 0);
            put.store(i + 1);
        }
    });
    const auto* h = recorder.lane(0, 0)->header;
    ASSERT_TRUE(WaitFor([&] { return h->produce_fail_nr.load() > 0; }));
    const uint64_t fails = h->produce_fail_nr.load();
    ASSERT_TRUE(WaitFor([&] { return h->produce_fail_nr.load() > fails; }));
    EXPECT_EQ(put.load(), 8) << "the owner must wait, not overwrite";

    ASSERT_EQ(recorder.Start(nullptr), 0);
    owner.join();
    ASSERT_TRUE(WaitFor([&] { return Seen().size() == 10; }));
    recorder.Stop();
    const auto seen = Seen();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i][0], '0' + i);

    // A lane given up on: a put that finds it full is refused, and counted.
    std::string error;
    std::thread([&] {
        recorder.ring(0)->give_up = true;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(recorder.PutMsg(body.data(), 100, 0, nullptr), 0);
        EXPECT_EQ(recorder.PutMsg(body.data(), 100, 0, &error), 1);
    }).join();  // a new thread: the second lane
    EXPECT_EQ(error, "PutMsg Failed: LockAllocEntry error.");
    EXPECT_EQ(recorder.lane(0, 1)->header->produce_fail_nr.load(), 1u);
    EXPECT_EQ(recorder.lane(0, 1)->header->produce_nr.load(), 8u);
}

// The writer maps the pages of the lanes threads record into ahead of their puts; a lane no
// thread took keeps its memory unmapped.
TEST(RecorderConcurrency, TheWriterMapsTakenLanesAhead) {
    RecordMsgBinaryV2 recorder(1, 16u << 20, 4);  // lanes of 4 MiB
    recorder.SetSerializeFunc(&AsText);
    const long page = sysconf(_SC_PAGESIZE);
    auto resident = [&](size_t lane, uint64_t offset) {
        unsigned char in = 0;
        EXPECT_EQ(mincore(recorder.lane(0, lane)->data + offset, static_cast<size_t>(page), &in),
                  0);
        return (in & 1) != 0;
    };
    ASSERT_FALSE(resident(0, 512u << 10));
    ASSERT_EQ(recorder.PutMsg("x", 1, 0, nullptr), 0);
    ASSERT_EQ(recorder.Start(nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return resident(0, 512u << 10); }))
        << "the taken lane's pages past its position";
    recorder.Stop();
    EXPECT_FALSE(resident(0, 3u << 20)) << "only some way ahead";
    for (size_t lane = 1; lane < 4; ++lane) EXPECT_FALSE(resident(lane, 0)) << lane;
}

TEST(RecorderConcurrency, FullRingBlocksUntilTheWriterRuns) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_seen.clear();
    }
    RecordMsgBinaryV2 recorder(1, 1024);
    recorder.SetSerializeFunc(&Collect);
    const std::string body(100, 'p');  // 112 bytes a record: nine fit below 1024
    for (int i = 0; i < 9; ++i) {
        const std::string m = std::to_string(i) + body;
        ASSERT_EQ(recorder.PutMsg(m.data(), 100, 0, nullptr), 0);
    }

    std::atomic<bool> done{false};
    std::thread producer([&] {
        const std::string m = "9" + body;
        EXPECT_EQ(recorder.PutMsg(m.data(), 100, 0, nullptr), 0);
        done = true;
    });
    const auto* h = recorder.ring(0)->header;
    ASSERT_TRUE(WaitFor([&] { return h->produce_fail_nr.load() > 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done.load()) << "the producer must wait, not overwrite";
    const uint64_t fails = h->produce_fail_nr.load();
    ASSERT_TRUE(WaitFor([&] { return h->produce_fail_nr.load() > fails; }));

    ASSERT_EQ(recorder.Start(nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    producer.join();
    ASSERT_TRUE(WaitFor([&] { return Seen().size() == 10; }));
    recorder.Stop();
    auto seen = Seen();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i][0], '0' + i);
}

TEST(RecorderConcurrency, RingAllocCommitKeepsAllocationOrder) {
    std::unique_ptr<ContinueMemory> ring(ContinueMemory::Create(16384, 512, 0));
    ASSERT_TRUE(ring);
    std::mutex alloc_lock;  // the producers' own lock around AllocRecord
    uint64_t next_seq = 0;
    constexpr int kThreads = 4, kPerThread = 400;

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const uint32_t len = 24 + static_cast<uint32_t>((i * 13 + t) % 200);
                char* record = nullptr;
                uint64_t seq = 0;
                while (!record) {
                    {
                        std::lock_guard<std::mutex> lock(alloc_lock);
                        record = ring->AllocRecord(len);
                        if (record) seq = next_seq++;
                    }
                    if (!record) std::this_thread::yield();
                }
                uint64_t words[2] = {seq,
                                     static_cast<uint64_t>(t) << 32 | static_cast<uint32_t>(i)};
                std::memcpy(record + 8, words, sizeof words);
                std::memset(record + 8 + sizeof words, 'a' + t, len - sizeof words);
                // Bare pause loops burn whole time slices on a loaded machine while the
                // producer they wait for is descheduled; all but one producer yield until
                // their turn, and that one waits inside CommitRecord.
                if (t != 0) {
                    const uint64_t offset = static_cast<uint64_t>(record - ring->data);
                    while ((ring->header->commit_pos.load(std::memory_order_acquire) &
                            ring->mask) != offset)
                        std::this_thread::yield();
                }
                ring->CommitRecord(record);
            }
        });
    }

    std::vector<int> next(kThreads, 0);
    uint64_t expected_seq = 0;
    bool ok = true;
    // Drains everything even after a fault, so that no producer is left waiting.
    while (expected_seq < uint64_t{kThreads} * kPerThread) {
        if (!ring->TakeRecord([&](const void* p, uint32_t len) {
                uint64_t words[2];
                std::memcpy(words, p, sizeof words);
                const int t = static_cast<int>(words[1] >> 32);
                const int i = static_cast<int>(words[1] & 0xffffffff);
                const char* fill = static_cast<const char*>(p) + sizeof words;
                ok = ok && words[0] == expected_seq && t < kThreads && i == next[t] &&
                     len == 24 + static_cast<uint32_t>((i * 13 + t) % 200) && fill[0] == 'a' + t &&
                     fill[len - sizeof words - 1] == 'a' + t;
                ++expected_seq;
                if (t < kThreads) ++next[t];
            }))
            std::this_thread::yield();
    }
    for (auto& p : producers) p.join();
    EXPECT_TRUE(ok) << "a record out of allocation order or damaged";
    EXPECT_EQ(ring->header->produce_nr.load(), uint64_t{kThreads} * kPerThread);
    EXPECT_EQ(ring->header->consume_nr.load(), uint64_t{kThreads} * kPerThread);
}

TEST(RecorderConcurrency, SingleProducerPutAndTake) {
    std::unique_ptr<ContinueMemory> ring(ContinueMemory::Create(2048, 1024, 0));
    ASSERT_TRUE(ring);
    constexpr int kCount = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            std::string m = std::to_string(i) + std::string(static_cast<size_t>(i % 500), 'z');
            while (!ring->PutRecord(m.data(), static_cast<uint32_t>(m.size())))
                std::this_thread::yield();
        }
    });
    int expected = 0;
    bool ok = true;
    while (expected < kCount) {
        if (!ring->TakeRecord([&](const void* p, uint32_t len) {
                std::string want = std::to_string(expected) +
                                   std::string(static_cast<size_t>(expected % 500), 'z');
                ok = ok && AsText(p, len) == want;
                ++expected;
            }))
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ok) << "a record damaged or out of order";
    EXPECT_GT(ring->header->produce_fail_nr.load() + ring->header->consume_fail_nr.load(), 0u);
}

TEST(RecorderConcurrency, IndicatorsWhileRunning) {
    RecordMsgBinaryV2 recorder(2, 8192);
    recorder.SetSerializeFunc(&AsText);
    ASSERT_EQ(recorder.Start(nullptr), 0);
    std::atomic<bool> stop{false};
    std::thread collector([&] {
        while (!stop) {
            boost::property_tree::ptree tree;
            recorder.CollectIndicator(tree);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string m = Message(i % 2, i);
        ASSERT_EQ(recorder.PutMsg(m.data(), static_cast<uint32_t>(m.size()),
                                  static_cast<uint8_t>(i), nullptr),
                  0);
    }
    stop = true;
    collector.join();
    // Destroyed with its writer running.
}

}  // namespace
}  // namespace tuk_impl
