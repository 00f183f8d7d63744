/*
 * Exercises the monitor service from start to stop and checks its return codes, the snapshots and
 * events it hands to sinkers, its interval setting and its debug log. Service state hangs on the
 * process-wide g_monitor_service pointer, so tests that use it begin with ZOR_FRESH_PROCESS and
 * set environment variables before the first start. A typical test starts the service, registers
 * objects with collectors, plugs in a CaptureSinker and waits for the monitor thread to deliver.
 * Stop comes before the log is read, and a sinker must outlive its use by that thread.
 */
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/filesystem.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/foundation/monitor_test_util.h"
#include "tests/support/temp_dir.h"

namespace zor_test {
namespace monitor_test {

using namespace std::chrono_literals;
using tuk_impl::g_monitor_service;
using tuk_impl::Monitor;
using tuk_impl::MonitorOps;

std::string Today() {
    // The extended ISO form is YYYY-MM-DD in local time, which is the date part the expected log
    // file names end with.
    return boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day());
}

// Dereferences the service pointer without a null check, so call it only after a start or a
// registration has created a service.
bool Running() { return g_monitor_service.load()->running.load(); }

// Returns a copy of the list made under the registry lock, so a test can compare it while the
// monitor thread runs. A service must exist already.
std::vector<IMonitorSinker*> Sinkers() {
    return WithRegistry([](tuk_impl::MonitorService& s) { return s.sinkers; });
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TEST(MonitorLifecycle, WithoutServiceEverythingAnswersAtOnce) {
    // The null checks below hold only in a process where no earlier test has started a service.
    ZOR_FRESH_PROCESS();
    CaptureSinker s;
    // Without a service most calls answer 8, a plug-out answers 1, and the two collection setters
    // and Stop answer 0.
    EXPECT_EQ(Monitor::PluginSinker(&s), 8);
    EXPECT_EQ(Monitor::PlugoutSinker(&s), 1);
    EXPECT_EQ(Monitor::UnregisterObject("C", "o", "", ""), 8);
    EXPECT_EQ(Monitor::SubmitRequest(1, "flat:o", ptree(), 0), 8);
    EXPECT_EQ(Monitor::SubmitRequest(tuk_impl::RequestFunctor()), 8);
    EXPECT_EQ(Monitor::ChangeCollectionInterval("C", 5), 0);
    EXPECT_EQ(Monitor::EnableCollection("C", "o", 1), 0);
    EXPECT_EQ(Monitor::RegisterObject("C", "o", nullptr, "", ""), nullptr);
    EXPECT_EQ(Monitor::Stop(), 0);
    // None of the calls above, not even the registration with null options, may create a service
    // as a side effect.
    EXPECT_EQ(g_monitor_service.load(), nullptr);

    // Registering starts the service, and counts as a start.
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(3600000));
    ASSERT_NE(ch, nullptr);
    // Asserted rather than expected, because Running() dereferences this pointer.
    ASSERT_NE(g_monitor_service.load(), nullptr);
    EXPECT_TRUE(Running());
    // A null sinker gets the same codes from a running service as a real one got without a
    // service.
    EXPECT_EQ(Monitor::PluginSinker(nullptr), 8);
    EXPECT_EQ(Monitor::PlugoutSinker(nullptr), 1);
    Monitor::Stop();
    EXPECT_FALSE(Running());
}

TEST(MonitorLifecycle, StartsAreCountedAndStrayStopsDoNotGoNegative) {
    ZOR_FRESH_PROCESS();
    CaptureSinker a, b;
    // Stops before any start must not swallow the stop of a later start.
    Monitor::Stop();
    Monitor::Stop();
    Monitor::Start();
    Monitor::Start();
    // Kept so that the test can still look at this service after its stop and tell it from the one
    // a restart builds.
    tuk_impl::MonitorService* first = g_monitor_service.load();
    Monitor::Stop();
    // Two starts less one stop leave a count of one, so the service must still run; the stop after
    // the plug-in brings it to zero.
    EXPECT_TRUE(first->running.load());
    EXPECT_EQ(Monitor::PluginSinker(&a), 0);
    Monitor::Stop();
    EXPECT_FALSE(first->running.load());

    // Stopped: a new sinker is refused, the last plugged one is acknowledged, and a plug-out
    // answers 0 but leaves the list alone.
    EXPECT_EQ(Monitor::PluginSinker(&b), 1);
    EXPECT_EQ(Monitor::PluginSinker(&a), 0);
    EXPECT_EQ(Monitor::PlugoutSinker(&a), 0);
    EXPECT_EQ(Sinkers(), std::vector<IMonitorSinker*>{&a});

    // Registration still works on the stopped service; events queue and wait.
    tuk_impl::EventChannel* old_channel = Register("C", "o", Ops(3600000));
    ASSERT_NE(old_channel, nullptr);
    EXPECT_EQ(old_channel->PushEvent(ptree()), 0);

    // A restart builds a new service with an empty registry; the old channel stays valid.
    Monitor::Stop();
    // The stop just above comes when the count is already zero, so this one start must be enough
    // to run again.
    Monitor::Start();
    tuk_impl::MonitorService* second = g_monitor_service.load();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->running.load());
    EXPECT_TRUE(WithRegistry([](tuk_impl::MonitorService& s) { return s.classes.empty(); }));
    // The object was registered with the first service, so the second does not know it and answers
    // 8.
    EXPECT_EQ(Monitor::UnregisterObject("C", "o", "", ""), 8);
    // The old channel's events reach the running service and its sinkers, not the retired
    // queue nobody reads.
    CaptureSinker c;
    ASSERT_EQ(Monitor::PluginSinker(&c), 0);
    // Pushed only after c is plugged in, so that c can observe the delivery.
    EXPECT_EQ(old_channel->PushEvent(Json(R"({"from":"old channel"})")), 0);
    CaptureSinker::Item item;
    ASSERT_TRUE(
        c.WaitFor([](const CaptureSinker::Item& i) { return i.type == IMonitorSinker::kEvent; },
                  &item, std::chrono::seconds(5)));
    EXPECT_TREE(item.tree, R"({"from":"old channel"})");
    EXPECT_EQ(Monitor::PlugoutSinker(&c), 0);
    Monitor::Stop();
    EXPECT_FALSE(second->running.load());
}

