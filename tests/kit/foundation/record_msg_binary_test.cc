#include "kit/foundation/record_msg_binary.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace {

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

}  // namespace
}  // namespace tuk_impl
