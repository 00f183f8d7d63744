#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/continue_memory.h"
#include "kit/foundation/record_msg_binary.h"
#include "kit/foundation/record_to_local_file.h"
#include "kit/foundation/threads.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace recorder_concurrency_test {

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

size_t SeenCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_seen.size();
}

void ClearSeen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
}

// Each thread's records came out in its order, all of them ("t<thread>-<seq>-..." messages).
void ExpectEachThreadsOrder(int threads, int per_thread) {
    std::vector<int> next(threads, 0);
    for (const std::string& m : Seen()) {
        const int t = std::atoi(m.c_str() + 1);
        ASSERT_TRUE(t >= 0 && t < threads) << m;
        ASSERT_EQ(m, Message(t, next[t])) << "thread " << t << " out of order";
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
}

// The writer's interval for the recorders made while it lives.
class ConsumeInterval {
public:
    explicit ConsumeInterval(const char* us) { setenv("TUK_RECORDER_CONSUME_INTERVAL", us, 1); }
    ~ConsumeInterval() { unsetenv("TUK_RECORDER_CONSUME_INTERVAL"); }
};

// A sink that holds the writer in its first line until opened: a disk that does not answer.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

class GateSink : public IRecorder {
public:
    explicit GateSink(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool Init() override { return true; }
    bool Record(const std::string&) override { return Append(""); }
    bool Append(const std::string&) override {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        gate_->opened.wait(lock, [&] { return gate_->open; });
        return true;
    }

private:
    std::shared_ptr<Gate> gate_;
};

int64_t ThreadCpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// A put waiting for room on a full lane gives up its CPU to the writer it waits for (its
// thread's CPU time stays far below the time it waits), and completes once room is given back:
// with the writer stopped, and with a writer held by its sink.
TEST(RecorderConcurrency, AProducerWaitingForRoomGivesUpItsCpu) {
    for (const bool held_by_sink : {false, true}) {
        SCOPED_TRACE(held_by_sink ? "writer held by its sink" : "writer stopped");
        ClearSeen();
        auto gate = std::make_shared<Gate>();
        RecordMsgBinaryV2 recorder(1, 4096, 2);  // lanes of 2048
        recorder.SetSerializeFunc(&Collect);
        if (held_by_sink) {
            recorder.SetSink(std::make_unique<GateSink>(gate));
            ASSERT_EQ(recorder.Start(nullptr), 0);
        }
        constexpr int kRecords = 40;  // 4,800 bytes with their times into a lane of 2,048
        std::atomic<int> put{0};
        std::thread producer([&] {
            for (int i = 0; i < kRecords; ++i) {
                std::string m = Message(0, i);
                m.resize(100, '.');
                EXPECT_EQ(recorder.PutMsg(m.data(), 100, 0, nullptr), 0);
                put.store(i + 1);
            }
        });
        clockid_t cpu;
        ASSERT_EQ(pthread_getcpuclockid(producer.native_handle(), &cpu), 0);
        const auto* h = recorder.lane(0, 0)->header;
        ASSERT_TRUE(WaitFor([&] { return h->produce_fail_nr.load() > 0; }));
        const int64_t cpu_before = ThreadCpuNs(cpu);
        const auto wall_before = Clock::now();
        std::this_thread::sleep_for(300ms);  // the wait measured
        const int64_t spent = ThreadCpuNs(cpu) - cpu_before;
        const int64_t waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wall_before)
                .count();
        EXPECT_LT(put.load(), kRecords) << "the lane must still be full";
        EXPECT_LT(spent, waited / 10) << "CPU " << spent << " ns over " << waited << " ns";

        if (held_by_sink)
            gate->Open();
        else
            ASSERT_EQ(recorder.Start(nullptr), 0);
        producer.join();
        if (!held_by_sink) {
            ASSERT_TRUE(WaitFor([&] { return Seen().size() == kRecords; }));
            const auto seen = Seen();
            for (int i = 0; i < kRecords; ++i) {
                std::string m = Message(0, i);
                m.resize(100, '.');
                EXPECT_EQ(seen[i], m);
            }
        }
        recorder.Stop();
        EXPECT_GE(recorder.room_waits().count, 1u);
    }
}

// A put of a shared lane never waits for a record reserved before it and not yet posted (its
// thread may be off its CPU for long): it returns at once, and its record is published with the
// earlier one's post, after it.
TEST(RecorderConcurrency, APutNeverWaitsForARecordReservedBeforeIt) {
    for (const uint8_t lanes : {1, 2}) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes");
        ClearSeen();
        RecordMsgBinaryV2 recorder(1, 4096, lanes);
        recorder.SetSerializeFunc(&Collect);
        // With two lanes a thread takes the owned one first, leaving the shared one to the
        // threads below.
        if (lanes == 2) std::thread([&] { recorder.PutMsg("o", 1, 0, nullptr); }).join();
        const auto* h = recorder.lane(0, lanes - 1)->header;
        char* held = nullptr;
        std::thread([&] { held = recorder.AllocBuffer(5, 0); }).join();
        ASSERT_NE(held, nullptr);
        std::memcpy(held, "first", 5);
        std::atomic<bool> done{false};
        std::thread later([&] {
            EXPECT_EQ(recorder.PutMsg("second", 6, 0, nullptr), 0);
            EXPECT_EQ(recorder.PutMsg("third", 5, 0, nullptr), 0);
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "a put waited for another's";
        EXPECT_EQ(h->produce_nr.load(), 0u) << "published before the record reserved first";
        recorder.PostBuffer(held, 0);  // from another thread than the one that reserved it
        later.join();
        EXPECT_EQ(h->produce_nr.load(), 3u);
        EXPECT_EQ(
            h->commit_pos.load(),
            3 * ContinueMemory::RecordTotal(6 + (lanes > 1 ? RecordMsgBinaryV2::kStampSize : 0)));
        EXPECT_EQ(recorder.BatchConsumeMsg(0), RecordMsgBinaryV2::kAllEmpty);
        const auto seen = Seen();
        EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
                  (std::vector<std::string>{"first", "second", "third"}));
    }
}

// The writer sleeps up to its interval when it has nothing to take, but a put that takes its
// lane past half full, or finds it full, wakes it: the lines come long before the interval.
TEST(RecorderConcurrency, TheWriterIsWokenBeforeItsInterval) {
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;  // payloads put in turn into a ring of 1024
    };
    const Case cases[] = {
        // 112 bytes a record: the fifth ends past 512.
        {"past the high-water mark", {104, 104, 104, 104, 104}},
        // The first stays below the mark, the second does not fit beside it.
        {"on a full lane", {400, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSeen();
        ConsumeInterval interval("600000000");  // 600 s
        RecordMsgBinaryV2 recorder(1, 1024);
        recorder.SetSerializeFunc(&Collect);
        ASSERT_EQ(recorder.consume_interval_us(), 600000000u);
        ASSERT_EQ(recorder.Start(nullptr), 0);
        // The writer has found the ring empty: it sleeps from now on.
        const auto* h = recorder.ring(0)->header;
        ASSERT_TRUE(WaitFor([&] { return h->consume_fail_nr.load() > 0; }));
        std::thread producer([&] {
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                const std::string m = std::to_string(i) + std::string(c.lengths[i] - 1, 'w');
                EXPECT_EQ(recorder.PutMsg(m.data(), c.lengths[i], 0, nullptr), 0);
            }
        });
        EXPECT_TRUE(WaitFor([&] { return Seen().size() == c.lengths.size(); }, 10s))
            << Seen().size() << " lines";
        producer.join();
        recorder.Stop();
    }

    // A buffer reserved past the mark: its post wakes the writer, which would otherwise find it
    // only after its interval.
    ClearSeen();
    ConsumeInterval interval("600000000");
    RecordMsgBinaryV2 recorder(1, 1024);
    recorder.SetSerializeFunc(&Collect);
    ASSERT_EQ(recorder.Start(nullptr), 0);
    const auto* h = recorder.ring(0)->header;
    ASSERT_TRUE(WaitFor([&] { return h->consume_fail_nr.load() > 0; }));
    char* late = recorder.AllocBuffer(600, 0);  // 608 bytes of 1024
    ASSERT_NE(late, nullptr);
    std::memset(late, 'l', 600);
    recorder.PostBuffer(late, 0);
    EXPECT_TRUE(WaitFor([&] { return SeenCount() == 1; }, 10s));
    recorder.Stop();
}

// More producers than CPUs: eight threads and the writer on one CPU, lanes small enough to fill
// many times over. Each thread's records all come out, in its order, while the threads take
// turns with the writer.
TEST(RecorderConcurrency, ManyProducersOnOneCpuLoseNothing) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        GTEST_SKIP() << "the affinity call is refused: " << std::strerror(errno);
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{before};

    ClearSeen();
    RecordMsgBinaryV2 recorder(1, 4096, 4);  // lanes of 1 KiB: three records or more each
    recorder.SetSerializeFunc(&Collect);
    // Threads start with the affinity of the thread that makes them: all on this CPU.
    ASSERT_EQ(recorder.Start(nullptr), 0);
    constexpr int kThreads = 16;
    const int per_thread = static_cast<int>(zor_test::StressCount(3000));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string m = Message(t, i);
                EXPECT_EQ(recorder.PutMsg(m.data(), static_cast<uint32_t>(m.size()), 0, nullptr),
                          0);
            }
        });
    }
    // This thread watches from its own CPUs again.
    sched_setaffinity(0, sizeof before, &before);
    const size_t total = size_t{kThreads} * static_cast<size_t>(per_thread);
    // Producers that kept the CPU while they wait would leave the writer a ninth of it: then
    // this takes tens of seconds instead of well under one.
    EXPECT_TRUE(WaitFor([&] { return SeenCount() == total; }, 10s)) << SeenCount();
    for (auto& th : threads) th.join();
    ASSERT_TRUE(WaitFor([&] { return SeenCount() == total; }));
    recorder.Stop();
    ExpectEachThreadsOrder(kThreads, per_thread);
    EXPECT_GE(recorder.room_waits().count, 1u) << "the lanes were meant to fill";
}

