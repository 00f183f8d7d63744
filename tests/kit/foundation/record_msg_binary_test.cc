#include "kit/foundation/record_msg_binary.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/threads.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"

namespace tuk_impl {
namespace record_msg_binary_test {

using namespace std::chrono_literals;
using Recorder = RecordMsgBinaryV2;

// Only the test's own thread consumes here, so a plain global is enough.
std::vector<std::string> g_seen;

std::string Collect(const void* payload, uint32_t length) {
    g_seen.emplace_back(static_cast<const char*>(payload), length);
    return g_seen.back();
}

std::string Throwing(const void*, uint32_t length) {
    if (length == 3) throw std::runtime_error("cannot decode");
    return "ok";
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { g_seen.clear(); }

    static int Put(Recorder& r, const std::string& s, uint8_t ring, std::string* error = nullptr) {
        return r.PutMsg(s.data(), static_cast<uint32_t>(s.size()), ring, error);
    }
};

TEST_F(RecorderTest, RingPlan) {
    struct Case {
        uint8_t count;
        uint32_t size;
        uint32_t want_count, want_size;
    };
    const std::vector<Case> cases = {
        {0, 0, 1, 33554432},          {2, 0, 2, 16777216},          {3, 0, 3, 11184810},
        {4, 268435456, 1, 536870912}, {2, 268435456, 2, 268435456}, {255, 0, 255, 131586},
        {1, 4096, 1, 4096},           {255, 4000000, 1, 536870912},
    };
    for (const auto& c : cases) {
        auto plan = Recorder::PlanRings(c.count, c.size);
        EXPECT_EQ(plan.count, c.want_count) << int(c.count) << " x " << c.size;
        EXPECT_EQ(plan.size, c.want_size) << int(c.count) << " x " << c.size;
    }
    // Three default rings are rounded up to 16 MiB each when made.
    EXPECT_EQ(ContinueMemory::RingSizeFor(11184810), 16777216u);

    Recorder recorder(2, 4096);
    ASSERT_EQ(recorder.ring_count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.ring(i)->ring_size, 4096u);
        EXPECT_GE(recorder.ring(i)->reserve_size, Recorder::kRingReserve);
    }
    EXPECT_EQ(recorder.consume_interval_us(), 1000u);
}

TEST_F(RecorderTest, LengthLimits) {
    Recorder recorder(1, 8388608);
    std::string error;
    std::string biggest(Recorder::kMaxMsgLen, 'b');
    EXPECT_EQ(Put(recorder, biggest, 0, &error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Put(recorder, biggest + "!", 0, &error), 1);
    EXPECT_EQ(error, "PutMsg Failed: Msg too long.");
    EXPECT_EQ(recorder.AllocBuffer(Recorder::kMaxMsgLen + 1, 0), nullptr);
    EXPECT_EQ(recorder.ring(0)->header->commit_pos.load(), 4184072u);

    // A record larger than its ring is refused at once instead of being waited for forever.
    Recorder small(1, 1024);
    error.clear();
    EXPECT_EQ(Put(small, std::string(2000, 'x'), 0, &error), 1);
    EXPECT_EQ(error, "PutMsg Failed: Msg too long.");
    EXPECT_EQ(small.AllocBuffer(1016, 0), nullptr);
    EXPECT_NE(small.AllocBuffer(1008, 0), nullptr);
    EXPECT_EQ(small.ring(0)->header->produce_fail_nr.load(), 0u);
}

TEST_F(RecorderTest, RecordSizesAndRingChoice) {
    Recorder recorder(2, 4096);
    EXPECT_EQ(Put(recorder, "", 5), 0);   // ring 5 % 2 = 1
    EXPECT_EQ(Put(recorder, "a", 5), 0);  // 16 bytes
    ContinueMemoryHeader* h1 = recorder.ring(1)->header;
    EXPECT_EQ(h1->commit_pos.load(), 8u + 16u);
    EXPECT_EQ(h1->produce_nr.load(), 2u);
    EXPECT_EQ(recorder.ring(0)->header->commit_pos.load(), 0u);

    char* payload = recorder.AllocBuffer(3, 4);  // ring 0
    ASSERT_NE(payload, nullptr);
    std::memcpy(payload, "xyz", 3);
    EXPECT_EQ(recorder.ring(0)->header->commit_pos.load(), 0u) << "published only by PostBuffer";
    recorder.PostBuffer(payload, 4);
    EXPECT_EQ(recorder.ring(0)->header->commit_pos.load(), 16u);

    recorder.SetSerializeFunc(&Collect);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"xyz", "", "a"}));
}