// A fork's child has the service's copy but not its thread: the plug-in and plug-out, which
// wait for that thread, and the stop, which joins it, answer at once there, and the parent's
// service runs on.
TEST(MonitorLifecycle, AForkedChildWaitsForNoMonitorThread) {
    // The child below must inherit a service started by this very test, with a in its list and b
    // not.
    ZOR_FRESH_PROCESS();
    CaptureSinker a, b;
    Monitor::Start();
    ASSERT_EQ(Monitor::PluginSinker(&a), 0);
    const ChildResult child = RunInChild([&] {
        // A wait for the parent's thread must fail the test, not hang it.
        alarm(static_cast<unsigned>(Scaled(std::chrono::seconds(10)).count()));
        // Each check has its own exit code, so a failure in the parent's report shows which call
        // answered wrongly.
        if (Monitor::PluginSinker(&b) != 1) return 1;
        if (Monitor::PlugoutSinker(&a) != 1) return 2;
        if (Monitor::Stop() != 0) return 3;
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    // The child's stop changed only its own copy of the memory; here the count, the thread and the
    // sinker list must be untouched.
    EXPECT_TRUE(Running());
    EXPECT_EQ(Sinkers(), std::vector<IMonitorSinker*>{&a});
    EXPECT_EQ(Monitor::PlugoutSinker(&a), 0);
    Monitor::Stop();
    EXPECT_FALSE(Running());
}

// ---------------------------------------------------------------------------------------------
// Sinkers

bool WritesCounter(ptree& t) {
    // A written key together with a true result is what puts an object into the snapshot; true
    // with an empty tree leaves it out.
    t.put("n", "1");
    return true;
}

TEST(MonitorSinkers, PlugInAndOutWhileRunning) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    // The 5 ms interval makes snapshots come fast enough for the waits below to finish quickly.
    Register("C", "o", Ops(5, WritesCounter));
    CaptureSinker a, b, stranger;

    EXPECT_EQ(Monitor::PluginSinker(&a), 0);
    // A repeated plug-in answers 0 like the first but must not add a second entry, which the list
    // check below confirms.
    EXPECT_EQ(Monitor::PluginSinker(&a), 0);
    EXPECT_EQ(Monitor::PluginSinker(&b), 0);
    EXPECT_EQ(Monitor::PluginSinker(&a), 0);  // already in, though not the last
    EXPECT_EQ(Sinkers(), (std::vector<IMonitorSinker*>{&a, &b}));
    // Each sinker once per snapshot.
    ASSERT_TRUE(a.WaitCount(3));
    // Items() copies under the sinker's lock, since the monitor thread is still appending.
    std::vector<CaptureSinker::Item> got = a.Items();
    // A snapshot delivered twice would show a step of 0 and a lost one a step of 2 or more; only a
    // step of 1 passes.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].sequence, got[i - 1].sequence + 1);

    EXPECT_EQ(Monitor::PlugoutSinker(&stranger), 1);
    // Taking out the last plugged sinker leaves the others receiving.
    EXPECT_EQ(Monitor::PlugoutSinker(&b), 0);
    EXPECT_EQ(Sinkers(), std::vector<IMonitorSinker*>{&a});
    // Counted after b is out, so two more items prove that a still receives without it.
    size_t n = a.Count();
    EXPECT_TRUE(a.WaitCount(n + 2));
    EXPECT_EQ(Monitor::PlugoutSinker(&a), 0);
    EXPECT_EQ(Monitor::PlugoutSinker(&a), 1);
    EXPECT_TRUE(Sinkers().empty());
    Monitor::Stop();
}

TEST(MonitorSinkers, NewSinkerAtTheAddressOfAPluggedOutOneReceives) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    Register("C", "o", Ops(5, WritesCounter));
    // Building both sinkers in one buffer forces the same address, which two separate allocations
    // would not guarantee. The alignas is needed for placement new on raw bytes.
    alignas(CaptureSinker) unsigned char storage[sizeof(CaptureSinker)];

    auto* first = new (storage) CaptureSinker;
    ASSERT_EQ(Monitor::PluginSinker(first), 0);
    ASSERT_TRUE(first->WaitCount(1));
    // The plug-out has to come before the destructor, because the monitor thread calls Receive
    // through this pointer while it is plugged in.
    ASSERT_EQ(Monitor::PlugoutSinker(first), 0);
    first->~CaptureSinker();

    auto* second = new (storage) CaptureSinker;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    // A leftover record of the first sinker's address could make this answer 0 without adding
    // anything, so the wait and the list check below show that the new one is really in.
    EXPECT_EQ(Monitor::PluginSinker(second), 0);
    EXPECT_TRUE(second->WaitCount(2));
    EXPECT_EQ(Sinkers(), std::vector<IMonitorSinker*>{second});
    EXPECT_EQ(Monitor::PlugoutSinker(second), 0);
    second->~CaptureSinker();
    Monitor::Stop();
}

