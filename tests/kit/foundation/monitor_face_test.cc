/*
 * Exercises the public tuk::Monitor interface from end to end and the way its options pick up
 * their default interval. The first test registers an object, follows its snapshots, events and
 * requests to a sinker, and checks the return codes on the way out. The parameterized test runs
 * once for each value of the environment variable, in a fresh process, since the value is read
 * only once. Plain functions at the top serve as collector, query handler, event source and
 * request source.
 */
#include "kit/foundation/monitor_face.h"

#include <stdlib.h>

#include <functional>
#include <locale>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/foundation/monitor_test_util.h"
#include "tests/support/temp_dir.h"

namespace zor_test {
namespace monitor_face_test {

using Item = CaptureSinker::Item;

bool WriteCount(ptree& t) {
    t.put("n", "1");
    return true;
}

// Puts both the value and the input's "k" into the result, so an answer proves that the two
// arguments reached the handler.
bool EchoQuery(int value, const ptree& input, ptree& result) {
    result.put("v", value);
    result.put("k", input.get("k", ""));
    return true;
}

// Builds the same request that the direct forms pass as arguments; only the id comes from the
// context. One expected answer therefore fits all six forms.
bool MakeRequest(void* context, uint64_t& id, std::string& url, ptree& input, int& value) {
    id = *static_cast<uint64_t*>(context);
    url = "heir:FaceClass@obj";
    input.put("k", "kv");
    value = 7;
    return true;
}

bool MakeEvent(void* context, ptree& event) {
    event.put("from", *static_cast<std::string*>(context));
    return true;
}

TEST(MonitorFace, SnapshotsEventsAndRequestsPassThroughThePublicFace) {
    ZOR_FRESH_PROCESS();
    CaptureSinker sink;
    ASSERT_EQ(tuk::Monitor::Start(), 0);
    ASSERT_EQ(tuk::Monitor::PluginSinker(&sink), 0);
    tuk::MonitorOps ops;
    ops.is_collection_indicator = true;
    ops.collection_interval_milli = 5;
    ops.collector = WriteCount;
    ops.query_handler = EchoQuery;
    tuk::EventChannel* channel = tuk::Monitor::RegisterObject("FaceClass", "obj", &ops, "", "");
    ASSERT_NE(channel, nullptr);

    // The monitor keeps every field of the public options, and the public channel is its own
    // channel object at the same address.
    WithRegistry([&](tuk_impl::MonitorService& s) {
        const tuk_impl::ObjectNode* node = s.classes.at("FaceClass").objects.at("obj");
        EXPECT_TRUE(node->ops.is_collection_indicator);
        EXPECT_EQ(node->ops.collection_interval_milli, 5u);
        EXPECT_TRUE(node->ops.collector);
        EXPECT_TRUE(node->ops.query_handler);
        EXPECT_EQ(static_cast<const void*>(&node->channel), static_cast<const void*>(channel));
        EXPECT_EQ(static_cast<tuk_impl::EventChannel*>(channel), &node->channel);
        return 0;
    });

    // Reused by the waits below: WaitFor and WaitAnswer store the matching item here, and a null
    // pointer in its place drops it.
    Item item;
    ASSERT_TRUE(sink.WaitFor(
        [](const Item& i) {
            return i.type == IMonitorSinker::kIndicator &&
                   i.tree.get("class_name", "") == "FaceClass";
        },
        &item));
    EXPECT_TREE(item.tree, R"({"class_name":"FaceClass",
                               "class_objects":[{"object_name":"obj","n":"1"}]})");

    // The three event forms.
    std::string source = "pointer";
    EXPECT_EQ(channel->PushEvent(Json(R"({"from":"tree"})")), 0);
    EXPECT_EQ(channel->PushEvent(tuk::EventChannel::EventFunctor([](ptree& e) {
        e.put("from", "functor");
        return true;
    })),
              0);
    EXPECT_EQ(channel->PushEvent(&MakeEvent, &source), 0);
    // The predicate collects as it goes, so the vector also records the order of arrival. It must
    // be the order of the pushes.
    std::vector<std::string> events;
    ASSERT_TRUE(sink.WaitFor(
        [&](const Item& i) {
            if (i.type == IMonitorSinker::kEvent) events.push_back(i.tree.get("from", ""));
            return events.size() == 3;
        },
        nullptr));
    EXPECT_EQ(events, (std::vector<std::string>{"tree", "functor", "pointer"}));

    // The six request forms; those without a type answer as kQuery.
    const auto typed = static_cast<IMonitorSinker::Type>(9);
    struct Case {
        uint64_t id;
        IMonitorSinker::Type answer_type;
        // Takes a pointer to the id, as the function and functor forms read it only when the
        // monitor handles the request.
        std::function<int(uint64_t*)> submit;
    };
    const ptree input = Json(R"({"k":"kv"})");
    // Wraps MakeRequest so that the functor forms produce the same request as the function pointer
    // forms.
    auto functor = [](uint64_t* id) {
        return tuk::Monitor::RequestFunctor(
            [id](uint64_t& rid, std::string& url, ptree& in, int& value) {
                return MakeRequest(id, rid, url, in, value);
            });
    };
    const std::vector<Case> cases = {
        {11, typed,
         [&](uint64_t* id) { return tuk::Monitor::SubmitRequest(typed, &MakeRequest, id); }},
        {12, IMonitorSinker::kQuery,
         [&](uint64_t* id) { return tuk::Monitor::SubmitRequest(&MakeRequest, id); }},
        {13, typed, [&](uint64_t* id) { return tuk::Monitor::SubmitRequest(typed, functor(id)); }},
        {14, IMonitorSinker::kQuery,
         [&](uint64_t* id) { return tuk::Monitor::SubmitRequest(functor(id)); }},
        {15, typed,
         [&](uint64_t* id) {
             // The direct forms read the id at the call, unlike the forms above that keep the
             // pointer.
             return tuk::Monitor::SubmitRequest(typed, *id, "heir:FaceClass@obj", input, 7);
         }},
        {16, IMonitorSinker::kQuery,
         [&](uint64_t* id) {
             return tuk::Monitor::SubmitRequest(*id, "heir:FaceClass@obj", input, 7);
         }},
    };
    for (const Case& c : cases) {
        // The ids 11 to 16 differ, so an answer can only be matched to its own case.
        SCOPED_TRACE(c.id);
        uint64_t id = c.id;  // read on the monitor thread before the answer comes
        ASSERT_EQ(c.submit(&id), 0);
        ASSERT_TRUE(sink.WaitAnswer(c.id, &item, c.answer_type));
        EXPECT_TREE(item.tree, R"({"url":"heir:FaceClass@obj","class_name":"FaceClass",
                                   "object_name":"obj","result":{"v":"7","k":"kv"},
                                   "status":"success"})");
    }