TEST_F(RecorderTest, RingsAreVisitedInTurn) {
    Recorder recorder(2, 4096);
    recorder.SetSerializeFunc(&Collect);
    for (const char* s : {"a0", "c0", "e0"}) Put(recorder, s, 0);
    for (const char* s : {"b1", "d1"}) Put(recorder, s, 1);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"a0", "b1", "c0", "d1", "e0"}));

    // Only ring 1 holds records: every step still polls ring 0 first and counts it empty.
    g_seen.clear();
    Recorder fresh(2, 4096);
    fresh.SetSerializeFunc(&Collect);
    Put(fresh, "x", 1);
    Put(fresh, "y", 1);
    EXPECT_EQ(fresh.TryConsumeOneMsg(), Recorder::kConsumed);
    EXPECT_EQ(fresh.TryConsumeOneMsg(), Recorder::kConsumed);
    EXPECT_EQ(fresh.TryConsumeOneMsg(), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(fresh.ring(0)->header->consume_fail_nr.load(), 3u);
    EXPECT_EQ(fresh.ring(1)->header->consume_fail_nr.load(), 1u);
}

TEST_F(RecorderTest, BatchCountsAndMissingSerializer) {
    Recorder recorder(1, 4096);
    for (const char* s : {"1", "2", "3"}) Put(recorder, s, 0);
    EXPECT_EQ(recorder.TryConsumeOneMsg(), Recorder::kNoSerializer);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kNoSerializer);
    EXPECT_EQ(recorder.ring(0)->header->consume_nr.load(), 0u) << "records stay in place";

    recorder.SetSerializeFunc(&Collect);
    EXPECT_EQ(recorder.BatchConsumeMsg(2), Recorder::kConsumed);
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(recorder.BatchConsumeMsg(5), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen.size(), 3u);
}

TEST_F(RecorderTest, SerializerFailureDropsOnlyThatRecord) {
    Recorder recorder(1, 4096);
    recorder.SetSerializeFunc(&Throwing);
    Put(recorder, "ab", 0);
    Put(recorder, "bad", 0);
    Put(recorder, "cd", 0);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(recorder.ring(0)->header->consume_nr.load(), 3u);
}

TEST_F(RecorderTest, GiveUpOnAFullRing) {
    Recorder recorder(1, 64);
    recorder.ring(0)->give_up = true;
    std::string error;
    EXPECT_EQ(Put(recorder, std::string(40, 'x'), 0, &error), 0);  // 48 of 64
    EXPECT_EQ(Put(recorder, std::string(8, 'y'), 0, &error), 1);   // would end at 64
    EXPECT_EQ(error, "PutMsg Failed: LockAllocEntry error.");
    EXPECT_EQ(recorder.AllocBuffer(8, 0), nullptr);
    EXPECT_EQ(recorder.ring(0)->header->produce_fail_nr.load(), 2u);
    EXPECT_EQ(recorder.PutMsg(nullptr, 4, 0, &error), 1);
}

// Laned rings: each recording thread takes a lane of its own until all but the last are taken,
// then shares the last; records come out in the order they were recorded whatever lane holds
// them.
TEST_F(RecorderTest, LanedRingsGiveThreadsTheirOwnLanesAndKeepTheOrder) {
    Recorder recorder(2, 1u << 16, 3);
    ASSERT_EQ(recorder.ring_count(), 2u);
    ASSERT_EQ(recorder.lane_count(), 3u);
    EXPECT_EQ(recorder.lane(1, 2)->ring_size, 16384u) << "the ring's size shared by its lanes";
    recorder.SetSerializeFunc(&Collect);
    // This thread, then a new thread, in turn: lanes 0, 1, 0, 2 (shared), 0, then 2 again.
    auto other = [&](const std::string& text) {
        std::thread([&] { ASSERT_EQ(Put(recorder, text, 0), 0); }).join();
    };
    Put(recorder, "main-0", 0);
    other("t1");
    Put(recorder, "main-1", 0);
    other("t2");
    Put(recorder, "main-2", 0);
    other("t3");
    Put(recorder, "ring-1", 1);
    const std::vector<uint64_t> produced = {recorder.lane(0, 0)->header->produce_nr.load(),
                                            recorder.lane(0, 1)->header->produce_nr.load(),
                                            recorder.lane(0, 2)->header->produce_nr.load()};
    EXPECT_EQ(produced, (std::vector<uint64_t>{3, 1, 2}));
    EXPECT_EQ(recorder.lane(1, 0)->header->produce_nr.load(), 1u);
    // A laned record holds its time in front of the payload.
    EXPECT_EQ(recorder.lane(0, 1)->header->commit_pos.load(),
              ContinueMemory::RecordTotal(2 + Recorder::kStampSize));

    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"main-0", "ring-1", "t1", "main-1", "t2",
                                                "main-2", "t3"}));

    // The ring's figures are its lanes' sums; an empty ring counts one empty take per step.
    boost::property_tree::ptree tree;
    recorder.CollectIndicator(tree);
    const auto& ring0 = tree.get_child("RecordMsgBinaryV2").front().second;
    EXPECT_EQ(ring0.get<std::string>("produce_nr"), "6");
    EXPECT_EQ(ring0.get<std::string>("consume_nr"), "6");
    EXPECT_EQ(ring0.get<std::string>("consume_fail_nr"), "1");
    EXPECT_EQ(ring0.size(), 8u);
}