// ---------------------------------------------------------------------------------------------
// Snapshots

TEST(MonitorSnapshot, ShapeFollowsWhatEachCollectorDid) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    // Set before the start, because starting the service opens the debug log.
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", logs.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "shape", 1);
    Monitor::Start();
    // The first object does not collect; the second registration switches the class on.
    Register("C", "f", Ops(20, WritesCounter, false));
    Register("C", "a", Ops(20, [](ptree& t) {
                 t.put("n", "1");
                 t.put("m", "x");
                 return true;
             }));
    Register("C", "b", Ops(20, [](ptree&) { return true; }));
    Register("C", "c", Ops(20, [](ptree&) { return false; }));
    // The explicit bool return type is needed: a lambda that only throws would deduce void and not
    // convert to the collector type.
    Register("C", "d", Ops(20, [](ptree&) -> bool { throw std::runtime_error("boom"); }));
    // No collector is given although collecting is on, which must be reported as a failure.
    Register("C", "e", Ops(20));
    CaptureSinker sink;
    // Plugged in after the six registrations, so the snapshots it receives already cover them all.
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    ASSERT_TRUE(sink.WaitCount(2));
    Monitor::Stop();

    std::vector<CaptureSinker::Item> got = sink.Items();
    EXPECT_EQ(got[1].sequence, got[0].sequence + 1);
    for (const auto& item : got) {
        EXPECT_EQ(item.type, IMonitorSinker::kIndicator);
        // Objects f and b are absent: f does not collect, and b returned true without writing
        // anything. The failures are c returning false, d throwing and e having no collector.
        EXPECT_TREE(item.tree, R"({"class_name":"C","class_objects":[
            {"object_name":"a","n":"1","m":"x"},
            {"object_name":"c","object_collection_status":"failure"},
            {"object_name":"d","object_collection_status":"failure"},
            {"object_name":"e","object_collection_status":"failure"}]})");
    }
    const std::string log = ReadFile(logs.File("debug_monitor_shape_" + Today() + ".log"));
    EXPECT_NE(log.find(" DoIndicatorCollection "), std::string::npos) << log;
    EXPECT_NE(log.find("| collector d exception, "), std::string::npos) << log;
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    // A collector that succeeds must leave no line in the log.
    EXPECT_EQ(log.find("collector a"), std::string::npos) << log;
}