    EXPECT_EQ(tuk::Monitor::ChangeCollectionInterval("FaceClass", 1), 0);
    EXPECT_EQ(tuk::Monitor::EnableCollection("FaceClass", "obj", 0), 0);
    EXPECT_EQ(tuk::Monitor::UnregisterObject("FaceClass", "obj", "", ""), 0);
    // The object is already gone, so the second call reports 8 instead of 0. The second plugging
    // out below likewise reports 1.
    EXPECT_EQ(tuk::Monitor::UnregisterObject("FaceClass", "obj", "", ""), 8);
    EXPECT_EQ(tuk::Monitor::PlugoutSinker(&sink), 0);
    EXPECT_EQ(tuk::Monitor::PlugoutSinker(&sink), 1);
    EXPECT_EQ(tuk::Monitor::Stop(), 0);
}

// ---------------------------------------------------------------------------------------------
// The public options' own reading of TUK_MONITOR_INTERVAL_MILLI

// Digits grouped by three with ',' between the groups.
struct GroupedThousands : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The string holds one character of value 3, a group size; the last size repeats, so 1500000
    // reads as 1,500,000.
    std::string do_grouping() const override { return "\3"; }
};

struct IntervalCase {
    const char* name;
    const char* value;  // null: not set
    bool grouping;      // a global locale that groups digits
    uint32_t interval;
};

// The parameter is one row of the table at the end, so every value gets a test of its own.
class MonitorFaceInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(MonitorFaceInterval, ReadOnceAtTheFirstOptionsWithoutALogLine) {
    const IntervalCase& c = GetParam();
    ZOR_FRESH_PROCESS(c.value ? EnvList{{"TUK_MONITOR_INTERVAL_MILLI", c.value}} : EnvList{});
    // Removes a value inherited from the surrounding environment, which would otherwise pass for
    // the default.
    if (!c.value) unsetenv("TUK_MONITOR_INTERVAL_MILLI");
    // The locale owns the facet and deletes it, since the facet is created with the default
    // reference count of 0.
    if (c.grouping) std::locale::global(std::locale(std::locale::classic(), new GroupedThousands));
    TempDir logs;
    // Both log variables have to be set before Start, which opens the log.
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", logs.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "face", 1);
    tuk::Monitor::Start();  // opens the monitor's debug log

    // The first options object in this process, so this is where the variable is read. The monitor
    // is already running, so a complaint about the value would have a log to go to.
    tuk::MonitorOps ops;
    EXPECT_FALSE(ops.is_collection_indicator);
    EXPECT_FALSE(ops.collector);
    EXPECT_FALSE(ops.query_handler);
    EXPECT_EQ(ops.collection_interval_milli, c.interval);
    // Frozen: later changes to the variable are not seen.
    setenv("TUK_MONITOR_INTERVAL_MILLI", "7", 1);
    EXPECT_EQ(tuk::MonitorOps().collection_interval_milli, c.interval);
    tuk::Monitor::Stop();

    const std::string today =
        boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day());
    const std::string log = ReadFile(logs.File("debug_monitor_face_" + today + ".log"));
    // Finding the start-up line proves that the log was really read; without it the absence
    // checked next would mean nothing.
    EXPECT_NE(log.find("tuk monitor thread is running"), std::string::npos) << "log not read";
    EXPECT_EQ(log.find("monitor interval is invalid"), std::string::npos) << log;
}

// Unusable values fall back to 3000. "-1" is accepted and wraps to 4294967295, while 2147483648,
// one above the largest signed 32-bit value, is refused. "1,500" counts as 1500 only when the
// global locale groups digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MonitorFaceInterval,
    ::testing::Values(IntervalCase{"NotSet", nullptr, false, 3000},
                      IntervalCase{"Plain", "500", false, 500},
                      IntervalCase{"Plus", "+500", false, 500},
                      IntervalCase{"MinusOne", "-1", false, 4294967295u},
                      IntervalCase{"Suffix", "5x", false, 3000},
                      IntervalCase{"Empty", "", false, 3000},
                      IntervalCase{"OutOfRange", "2147483648", false, 3000},
                      IntervalCase{"GroupedInClassicLocale", "1,500", false, 3000},
                      IntervalCase{"GroupedInGroupingLocale", "1,500", true, 1500}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) {
        // The name becomes part of the test name, where GoogleTest allows no spaces or punctuation
        // such as '-' or '+'.
        return std::string(info.param.name);
    });

}  // namespace monitor_face_test
}  // namespace zor_test