TEST_F(RecorderTest, LanedRingLimitsAndGivingUp) {
    // Lanes of 4 MiB hold the longest record with its time.
    Recorder big(1, 16u << 20, 4);
    const std::string biggest(Recorder::kMaxMsgLen, 'b');
    std::string error;
    EXPECT_EQ(Put(big, biggest, 0, &error), 0) << error;
    EXPECT_EQ(Put(big, biggest + "!", 0, &error), 1);
    EXPECT_EQ(error, "PutMsg Failed: Msg too long.");

    // The ring's flag gives up on every lane, and a buffer is published whichever thread
    // posts it.
    Recorder recorder(1, 128, 2);
    recorder.SetSerializeFunc(&Collect);
    recorder.ring(0)->give_up = true;
    char* buffer = nullptr;
    std::thread([&] { buffer = recorder.AllocBuffer(2, 0); }).join();  // lane 0: 24 of 64
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "xy", 2);
    EXPECT_EQ(Put(recorder, std::string(24, 'm'), 0, &error), 0);  // lane 1: 40 of 64
    EXPECT_EQ(Put(recorder, std::string(16, 'n'), 0, &error), 1);  // would end at 72
    EXPECT_EQ(error, "PutMsg Failed: LockAllocEntry error.");
    error.clear();
    std::thread([&] { EXPECT_EQ(Put(recorder, std::string(32, 'o'), 0, &error), 1); }).join();
    EXPECT_EQ(error, "PutMsg Failed: LockAllocEntry error.") << "the shared lane: would end at 88";
    recorder.PostBuffer(buffer, 0);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"xy", std::string(24, 'm')}));
}

TEST_F(RecorderTest, StartStopLifecycle) {
    Recorder recorder(1, 4096);
    recorder.Stop();  // nothing to stop
    std::string error;
    EXPECT_EQ(recorder.Start(&error), 0);
    EXPECT_EQ(recorder.Start(&error), 1);
    EXPECT_EQ(error, "Start failed: BgThread already exist.");
    EXPECT_EQ(recorder.Start(nullptr), 1);
    recorder.Stop();
    EXPECT_EQ(recorder.Start(nullptr), 0);
    // Destroyed with the writer still running: stopped first, the process goes on.
}

TEST_F(RecorderTest, PublicHandleDestroyedWhileRunning) {
    auto recorder = std::make_unique<tuk::RecordMsgBinaryV2>(1, 4096);
    recorder->SetSerializeFunc(&Collect);
    ASSERT_TRUE(recorder->Init("", nullptr));
    ASSERT_EQ(recorder->PutMsg("q", 1, 0, nullptr), 0);
    EXPECT_EQ(recorder->BatchConsumeMsg(0), 5);
    EXPECT_EQ(g_seen, std::vector<std::string>{"q"});
    ASSERT_EQ(recorder->Start(nullptr), 0);
    recorder.reset();
}