// No writer thread could be had: senders that find their lanes full write the rings out on
// their own threads, one at a time, while the owner's WriteOut (the library's Stop) takes its
// turn with them; owned lanes and the shared one, two rings. Nothing is lost, nothing waits
// for a writer that does not exist, each thread's records keep their order.
TEST(RecorderConcurrency, WithoutAWriterTheSendersWriteOutInTurn) {
    ClearSeen();
    RecordMsgBinaryV2 recorder(2, 8192, 4);  // lanes of 2 KiB: filled many times over
    recorder.SetSerializeFunc(&Collect);
    RefuseThreadStarts("tuk_recordmsg");
    const int started = recorder.Start(nullptr);
    RefuseThreadStarts(nullptr);
    ASSERT_EQ(started, 1);
    constexpr int kThreads = 5;  // three own a lane, two share the last
    const int per_thread = static_cast<int>(zor_test::StressCount(4000));
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string m = Message(t, i);
                const uint32_t len = static_cast<uint32_t>(m.size());
                const uint8_t ring = static_cast<uint8_t>(i % 2);
                if (t % 2 == 0) {
                    if (recorder.PutMsg(m.data(), len, ring, nullptr) != 0) break;
                } else {
                    char* p = recorder.AllocBuffer(len, ring);
                    if (p == nullptr) break;
                    std::memcpy(p, m.data(), len);
                    recorder.PostBuffer(p, ring);
                }
            }
            done.fetch_add(1);
        });
    }
    // The owner writes out meanwhile, as Stop would, a few times: the rest is the senders'.
    for (int k = 0; k < 3; ++k) recorder.WriteOut(1000);
    const bool finished = WaitFor([&] { return done.load() == kThreads; });
    if (!finished) {
        for (size_t r = 0; r < recorder.ring_count(); ++r) recorder.ring(r)->give_up = true;
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(finished) << "senders wait for a writer that does not exist";
    EXPECT_EQ(recorder.WriteOut(10000), 0u);
    // Each thread's records in order within a ring: the rings' lines are taken in turn.
    std::vector<std::vector<std::string>> by_ring(2);
    for (const std::string& m : Seen()) {
        const int t = std::atoi(m.c_str() + 1);
        const int seq = std::atoi(m.c_str() + m.find('-') + 1);
        by_ring[seq % 2].push_back(m);
        ASSERT_TRUE(t >= 0 && t < kThreads) << m;
    }
    for (int ring = 0; ring < 2; ++ring) {
        std::vector<int> next(kThreads, ring);
        for (const std::string& m : by_ring[ring]) {
            const int t = std::atoi(m.c_str() + 1);
            ASSERT_EQ(m, Message(t, next[t])) << "thread " << t << " out of order";
            next[t] += 2;
        }
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], per_thread + ring) << t;
    }
    EXPECT_EQ(Seen().size(), size_t{kThreads} * static_cast<size_t>(per_thread));
    EXPECT_GE(recorder.room_waits().count, 1u) << "the lanes were meant to fill";
}