TEST(MonitorSnapshot, SequenceRunsWithoutSinkersAndStopsWithoutObjects) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    tuk_impl::MonitorService* s = g_monitor_service.load();
    // Objects that report nothing still make a snapshot, with an empty object list.
    Register("C", "x", Ops(5, [](ptree&) { return true; }));
    // No sinker is plugged in yet, so reaching 3 shows that numbering does not depend on anyone
    // receiving.
    ASSERT_TRUE(Eventually([&] { return s->indicator_sequence.load() >= 3; }));
    CaptureSinker sink;
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    ASSERT_TRUE(sink.WaitCount(1));
    CaptureSinker::Item first = sink.Items()[0];
    // The counter had reached at least 3 before the plug-in, so the first snapshot seen cannot be
    // number 1.
    EXPECT_GT(first.sequence, 1u);
    // A property tree writes a node without children or data as an empty string, not as an empty
    // array.
    EXPECT_TREE(first.tree, R"({"class_name":"C","class_objects":""})");

    EXPECT_EQ(Monitor::UnregisterObject("C", "x", "", ""), 0);
    EXPECT_EQ(Monitor::UnregisterObject("C", "x", "", ""), 8);
    EXPECT_EQ(Monitor::UnregisterObject("Nope", "x", "", ""), 8);
    // Both values are read after the last object is gone. The 60 ms sleep spans twelve 5 ms
    // intervals, enough for an unwanted snapshot to show.
    const uint64_t sequence = s->indicator_sequence.load();
    const size_t count = sink.Count();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(s->indicator_sequence.load(), sequence);
    EXPECT_EQ(sink.Count(), count);

    // The class timer kept running: a new object is collected again.
    Register("C", "y", Ops(5, WritesCounter));
    EXPECT_TRUE(sink.WaitFor(
        [](const CaptureSinker::Item& i) {
            // Array elements in a property tree have empty keys, so the double dot steps into the
            // first element; the default covers snapshots without one.
            return i.tree.get("class_objects..object_name", "") == "y";
        },
        nullptr));

    // An object missing from the name index is still taken out of its class.
    WithRegistry([](tuk_impl::MonitorService& m) { return m.objects_by_name.erase("y"); });
    // The code 1 sets this half-registered case apart from 0 for a normal removal and 8 for an
    // unknown object.
    EXPECT_EQ(Monitor::UnregisterObject("C", "y", "", ""), 1);
    Monitor::Stop();
}

