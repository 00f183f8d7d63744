/*
 * Checks how the monitor parses and answers requests, how it passes events to sinkers, and who
 * frees the queued copies. Submitting only queues a record and returns a code; the answer arrives
 * later at the sinkers from the monitor's thread, so the tests wait for it by id, by count or by
 * polling the registry. Counters on the service and lines in the debug log tell invalid input
 * apart from plain failures. The queue tests count live functor objects to see that handled and
 * refused records both release theirs.
 */
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "kit/foundation/mpsc_queue.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/foundation/monitor_test_util.h"
#include "tests/support/temp_dir.h"

namespace zor_test {
namespace monitor_request_test {

using namespace std::chrono_literals;
using tuk_impl::EventFunctor;
using tuk_impl::g_monitor_service;
using tuk_impl::Monitor;
using tuk_impl::MonitorService;
using tuk_impl::RequestFunctor;
using Item = CaptureSinker::Item;

// Gives the local date as YYYY-MM-DD, the form used in the name of the debug log.
std::string Today() {
    return boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day());
}

// Starts the monitor with a debug log in `logs` (file name "req") and plugs `sink`.
void StartWithLog(const TempDir& logs, IMonitorSinker* sink) {
    // Start opens the log, so the variables that place and name it must be set first.
    setenv("TUK_MONITOR_DEBUG_LOG_DIR", logs.path().c_str(), 1);
    setenv("TUK_MONITOR_DEBUG_LOG_FILE_NAME", "req", 1);
    Monitor::Start();
    // A null `sink` starts the monitor with the log alone.
    if (sink) ASSERT_EQ(Monitor::PluginSinker(sink), 0);
}

// Reads the file as it is now, so the tests call it after Stop, when the lines they look for have
// been written.
std::string DebugLog(const TempDir& logs) {
    return ReadFile(logs.File("debug_monitor_req_" + Today() + ".log"));
}

// Submits a data request and returns its answer.
ptree Ask(CaptureSinker& sink, uint64_t id, const std::string& url, const ptree& input = ptree(),
          int value = 0) {
    // Sends the request and blocks until the answer with the same id arrives, so ids must not
    // repeat within a test. EXPECT is used because ASSERT cannot leave a function that returns a
    // value. After a failed wait the returned tree may be empty.
    EXPECT_EQ(Monitor::SubmitRequest(id, url, input, value), 0) << url;
    Item answer;
    EXPECT_TRUE(sink.WaitAnswer(id, &answer)) << url;
    return answer.tree;
}

// ---------------------------------------------------------------------------------------------
// Urls

struct UrlCase {
    const char* url;
    // Compared as a whole tree, so an unexpected extra field fails the case as well.
    const char* answer;  // JSON
};

TEST(MonitorRequest, UrlTableWithOneObjectWithoutHandler) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    CaptureSinker sink;
    StartWithLog(logs, &sink);
    Register("ZORZovuvORI", "ZovuvORI_1", Ops(3600000, nullptr, true));