TEST_F(RecorderTest, CollectIndicatorAddsAListEachTime) {
    Recorder recorder(2, 4096);
    Put(recorder, "abc", 1);
    boost::property_tree::ptree tree;
    recorder.CollectIndicator(tree);
    recorder.CollectIndicator(tree);
    EXPECT_EQ(tree.count("RecordMsgBinaryV2"), 2u);
    const auto& list = tree.get_child("RecordMsgBinaryV2");
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> indices;
    for (const auto& entry : list) {
        EXPECT_EQ(entry.first, "");
        indices.push_back(entry.second.get<std::string>("index"));
        EXPECT_EQ(entry.second.size(), 8u);
    }
    EXPECT_EQ(indices, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(list.back().second.get<std::string>("consume_cur"), "16");
    EXPECT_EQ(list.back().second.get<std::string>("max_len_bytes"), "16");
}

TEST_F(RecorderTest, InitWithoutPathDiscardsTexts) {
    Recorder recorder(1, 4096);
    std::string error = "untouched";
    EXPECT_TRUE(recorder.Init("", &error));
    EXPECT_EQ(recorder.sink(), nullptr);
    EXPECT_EQ(error, "untouched");
    recorder.SetSerializeFunc(&Collect);
    Put(recorder, "gone", 0);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(g_seen, std::vector<std::string>{"gone"});
}

// The records lost are counted: the first told at once, the rest when the sink goes.
TEST_F(RecorderTest, FailedInitKeepsTheSinkAndCountsLostRecords) {
    zor_test::TempDir tmp;
    tmp.Write("afile", "");
    zor_test::StderrCapture capture;
    {
        Recorder recorder(1, 4096);
        recorder.SetSerializeFunc(&Collect);
        std::string error;
        EXPECT_FALSE(recorder.Init(tmp.File("afile/x.log"), &error));
        EXPECT_EQ(error, "RecordToLocalFile::Init failed.");
        ASSERT_NE(recorder.sink(), nullptr);
        Put(recorder, "r1", 0);
        Put(recorder, "r2", 0);
        Put(recorder, "r3", 0);
        recorder.BatchConsumeMsg(0);
    }
    const std::string err = capture.Finish();

    const std::regex line(
        R"(@ \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \S+ \d+ \d+ 3 Warn RecordToLocalFile )"
        R"(Record 279 10007 \| Record local file is not opened \| records lost: (\d+)\n)");
    std::vector<std::string> counts;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
         ++it) {
        counts.push_back((*it)[1]);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2"})) << err;
}

// The writer hands the sink lines to hold and has them written in batches; a record's room is
// given back only once the sink has written its line, so a ring seen empty has every line out.
TEST_F(RecorderTest, RoomIsGivenBackOnceTheLinesAreWritten) {
    struct HoldingSink : IRecorder {
        Recorder* recorder = nullptr;
        std::vector<size_t> batches;  // lines per Flush
        std::vector<uint64_t> consumed_at_flush;
        size_t held = 0;
        bool Init() override { return true; }
        bool Record(const std::string&) override { return true; }
        bool Append(const std::string&) override { return ++held, true; }
        uint64_t Flush() override {
            if (held == 0) return 0;
            batches.push_back(held);
            consumed_at_flush.push_back(recorder->ring(0)->header->consume_nr.load());
            held = 0;
            return 1;  // one of them lost
        }
    };
    Recorder recorder(1, 1u << 16);
    recorder.SetSerializeFunc(&Collect);
    auto sink = std::make_unique<HoldingSink>();
    HoldingSink* holding = sink.get();
    holding->recorder = &recorder;
    recorder.SetSink(std::move(sink));
    for (int i = 0; i < 40; ++i) Put(recorder, "r" + std::to_string(i), 0);
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    EXPECT_EQ(holding->batches, (std::vector<size_t>{32, 8}));
    EXPECT_EQ(holding->consumed_at_flush, (std::vector<uint64_t>{0, 32}))
        << "room given back before the lines were written";
    EXPECT_EQ(recorder.ring(0)->header->consume_pos.load(),
              recorder.ring(0)->header->commit_pos.load());
    EXPECT_EQ(recorder.lost_nr(), 2u);
    // A single step writes its line at once.
    Put(recorder, "one", 0);
    EXPECT_EQ(recorder.TryConsumeOneMsg(), Recorder::kConsumed);
    EXPECT_EQ(holding->batches.back(), 1u);
    EXPECT_EQ(recorder.ring(0)->header->consume_nr.load(), 41u);
}

// A sink that cannot write (its file on a full device) makes every record count as lost in
// the writer's indicators, with one warning for the run.
TEST_F(RecorderTest, LostRecordsShowInTheIndicators) {
    zor_test::TempDir tmp;
    auto sink = std::make_unique<RecordToLocalFile>(tmp.File("x.log"));
    const std::string live = tmp.File("x" + sink->GetFormatLocalTime("_%Y-%m-%d") + ".log");
    ASSERT_EQ(symlink("/dev/full", live.c_str()), 0);
    ASSERT_TRUE(sink->Init());
    Recorder recorder(1, 4096);
    recorder.SetSerializeFunc(&Collect);
    recorder.SetSink(std::move(sink));
    for (const char* text : {"r1", "r2", "r3"}) Put(recorder, text, 0);

    zor_test::StderrCapture capture;
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    const std::string err = capture.Finish();
    EXPECT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(recorder.lost_nr(), 3u);
    boost::property_tree::ptree tree;
    recorder.CollectIndicator(tree);
    EXPECT_EQ(tree.get<std::string>("record_lost_nr", ""), "3");
    const std::regex warning(R"(Warn RecordToLocalFile Record 272 10009 \| )");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), warning),
                            std::sregex_iterator()),
              1)
        << err;
}