TEST(MonitorSnapshot, IntervalFollowsTheLatestRegistration) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    CaptureSinker sink;
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    // Taken before the first registration, so the first snapshot can come no sooner than 20 ms
    // after it.
    const auto t0 = std::chrono::steady_clock::now();
    tuk_impl::EventChannel* ch = Register("C", "a", Ops(20, [](ptree& t) {
                                              t.put("who", "first");
                                              return true;
                                          }));
    Register("C", "b", Ops(150, WritesCounter));
    // Same object again: same channel, first options kept, the class takes the interval.
    EXPECT_EQ(Register("C", "a",
                       Ops(150,
                           [](ptree& t) {
                               // This collector must never run: the trees checked below still say
                               // "first".
                               t.put("who", "second");
                               return true;
                           })),
              ch);
    EXPECT_EQ(WithRegistry([](tuk_impl::MonitorService& s) {
                  return s.classes.at("C").collection_interval_milli;
              }),
              150u);

    ASSERT_TRUE(sink.WaitCount(3));
    Monitor::Stop();
    std::vector<CaptureSinker::Item> got = sink.Items();
    EXPECT_GE(got[0].at - t0, 20ms);
    // The first wait was set up with 20 ms, later ones use the class's new 150 ms. Only lower
    // bounds are checked, with 1 ms of slack, so a slow machine does not fail the test.
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(got[i].at - got[i - 1].at, 149ms) << i;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TREE(got[i].tree, R"({"class_name":"C","class_objects":[
            {"object_name":"a","who":"first"},{"object_name":"b","n":"1"}]})");
    }
}