    // An heir url names class@object, and its answer repeats both names only if that object is
    // found. A flat url takes a comma-separated list: unknown names get an empty result, and the "
    // b" after the comma comes back as an empty name. A cfg url sets one key=value on
    // class@object; the switch refuses "true", and a missing value, an unknown key or an unknown
    // class fails. A cfg url with a class but no object gets an empty tree, without even the url.
    const UrlCase cases[] = {
        {"heir:ZORZovuvORI@ZovuvORI_1",
         R"({"url":"heir:ZORZovuvORI@ZovuvORI_1","class_name":"ZORZovuvORI",
             "object_name":"ZovuvORI_1","result":"","status":"failure"})"},
        {"heir:ZORZovuvORI@ZovuvORI_1/X@y",
         R"({"url":"heir:ZORZovuvORI@ZovuvORI_1/X@y","status":"failure"})"},
        {"heir:ZORZovuvORI@ZovuvORI_2",
         R"({"url":"heir:ZORZovuvORI@ZovuvORI_2","status":"failure"})"},
        {"heir:ZORZovuvORI", R"({"url":"heir:ZORZovuvORI","status":"failure"})"},
        {"flat:ZovuvORI_1,ZovuvORI_9",
         R"({"url":"flat:ZovuvORI_1,ZovuvORI_9","objects":[
             {"object_name":"ZovuvORI_1","result":[{"class_name":"ZORZovuvORI"}]},
             {"object_name":"ZovuvORI_9","result":""}],"status":"failure"})"},
        {"flat:a, b",
         R"({"url":"flat:a, b","objects":[{"object_name":"a","result":""},
             {"object_name":"","result":""}],"status":"failure"})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1/is_collection_indicator=0",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1/is_collection_indicator=0","status":"success"})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1/is_collection_indicator=true",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1/is_collection_indicator=true",
             "status":"failure"})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1/collection_interval_milli=1000",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1/collection_interval_milli=1000",
             "status":"success"})"},
        {"cfg:ZORZovuvORI/collection_interval_milli=1000", R"({})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1/other_key=1",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1/other_key=1","status":"failure"})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1/collection_interval_milli",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1/collection_interval_milli","status":"failure"})"},
        {"cfg:ZORZovuvORI@ZovuvORI_1",
         R"({"url":"cfg:ZORZovuvORI@ZovuvORI_1","status":"failure"})"},
        {"cfg:Nope@ZovuvORI_1/collection_interval_milli=5",
         R"({"url":"cfg:Nope@ZovuvORI_1/collection_interval_milli=5","status":"failure"})"},
        {"stat:anything", R"({"url":"stat:anything","status":"failure"})"},
        {"flat", R"({"url":"flat","status":"failure"})"},
        {"", R"({"url":"","status":"failure"})"},
    };
    uint64_t id = 100;
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        // One request is answered before the next is sent, so the changes made by the cfg cases
        // build up in table order.
        EXPECT_TREE(Ask(sink, ++id, c.url), c.answer);
    }

    // The cfg requests took effect on the object and its whole class.
    WithRegistry([](MonitorService& s) {
        const tuk_impl::ClassNode& node = s.classes.at("ZORZovuvORI");
        // The class has a single object and that was switched off, so the class counts as disabled
        // too. The refused "true" later in the table did not switch it back on.
        EXPECT_FALSE(node.enabled);
        EXPECT_EQ(node.collection_interval_milli, 1000u);
        EXPECT_FALSE(node.objects.at("ZovuvORI_1")->ops.is_collection_indicator);
        // Still 1000: the later cfg request with the value 5 named an unknown class and changed
        // nothing here.
        EXPECT_EQ(node.objects.at("ZovuvORI_1")->ops.collection_interval_milli, 1000u);
        return 0;
    });
    // "-1" wraps around.
    Ask(sink, 900, "cfg:ZORZovuvORI@ZovuvORI_1/collection_interval_milli=-1");
    EXPECT_EQ(WithRegistry([](MonitorService& s) {
                  return s.classes.at("ZORZovuvORI").collection_interval_milli;
              }),
              4294967295u);
    Monitor::Stop();
    // Many of the requests above were answered with a failure, yet only one raised this counter,
    // so failing and being invalid are different things. The service object can still be read
    // after Stop.
    EXPECT_EQ(g_monitor_service.load()->invalid_query_count.load(), 1u);
    const std::string log = DebugLog(logs);
    EXPECT_NE(log.find(" MonitorMain "), std::string::npos) << log;
    EXPECT_NE(log.find("| receive invalid query, "), std::string::npos) << log;
}