TEST_F(RecorderTest, ConsumeIntervalFromEnvironment) {
    struct Case {
        const char* value;
        uint32_t interval;
    };
    const std::vector<Case> cases = {
        {"250", 250}, {"0", 1000}, {"abc", 1000}, {"99999999999", 1000}};
    for (const auto& c : cases) {
        auto result = zor_test::RunInChild(
            [] { return static_cast<int>(Recorder(1, 64).consume_interval_us() % 256); },
            {{"TUK_RECORDER_CONSUME_INTERVAL", c.value}});
        EXPECT_EQ(result.exit_code, static_cast<int>(c.interval % 256)) << c.value;
    }
}

// The writer's interval for the recorders made while it lives (read when one is made).
class ConsumeInterval {
public:
    explicit ConsumeInterval(const char* us) {
        const char* before = getenv(kName);
        had_ = before != nullptr;
        if (had_) before_ = before;
        setenv(kName, us, 1);
    }
    ~ConsumeInterval() {
        if (had_)
            setenv(kName, before_.c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr const char* kName = "TUK_RECORDER_CONSUME_INTERVAL";
    bool had_ = false;
    std::string before_;
};

std::string Text(const void* payload, uint32_t length) {
    return std::string(static_cast<const char*>(payload), length);
}

// What a file would get: lines held by Append and written by Flush. It outlives the recorder,
// which owns the sink. A sink may be made to hold a line (the `hold_at`-th, from 1) until the
// gate opens, or for `hold_for`: a disk that does not answer.
struct SinkLines {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> written;
    size_t appended = 0;
    size_t hold_at = 0;
    bool open = false;
    std::chrono::milliseconds hold_for{0};

    std::vector<std::string> Written() {
        std::lock_guard<std::mutex> lock(mutex);
        return written;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitHeld(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, zor_test::Scaled(limit), [&] { return appended >= hold_at; });
    }
};

class LinesSink : public IRecorder {
public:
    explicit LinesSink(std::shared_ptr<SinkLines> lines) : lines_(std::move(lines)) {}
    bool Init() override { return true; }
    bool Record(const std::string& text) override {
        Append(text);
        Flush();
        return true;
    }
    bool Append(const std::string& text) override {
        std::unique_lock<std::mutex> lock(lines_->mutex);
        ++lines_->appended;
        lines_->changed.notify_all();
        if (lines_->appended == lines_->hold_at) {
            if (lines_->hold_for.count() > 0)
                lines_->changed.wait_for(lock, lines_->hold_for, [&] { return false; });
            else
                lines_->changed.wait(lock, [&] { return lines_->open; });
        }
        held_.push_back(text);
        return true;
    }
    uint64_t Flush() override {
        std::lock_guard<std::mutex> lock(lines_->mutex);
        for (auto& line : held_) lines_->written.push_back(std::move(line));
        held_.clear();
        return 0;
    }

private:
    std::shared_ptr<SinkLines> lines_;
    std::vector<std::string> held_;
};

// A budget WriteOut never runs out of unless something is wrong.
uint32_t WideBudgetMs() { return static_cast<uint32_t>(zor_test::Scaled(10000ms).count()); }

std::vector<std::string> Numbered(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i) + std::string(i % 90, 'w'));
    return out;
}