// Threads taking lanes of several recorders at once: a lane has one owner at most, a thread one
// lane of each recorder, and only the threads past the owned lanes share the last.
TEST(RecorderConcurrency, LanesTakenAtOnceHaveOneOwnerEach) {
    constexpr int kRecorders = 6, kThreads = 8, kRounds = 30;
    std::vector<std::unique_ptr<RecordMsgBinaryV2>> all;
    for (int i = 0; i < kRecorders; ++i) {
        all.push_back(std::make_unique<RecordMsgBinaryV2>(1, 1u << 16, 4));  // lanes of 16 KiB
        all.back()->SetSerializeFunc(&AsText);
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kRecorders; ++i) {
                    const int k = (i + t) % kRecorders;  // each thread starts elsewhere
                    const std::string m = "t" + std::to_string(t) + "-" + std::to_string(round);
                    EXPECT_EQ(all[k]->PutMsg(m.data(), static_cast<uint32_t>(m.size()), 0, nullptr),
                              0);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int i = 0; i < kRecorders; ++i) {
        SCOPED_TRACE("recorder " + std::to_string(i));
        RecordMsgBinaryV2& r = *all[i];
        std::vector<std::set<int>> by_lane(r.lane_count());
        std::vector<std::set<size_t>> lanes_of(kThreads);
        for (size_t j = 0; j < r.lane_count(); ++j) {
            ContinueMemory* lane = r.lane(0, j);
            const uint64_t end = lane->header->commit_pos.load();
            for (uint64_t at = 0; at < end; at += ContinueMemory::TotalOf(lane->data + at)) {
                const char* payload = lane->data + at + ContinueMemory::kRecordHeaderSize +
                                      RecordMsgBinaryV2::kStampSize;
                const int t = std::atoi(payload + 1);
                ASSERT_TRUE(t >= 0 && t < kThreads);
                by_lane[j].insert(t);
                lanes_of[t].insert(j);
            }
        }
        for (size_t j = 0; j + 1 < r.lane_count(); ++j)
            EXPECT_EQ(by_lane[j].size(), 1u) << "owned lane " << j;
        EXPECT_EQ(by_lane.back().size(), size_t{kThreads} - (r.lane_count() - 1)) << "shared lane";
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(lanes_of[t].size(), 1u) << "thread " << t;
    }
}

}  // namespace recorder_concurrency_test
}  // namespace tuk_impl