TEST(MonitorRequest, QueryHandlersAnswerHeirAndFlat) {
    ZOR_FRESH_PROCESS();
    CaptureSinker sink;
    Monitor::Start();
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    // An interval of 3600000 ms, one hour, keeps periodic snapshots from getting in among the
    // answers.
    tuk_impl::MonitorOps a = Ops(3600000);
    a.query_handler = [](int value, const ptree& input, ptree& result) {
        result.put("v", value);
        result.put("k", input.get("k", "none"));
        return true;
    };
    tuk_impl::MonitorOps b = Ops(3600000);
    // Writes a result and still reports failure: the answer must keep what was written and carry
    // the status "failure".
    b.query_handler = [](int, const ptree&, ptree& result) {
        result.put("x", "1");
        return false;
    };
    // B is registered before A on purpose, so that the flat answer below shows name order and not
    // the order of registration.
    Monitor::RegisterObject("B", "o", &b, "", "");
    Monitor::RegisterObject("A", "o", &a, "", "");
    ptree input = Json(R"({"k":"kv"})");

    EXPECT_TREE(Ask(sink, 1, "heir:A@o", input, 7),
                R"({"url":"heir:A@o","class_name":"A","object_name":"o",
                    "result":{"v":"7","k":"kv"},"status":"success"})");
    EXPECT_TREE(Ask(sink, 2, "heir:B@o", input, 7),
                R"({"url":"heir:B@o","class_name":"B","object_name":"o",
                    "result":{"x":"1"},"status":"failure"})");
    // Classes in name order; one handler's success is enough.
    EXPECT_TREE(Ask(sink, 3, "flat:o", input, 8),
                R"({"url":"flat:o","objects":[{"object_name":"o","result":[
                    {"class_name":"A","v":"8","k":"kv"},{"class_name":"B","x":"1"}]}],
                    "status":"success"})");

    // Another type travels with the answer; a data request typed as an event is an event.
    ASSERT_EQ(Monitor::SubmitRequest(static_cast<IMonitorSinker::Type>(9), 4, "heir:A@o", input, 1),
              0);
    Item item;
    ASSERT_TRUE(sink.WaitAnswer(4, &item, static_cast<IMonitorSinker::Type>(9)));
    EXPECT_EQ(item.tree.get("status", ""), "success");
    // Typed as an event, the request loses its url, value and id: the sinker gets the bare input
    // with sequence 0, and no handler is asked.
    ASSERT_EQ(Monitor::SubmitRequest(IMonitorSinker::kEvent, 5, "heir:A@o", input, 1), 0);
    ASSERT_TRUE(
        sink.WaitFor([](const Item& i) { return i.type == IMonitorSinker::kEvent; }, &item));
    EXPECT_EQ(item.sequence, 0u);
    EXPECT_TREE(item.tree, R"({"k":"kv"})");
    Monitor::Stop();
}

TEST(MonitorRequest, CfgSwitchesCollectionPerObjectAndClass) {
    ZOR_FRESH_PROCESS();
    CaptureSinker sink;
    Monitor::Start();
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    auto writes = [](ptree& t) {
        t.put("n", "1");
        return true;
    };
    Register("C", "a", Ops(5, writes));
    Register("C", "b", Ops(5, writes));
    // Joins the names of the objects in one snapshot, in the order they appear: a snapshot of a
    // and b gives "ab".
    auto objects_of = [](const Item& i) {
        std::string names;
        for (auto& e : i.tree.get_child("class_objects")) names += e.second.get("object_name", "");
        return names;
    };
    // Waits for a snapshot with exactly these objects; others, such as one taken before a switch
    // took effect, are passed over.
    auto snapshot_with = [&](const std::string& names) {
        return sink.WaitFor(
            [&](const Item& i) {
                return i.type == IMonitorSinker::kIndicator && objects_of(i) == names;
            },
            nullptr);
    };
    EXPECT_TRUE(snapshot_with("ab"));
    // Ask returns once the answer is there, so the switch has been handled before the next
    // snapshot is awaited.
    Ask(sink, 1, "cfg:C@a/is_collection_indicator=0");
    EXPECT_TRUE(snapshot_with("b"));
    // No object collects: the class stops delivering.
    Ask(sink, 2, "cfg:C@b/is_collection_indicator=0");
    // Read only after the answer to the switch. At an interval of 5 ms, the 50 ms that follow
    // would hold about ten collections, so an unchanged sequence means that delivery has stopped.
    const uint64_t sequence = g_monitor_service.load()->indicator_sequence.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_monitor_service.load()->indicator_sequence.load(), sequence);
    Ask(sink, 3, "cfg:C@a/is_collection_indicator=1");
    EXPECT_TRUE(snapshot_with("a"));
    Monitor::Stop();
}