// Records published and still in the rings when the recorder goes reach the sink, in order.
TEST_F(RecorderTest, WhatTheRingsHoldIsWrittenAtTheEnd) {
    enum Writer { kNeverStarted, kStopped, kAsleep, kBusy };
    struct Case {
        const char* name;
        Writer writer;
        int records;
    };
    const Case cases[] = {{"never started", kNeverStarted, 2000},
                          {"stopped", kStopped, 2000},
                          {"asleep for 1 s", kAsleep, 2000},
                          {"running after a burst", kBusy, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = std::make_shared<SinkLines>();
        const auto want = Numbered("r", c.records);
        {
            ConsumeInterval interval(c.writer == kAsleep ? "1000000" : "1000");
            Recorder recorder(2, 8u << 20, 4);
            recorder.SetSerializeFunc(&Text);
            recorder.SetSink(std::make_unique<LinesSink>(lines));
            if (c.writer != kNeverStarted) ASSERT_EQ(recorder.Start(nullptr), 0);
            if (c.writer == kStopped) recorder.Stop();
            // A writer that sleeps does so from its first look at the empty rings.
            for (const auto& m : want) ASSERT_EQ(Put(recorder, m, 0), 0);
        }
        const auto written = lines->Written();
        EXPECT_EQ(written.size(), want.size());
        EXPECT_TRUE(written == want) << "lost or out of order";
    }
}

// WriteOut: what was published before the call is in the sink, flushed, when it returns 0,
// whether the writer runs (and sleeps: it is woken) or not.
TEST_F(RecorderTest, WriteOutWritesWhatWasPublishedBeforeTheCall) {
    enum Writer { kNeverStarted, kStopped, kAsleep };
    const std::pair<const char*, Writer> cases[] = {
        {"never started", kNeverStarted}, {"stopped", kStopped}, {"asleep for 600 s", kAsleep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto lines = std::make_shared<SinkLines>();
        ConsumeInterval interval("600000000");
        tuk_impl::RecordMsgBinaryV2 recorder(2, 1u << 20, 2);
        recorder.SetSerializeFunc(&Text);
        recorder.SetSink(std::make_unique<LinesSink>(lines));
        if (c.second != kNeverStarted) ASSERT_EQ(recorder.Start(nullptr), 0);
        if (c.second == kStopped) recorder.Stop();
        const auto first = Numbered("a", 500);
        for (const auto& m : first) ASSERT_EQ(Put(recorder, m, 0), 0);
        EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
        EXPECT_TRUE(lines->Written() == first);
        // Nothing new: nothing to do, even without a budget.
        EXPECT_EQ(recorder.WriteOut(0), 0u);
        const auto second = Numbered("b", 300);
        for (const auto& m : second) ASSERT_EQ(Put(recorder, m, 1), 0);
        EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
        EXPECT_EQ(lines->Written().size(), first.size() + second.size());
        recorder.Stop();
    }
    // The public handle's forwarder.
    tuk::RecordMsgBinaryV2 handle(1, 4096);
    handle.SetSerializeFunc(&Collect);
    ASSERT_EQ(handle.PutMsg("h", 1, 0, nullptr), 0);
    EXPECT_EQ(handle.WriteOut(1000), 0u);
    EXPECT_EQ(g_seen, std::vector<std::string>{"h"});
}

// Thread starts of one name refused while it lives.
class RefusedThreads {
public:
    explicit RefusedThreads(const char* name) { RefuseThreadStarts(name); }
    ~RefusedThreads() { RefuseThreadStarts(nullptr); }
};

// A writer thread that could not be started leaves no put waiting for room that nothing makes:
// the put that finds its lane full writes the rings out on its own thread, and every record
// reaches the sink in order, through a lane of its own and through the shared lane alike. The
// failure is told once; a writer started later takes over.
TEST_F(RecorderTest, WithoutAWriterThreadAPutThatFindsItsLaneFullWritesTheRingsOut) {
    const std::regex warning(
        R"(Warn RecordMsgBinaryV2 Start 620 10011 \| The writer thread could not be started \| )"
        R"(records are written by their senders when a lane is full: )"
        R"(Resource temporarily unavailable\n)");
    struct Case {
        uint8_t lanes;
        int lane_thread;  // the sender is the lane_thread-th thread to record
    };
    for (const Case c : {Case{1, 0}, Case{4, 0}, Case{4, 3}}) {
        SCOPED_TRACE(std::to_string(c.lanes) + " lanes, thread " + std::to_string(c.lane_thread));
        auto lines = std::make_shared<SinkLines>();
        Recorder recorder(2, 8192, c.lanes);  // lanes of 2048 bytes with 4
        recorder.SetSerializeFunc(&Text);
        recorder.SetSink(std::make_unique<LinesSink>(lines));
        zor_test::StderrCapture capture;
        {
            RefusedThreads refused("tuk_recordmsg");
            std::string error;
            EXPECT_EQ(recorder.Start(&error), 1);
            EXPECT_EQ(error, "Resource temporarily unavailable");
            EXPECT_EQ(recorder.Start(nullptr), 1);
        }
        const std::string err = capture.Finish();
        EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), warning),
                                std::sregex_iterator()),
                  1)
            << err;
        // Threads that take the owned lanes first.
        for (int i = 0; i < c.lane_thread; ++i)
            std::thread([&] { ASSERT_EQ(Put(recorder, "o" + std::to_string(i), 1), 0); }).join();
        const auto want = Numbered("n", 600);  // many times a lane
        std::atomic<bool> done{false};
        std::thread sender([&] {
            for (const auto& m : want) {
                if (Put(recorder, m, 0) != 0) break;
            }
            done = true;
        });
        const bool finished = zor_test::WaitUntil([&] { return done.load(); }, 10000ms);
        if (!finished) {
            // Frees the put still waiting: the lanes give up.
            for (size_t lane = 0; lane < recorder.lane_count(); ++lane)
                recorder.lane(0, lane)->give_up = true;
        }
        sender.join();
        ASSERT_TRUE(finished) << "a put waits for a writer that does not exist";
        EXPECT_GT(recorder.lane(0, c.lanes == 1 ? 0 : std::min(c.lane_thread, 3))
                      ->header->produce_fail_nr.load(),
                  0u)
            << "the lane was found full";
        EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
        std::vector<std::string> written = lines->Written(), ring0;
        for (const auto& line : written)
            if (line[0] == 'n') ring0.push_back(line);
        EXPECT_EQ(written.size(), want.size() + c.lane_thread);
        EXPECT_TRUE(ring0 == want) << "lost or out of order";
        EXPECT_EQ(recorder.lost_nr(), 0u);

        // A writer at last: it writes, and a put that finds its lane full waits for it.
        ASSERT_EQ(recorder.Start(nullptr), 0);
        const auto more = Numbered("m", 600);
        std::thread([&] {
            for (const auto& m : more) ASSERT_EQ(Put(recorder, m, 0), 0);
        }).join();
        EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
        EXPECT_EQ(lines->Written().size(), written.size() + more.size());
        recorder.Stop();
    }
}