TEST(MonitorSnapshot, ThrowingSinkerCostsOnlyTheSinkersAfterIt) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", logs.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "sink", 1);
    struct Thrower : CaptureSinker {
        // fetch_sub returns the old value, so the first call sees 1 and throws, while the second
        // sees 0 and later ones negative numbers and return normally.
        std::atomic<int> throws{1};
        void Receive(Type type, uint64_t seq, const ptree& data) override {
            // Records before throwing, so the snapshot that fails is still among the thrower's
            // items.
            CaptureSinker::Receive(type, seq, data);
            if (throws.fetch_sub(1) > 0) throw std::runtime_error("sinker down");
        }
    } thrower;
    CaptureSinker after;
    Monitor::Start();
    ASSERT_EQ(Monitor::PluginSinker(&thrower), 0);
    // Plug-in order matters: this sinker has to stand behind the thrower to lose the first
    // snapshot.
    ASSERT_EQ(Monitor::PluginSinker(&after), 0);
    Register("C", "o", Ops(5, WritesCounter));
    ASSERT_TRUE(after.WaitCount(2));
    Monitor::Stop();
    // The first snapshot went to the thrower alone; later ones to both.
    EXPECT_EQ(thrower.Items()[0].sequence + 1, after.Items()[0].sequence);
    const std::string log = ReadFile(logs.File("debug_monitor_sink_" + Today() + ".log"));
    EXPECT_NE(log.find("receive indicator fail with exception, "), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------------
// Options and debug log

struct IntervalCase {
    // Becomes the suffix of the generated test name.
    const char* name;
    const char* value;  // null: not set
    uint32_t interval;
    // Whether the log must contain the complaint about an invalid interval.
    bool logged;
};

class MonitorIntervalEnv : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(MonitorIntervalEnv, ReadOncePerProcess) {
    ZOR_FRESH_PROCESS();
    const IntervalCase& c = GetParam();
    TempDir logs;
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", logs.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "env", 1);
    if (c.value) {
        setenv("TUK_MONITOR_INTERVAL_MILLI", c.value, 1);
    } else {
        // A value inherited from the environment would otherwise spoil the NotSet case.
        unsetenv("TUK_MONITOR_INTERVAL_MILLI");
    }
    Monitor::Start();  // opens the debug log
    MonitorOps ops;
    EXPECT_FALSE(ops.is_collection_indicator);
    EXPECT_FALSE(ops.collector);
    EXPECT_FALSE(ops.query_handler);
    EXPECT_EQ(ops.collection_interval_milli, c.interval);
    // The value was read once already, so this change must have no effect; 7 differs from every
    // interval in the table.
    setenv("TUK_MONITOR_INTERVAL_MILLI", "7", 1);
    EXPECT_EQ(MonitorOps().collection_interval_milli, c.interval);
    Monitor::Stop();
    const std::string log = ReadFile(logs.File("debug_monitor_env_" + Today() + ".log"));
    // Comparing with c.logged checks both directions: bad values must be logged and good ones must
    // not.
    EXPECT_EQ(log.find(" MonitorOps ") != std::string::npos &&
                  log.find("| monitor interval is invalid, ") != std::string::npos,
              c.logged)
        << log;
}

// An unset variable gives 3000 silently, while an empty one is logged as invalid. "-1" is accepted
// and wraps to 4294967295 as an unsigned 32-bit number, but 2147483648, one above the largest
// signed 32-bit value, falls back to 3000.
INSTANTIATE_TEST_SUITE_P(Table, MonitorIntervalEnv,
                         ::testing::Values(IntervalCase{"NotSet", nullptr, 3000, false},
                                           IntervalCase{"Plain", "250", 250, false},
                                           IntervalCase{"Plus", "+250", 250, false},
                                           IntervalCase{"MinusOne", "-1", 4294967295u, false},
                                           IntervalCase{"Empty", "", 3000, true},
                                           IntervalCase{"Letters", "abc", 3000, true},
                                           IntervalCase{"LeadingBlank", " 250", 3000, true},
                                           IntervalCase{"Suffix", "250ms", 3000, true},
                                           IntervalCase{"OutOfRange", "2147483648", 3000, true}),
                         [](const ::testing::TestParamInfo<IntervalCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // raw value, such as "+250", could not serve.
                             return std::string(info.param.name);
                         });

TEST(MonitorDebugLog, PathWithPidAndDateAndCreatedDirectory) {
    ZOR_FRESH_PROCESS();
    TempDir tmp;
    // Neither m nor sub exists yet, so the service has to create both levels.
    const std::string dir = tmp.path() + "/m/sub";
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", dir.c_str(), 1);
    unsetenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME");
    Monitor::Start();
    Monitor::Stop();
    const std::string path =
        dir + "/debug_monitor_" + std::to_string(getpid()) + "_" + Today() + ".log";
    ASSERT_TRUE(boost::filesystem::exists(path)) << path;
    const std::string log = ReadFile(path);
    // regex_match must cover the whole log, so an extra or missing line fails. [^\n]* keeps the
    // second timestamp within its own line.
    const std::regex line(
        R"(@ \d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} MonitorMain \d+ \| )"
        R"(tuk monitor thread is running\n)"
        R"(@ [^\n]* MonitorMain \d+ \| monitor loop is stopped\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST(MonitorDebugLog, NamedFileIsAppended) {
    ZOR_FRESH_PROCESS();
    TempDir tmp;
    // Written before the start under the very name the service will pick, so that it finds an
    // existing file.
    const std::string path = tmp.Write("debug_monitor_named_" + Today() + ".log", "earlier\n");
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", tmp.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "named", 1);
    Monitor::Start();
    Monitor::Stop();
    const std::string log = ReadFile(path);
    // rfind from position 0 can match only at the very beginning, so the old text must be kept and
    // followed directly by the first new entry.
    EXPECT_EQ(log.rfind("earlier\n@ ", 0), 0u) << log;
    EXPECT_NE(log.find("tuk monitor thread is running"), std::string::npos);
}

TEST(MonitorDebugLog, FallsBackToTheWorkingDirectory) {
    ZOR_FRESH_PROCESS();
    TempDir tmp;
    // The fallback log goes to the working directory, so the test moves into a temporary one
    // first.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    const std::string blocker = tmp.Write("plain_file", "");
    // A directory cannot be created below a plain file, which makes this log path unusable
    // whatever the user's rights.
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", (blocker + "/x").c_str(), 1);
    Monitor::Start();
    Monitor::Stop();
    const std::string log = ReadFile(tmp.File("log_context_anonymous_" + Today() + ".log"));
    // Leaves the temporary directory before tmp goes out of scope.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_NE(log.find("tuk monitor thread is running"), std::string::npos) << log;
}

TEST(MonitorDebugLog, FormatsLines) {
    const std::regex line(R"(@ \d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} Fn 42 \| text)");
    // Needs no service. The full match also shows that the formatter adds no line break of its
    // own.
    EXPECT_TRUE(std::regex_match(tuk_impl::FormatMonitorDebugLine("Fn", 42, "text"), line));
}

}  // namespace monitor_test
}  // namespace zor_test