TEST(MonitorRequest, CfgAppliesWithoutSinker) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    Register("C", "o", Ops(3600000));
    // With no sinker plugged in there is no answer to wait for, so the test polls the registry
    // until the new interval shows.
    ASSERT_EQ(Monitor::SubmitRequest(1, "cfg:C@o/collection_interval_milli=25", ptree(), 0), 0);
    EXPECT_TRUE(Eventually([] {
        return WithRegistry(
            [](MonitorService& s) { return s.classes.at("C").collection_interval_milli == 25; });
    }));
    Monitor::Stop();
}

// ---------------------------------------------------------------------------------------------
// Request functions

bool MakeFlatRequest(void* context, uint64_t& id, std::string& url, ptree& input, int& value) {
    // Runs when the monitor handles the record and not at the submit, so the string behind
    // `context` must live until the answer has come. The url is whatever that string holds, and
    // the id is fixed at 77 for the caller to wait on.
    id = 77;
    url = *static_cast<std::string*>(context);
    input.put("k", "from function");
    value = 3;
    return true;
}

TEST(MonitorRequest, RequestFunctionsFillTheRequest) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    CaptureSinker sink;
    StartWithLog(logs, &sink);
    tuk_impl::MonitorOps ops = Ops(3600000);
    ops.query_handler = [](int value, const ptree& input, ptree& result) {
        result.put("v", value);
        result.put("k", input.get("k", ""));
        return true;
    };
    Monitor::RegisterObject("C", "o", &ops, "", "");

    std::string url = "heir:C@o";
    ASSERT_EQ(Monitor::SubmitRequest(&MakeFlatRequest, &url), 0);
    Item item;
    ASSERT_TRUE(sink.WaitAnswer(77, &item));
    EXPECT_TREE(item.tree, R"({"url":"heir:C@o","class_name":"C","object_name":"o",
                              "result":{"v":"3","k":"from function"},"status":"success"})");

    ASSERT_EQ(Monitor::SubmitRequest(static_cast<IMonitorSinker::Type>(5),
                                     RequestFunctor([](uint64_t& id, std::string& u, ptree&, int&) {
                                         // The id is known to the monitor only after the function
                                         // has run, so it is set here and awaited below. The input
                                         // and value stay as they were passed in.
                                         id = 78;
                                         u = "heir:C@o";
                                         return true;
                                     })),
              0);
    ASSERT_TRUE(sink.WaitAnswer(78, &item, static_cast<IMonitorSinker::Type>(5)));
    EXPECT_EQ(item.tree.get("status", ""), "success");

    // Declined: the failure answer carries the url as the function left it.
    ASSERT_EQ(Monitor::SubmitRequest(RequestFunctor([](uint64_t& id, std::string& u, ptree&, int&) {
                  // Set before declining, because the failure answer is sent under this id and
                  // could not be matched otherwise.
                  id = 79;
                  u = "heir:half";
                  return false;
              })),
              0);
    ASSERT_TRUE(sink.WaitAnswer(79, &item));
    EXPECT_TREE(item.tree, R"({"url":"heir:half","status":"failure"})");

    // Empty, null and throwing functions count as invalid queries.
    ASSERT_EQ(Monitor::SubmitRequest(RequestFunctor()), 0);
    // The cast makes the null a function pointer, which selects that overload. Submitting it still
    // returns 0; the fault is noticed only when the record is handled.
    ASSERT_EQ(Monitor::SubmitRequest(tuk_impl::RequestFunction(nullptr), nullptr), 0);
    ASSERT_EQ(
        Monitor::SubmitRequest(RequestFunctor([](uint64_t& id, std::string&, ptree&, int&) -> bool {
            // What was set before the throw is kept: the answer comes under id 80, with an empty
            // url because none was assigned.
            id = 80;
            throw std::runtime_error("bad request");
        })),
        0);
    ASSERT_TRUE(sink.WaitAnswer(80, &item));
    EXPECT_TREE(item.tree, R"({"url":"","status":"failure"})");
    // Three are counted: the empty, the null and the throwing function. The declined request with
    // id 79 is not among them. Records are handled in order, so with answer 80 in hand the two
    // before it have been counted as well.
    EXPECT_EQ(g_monitor_service.load()->invalid_query_count.load(), 3u);

    // A request function cannot be sent as an event.
    EXPECT_EQ(Monitor::SubmitRequest(IMonitorSinker::kEvent, &MakeFlatRequest, &url), 6);
    // The type is refused with 6 at the call itself, while the same empty functor sent as a query
    // was accepted with 0 and failed later.
    EXPECT_EQ(Monitor::SubmitRequest(IMonitorSinker::kEvent, RequestFunctor()), 6);
    Monitor::Stop();
    EXPECT_NE(DebugLog(logs).find("| receive invalid query, "), std::string::npos);
    EXPECT_NE(DebugLog(logs).find("bad request"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Events

bool MakeEvent(void* context, ptree& event) {
    // Reads the context when the event is handled, so the string must outlive the delivery and not
    // just the push.
    event.put("from", *static_cast<std::string*>(context));
    return true;
}

TEST(MonitorEvent, EventsReachEverySinkerUnchanged) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    CaptureSinker sink, second;
    StartWithLog(logs, &sink);
    ASSERT_EQ(Monitor::PluginSinker(&second), 0);
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(3600000));
    // The key "a.b" contains the default path separator of a property tree. Copying the tree key
    // by key through paths would split it into two levels, so it shows whether the tree arrives
    // unchanged.
    const ptree event = Json(R"({"e":"1","list":["x","y"],"sub":{"a.b":"dot"}})");
    std::string who = "pointer";

    ASSERT_EQ(ch->PushEvent(event), 0);
    ASSERT_EQ(ch->PushEvent(&MakeEvent, &who), 0);
    ASSERT_EQ(ch->PushEvent(EventFunctor([](ptree& t) {
        t.put("from", "object");
        return true;
    })),
              0);
    ASSERT_EQ(ch->PushEvent(EventFunctor([](ptree& t) {
        // Must not reach the sinkers: once the function returns false, its partial tree gives way
        // to the failure tree.
        t.put("partial", "1");
        return false;
    })),
              0);
    ASSERT_EQ(ch->PushEvent(EventFunctor([](ptree&) -> bool { throw std::runtime_error("ev"); })),
              0);
    ASSERT_EQ(ch->PushEvent(EventFunctor()), 0);
    ASSERT_EQ(ch->PushEvent(tuk_impl::EventFunction(nullptr), nullptr), 0);
    // Seven pushes make seven items. `second` was plugged in after `sink`, and sinkers are served
    // in that order, so `sink` has them all as well.
    ASSERT_TRUE(second.WaitCount(7));
    Monitor::Stop();

    const char* expected[] = {
        R"({"e":"1","list":["x","y"],"sub":{"a.b":"dot"}})",
        R"({"from":"pointer"})",
        R"({"from":"object"})",
        R"({"url":"","status":"failure"})",
        R"({"url":"","status":"failure"})",
        R"({"url":"","status":"failure"})",
        R"({"url":"","status":"failure"})",
    };
    for (CaptureSinker* s : {&sink, &second}) {
        std::vector<Item> got = s->Items();
        ASSERT_EQ(got.size(), 7u);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, IMonitorSinker::kEvent);
            EXPECT_EQ(got[i].sequence, 0u);
            // The first item is compared with the tree that was pushed and the others with parsed
            // text, both as printed trees, so the order of the keys counts too.
            EXPECT_EQ(Text(got[i].tree), Text(i == 0 ? event : Json(expected[i]))) << i;
        }
    }
    // The throwing, the empty and the null function are counted. The one that returned false gets
    // the same failure tree but is not invalid.
    EXPECT_EQ(g_monitor_service.load()->invalid_event_count.load(), 3u);
    EXPECT_NE(DebugLog(logs).find("| receive invalid event, "), std::string::npos);
}