// A sink that does not answer: WriteOut returns once its budget has run out, telling the
// records it could not write; the destructor counts those it could not write as lost and says
// so once.
TEST_F(RecorderTest, ABudgetThatRunsOutCountsTheRestAsLost) {
    constexpr int kRecords = 40;
    const auto want = Numbered("s", kRecords);
    {
        // The writer runs and holds the first line: nothing written, all left.
        auto lines = std::make_shared<SinkLines>();
        lines->hold_at = 1;
        Recorder recorder(1, 1u << 16);
        recorder.SetSerializeFunc(&Text);
        recorder.SetSink(std::make_unique<LinesSink>(lines));
        ASSERT_EQ(recorder.Start(nullptr), 0);
        for (const auto& m : want) ASSERT_EQ(Put(recorder, m, 0), 0);
        ASSERT_TRUE(lines->WaitHeld(10000ms));
        EXPECT_EQ(recorder.WriteOut(50), uint64_t{kRecords});
        lines->Open();
        EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
        EXPECT_TRUE(lines->Written() == want);
    }
    // On the caller's thread, and in the destructor: the third line takes longer than the
    // whole budget.
    for (const bool destructor : {false, true}) {
        SCOPED_TRACE(destructor ? "destructor" : "WriteOut");
        auto lines = std::make_shared<SinkLines>();
        lines->hold_at = 3;
        lines->hold_for = 60ms;
        uint64_t left = 0;
        zor_test::StderrCapture capture;
        {
            Recorder recorder(1, 1u << 16);
            recorder.SetSerializeFunc(&Text);
            recorder.SetSink(std::make_unique<LinesSink>(lines));
            recorder.set_final_write_out_ms(50);
            for (const auto& m : want) ASSERT_EQ(Put(recorder, m, 0), 0);
            if (!destructor) {
                left = recorder.WriteOut(50);
                EXPECT_EQ(recorder.lost_nr(), 0u) << "WriteOut only tells";
                EXPECT_EQ(recorder.WriteOut(0), left) << "the rest is still there";
                // The rest, and no warning from the destructor.
                lines->hold_at = 0;
                EXPECT_EQ(recorder.WriteOut(WideBudgetMs()), 0u);
            }
        }
        const std::string err = capture.Finish();
        auto written = lines->Written();
        if (destructor) {
            left = kRecords - written.size();
            EXPECT_GE(left, 1u);
            // The lines written came first.
            EXPECT_TRUE(std::equal(written.begin(), written.end(), want.begin()));
            const std::regex warning(R"(Warn RecordMsgBinaryV2 ~RecordMsgBinaryV2 610 10010 )"
                                     R"(\| .* \| records lost: (\d+)\n)");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(err, m, warning)) << err;
            EXPECT_EQ(m[1], std::to_string(left));
            EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), warning),
                                    std::sregex_iterator()),
                      1);
        } else {
            EXPECT_GE(left, 1u);
            EXPECT_LE(left, uint64_t{kRecords - 3}) << "the held line and those before it";
            EXPECT_TRUE(written == want);
            EXPECT_EQ(err.find("RecordMsgBinaryV2"), std::string::npos) << err;
        }
    }
}

// Each thread keeps a lane of its own in every recorder it records into, however many: its
// records sit in one owned lane, never in the shared one, never with another thread's.
TEST_F(RecorderTest, AThreadKeepsItsLaneOfEveryRecorder) {
    constexpr int kThreads = 2, kRounds = 40;
    for (const int recorders : {4, 5, 8}) {
        SCOPED_TRACE(std::to_string(recorders) + " recorders");
        std::vector<std::unique_ptr<Recorder>> all;
        for (int i = 0; i < recorders; ++i) {
            all.push_back(std::make_unique<Recorder>(1, 1u << 16, 4));  // lanes of 16 KiB
            all.back()->SetSerializeFunc(&Text);
        }
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int round = 0; round < kRounds; ++round) {
                    for (auto& r : all) {
                        const std::string m = "t" + std::to_string(t) + "-" + std::to_string(round);
                        EXPECT_EQ(Put(*r, m, 0), 0);
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
        for (int i = 0; i < recorders; ++i) {
            Recorder& r = *all[i];
            std::vector<int> lane_of(kThreads, -1);
            std::vector<int> count(kThreads, 0);
            for (size_t j = 0; j < r.lane_count(); ++j) {
                ContinueMemory* lane = r.lane(0, j);
                std::set<int> owners;
                const uint64_t end = lane->header->commit_pos.load();
                for (uint64_t at = 0; at < end; at += ContinueMemory::TotalOf(lane->data + at)) {
                    const char* record = lane->data + at;
                    const char* payload =
                        record + ContinueMemory::kRecordHeaderSize + Recorder::kStampSize;
                    const int t = payload[1] - '0';
                    ASSERT_TRUE(t >= 0 && t < kThreads);
                    owners.insert(t);
                    ++count[t];
                    if (lane_of[t] != -1 && lane_of[t] != static_cast<int>(j)) {
                        ADD_FAILURE() << "recorder " << i << ": thread " << t << " in lanes "
                                      << lane_of[t] << " and " << j;
                    }
                    lane_of[t] = static_cast<int>(j);
                }
                EXPECT_LE(owners.size(), 1u) << "recorder " << i << " lane " << j;
                if (j == r.lane_count() - 1)
                    EXPECT_TRUE(owners.empty()) << "recorder " << i << ": the shared lane";
            }
            EXPECT_EQ(count, std::vector<int>(kThreads, kRounds)) << "recorder " << i;
        }
    }
}

// Waits for room are counted, per recorder and for the process: a put that found its lane full
// and waited for the writer; none when no put had to.
TEST_F(RecorderTest, WaitsForRoomAreCounted) {
    auto waits = [](Recorder& r) {
        boost::property_tree::ptree tree;
        r.CollectIndicator(tree);
        return std::make_pair(tree.get<std::string>("room_wait_nr"),
                              tree.get<std::string>("room_wait_max_ns"));
    };
    const Recorder::RoomWaits before = Recorder::ProcessRoomWaits();
    {
        Recorder roomy(1, 4096, 2);
        roomy.SetSerializeFunc(&Text);
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(Put(roomy, std::string(40, 'x'), 0), 0);
            if (i % 20 == 19) roomy.BatchConsumeMsg(0);
        }
        EXPECT_EQ(waits(roomy), std::make_pair(std::string("0"), std::string("0")));
    }
    EXPECT_EQ(Recorder::ProcessRoomWaits().count, before.count);

    Recorder recorder(1, 1024);
    recorder.SetSerializeFunc(&Text);
    const std::string body(100, 'p');  // 112 bytes a record: nine fit below 1024
    for (int i = 0; i < 9; ++i) ASSERT_EQ(Put(recorder, body, 0), 0);
    std::thread producer([&] { EXPECT_EQ(Put(recorder, body, 0), 0); });
    const auto* h = recorder.ring(0)->header;
    ASSERT_TRUE(zor_test::WaitUntil([&] { return h->produce_fail_nr.load() > 0; }, 10000ms));
    EXPECT_EQ(recorder.BatchConsumeMsg(0), Recorder::kAllEmpty);
    producer.join();
    const auto counted = waits(recorder);
    EXPECT_EQ(counted.first, "1");
    EXPECT_GT(std::stoull(counted.second), 0u);
    const Recorder::RoomWaits after = Recorder::ProcessRoomWaits();
    EXPECT_EQ(after.count, before.count + 1);
    EXPECT_GE(after.longest_ns, std::stoull(counted.second));
    EXPECT_EQ(recorder.room_waits().count, 1u);
}

}  // namespace record_msg_binary_test
}  // namespace tuk_impl