TEST(MonitorEvent, ThrowingSinkerIsCountedAndLogged) {
    ZOR_FRESH_PROCESS();
    TempDir logs;
    // Plugged in ahead of `after`, so its exception strikes before the event could get to the
    // second sinker.
    struct Thrower : IMonitorSinker {
        void Receive(Type, uint64_t, const ptree&) override { throw std::runtime_error("down"); }
    } thrower;
    CaptureSinker after;
    StartWithLog(logs, &thrower);
    ASSERT_EQ(Monitor::PluginSinker(&after), 0);
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(3600000));
    ASSERT_EQ(ch->PushEvent(Json(R"({"e":"1"})")), 0);
    // The first event has to meet the thrower before it is taken out; that gives the single
    // delivery failure checked below. The second event then finds only `after`.
    ASSERT_EQ(Monitor::PlugoutSinker(&thrower), 0);
    ASSERT_EQ(ch->PushEvent(Json(R"({"e":"2"})")), 0);
    ASSERT_TRUE(after.WaitCount(1));
    Monitor::Stop();
    // The first event went no further than the thrower.
    EXPECT_EQ(after.Items()[0].tree.get("e", ""), "2");
    EXPECT_EQ(g_monitor_service.load()->delivery_failure_count.load(), 1u);
    EXPECT_NE(DebugLog(logs).find("| receive event fail with exception, "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Queue and ownership of the heap copies

struct Counted {
    // Number of instances alive, copies inside the functors included. It is atomic because copies
    // are made on the test's thread and destroyed on the monitor's.
    static std::atomic<int> live;
    Counted() { ++live; }
    // Having its own copy constructor and destructor, the type gets no implicit move constructor,
    // so moves run through here as well and the count stays exact.
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
    // Two call operators let the same type serve as an event functor and as a request functor.
    bool operator()(ptree& t) const {
        t.put("counted", "1");
        return true;
    }
    bool operator()(uint64_t& id, std::string& url, ptree&, int&) const {
        // The id repeats with each request of this form, so the queue tests wait by count and not
        // by id.
        id = 5000;
        url = "flat:o";
        return true;
    }
};
std::atomic<int> Counted::live{0};

// Posts one record of form `i % 4`; returns the push result.
int PostForm(int i, tuk_impl::EventChannel* ch) {
    // Forms 0 and 2 queue trees, and form 2 a url too; forms 1 and 3 queue a functor holding a
    // Counted. Running i upwards gives an equal share of each.
    switch (i % 4) {
        case 0:
            return ch->PushEvent(Json(R"({"e":"1"})"));
        case 1:
            return ch->PushEvent(EventFunctor(Counted()));
        case 2:
            return Monitor::SubmitRequest(static_cast<uint64_t>(i), "flat:o", Json(R"({"k":"v"})"),
                                          0);
        default:
            return Monitor::SubmitRequest(RequestFunctor(Counted()));
    }
}

TEST(MonitorQueue, FullAfterStopAndRefusedCopiesFreed) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(3600000));
    Monitor::Stop();
    // Nothing drains the queue after Stop, so it takes exactly 1024 records before it refuses.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PostForm(i, ch), 0) << i;
    // Every second record holds a Counted: 1024 / 2 = 512 are alive, one for each functor in the
    // queue, and the temporaries made while posting are gone.
    EXPECT_EQ(Counted::live.load(), 512);
    // One more record of each form, so that the refusal path is tried for trees, urls and both
    // kinds of functor.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PostForm(i, ch), 7) << i;
    // Refused records freed their copies (LSan checks the trees and urls at exit).
    EXPECT_EQ(Counted::live.load(), 512);
    // At least one count for each of the four refusals.
    EXPECT_GE(ch->queue()->header()->full_count.load(), 4u);
}

TEST(MonitorQueue, HandledCopiesFreed) {
    ZOR_FRESH_PROCESS();
    CaptureSinker sink;
    Monitor::Start();
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(3600000));
    // 200 records stay well below the 1024 the queue can hold, so no push may report it full, even
    // if the monitor lags behind.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(PostForm(i, ch), 0) << i;
    // Each record yields one item, an event or an answer, and the one-hour interval keeps
    // snapshots out of the count.
    ASSERT_TRUE(sink.WaitCount(200));
    Monitor::Stop();
    // Checked after Stop, when the monitor's thread is no longer busy with the last record and its
    // copy.
    EXPECT_EQ(Counted::live.load(), 0);
    // Items arrive in posting order, so index 1 is the record of form 1, whose functor must have
    // run and filled the tree.
    EXPECT_EQ(sink.Items()[1].tree.get("counted", ""), "1");
}

}  // namespace monitor_request_test
}  // namespace zor_test
