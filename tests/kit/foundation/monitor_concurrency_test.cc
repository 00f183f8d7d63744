/*
 * Puts the monitor under load from several threads and checks that nothing is lost, reordered or
 * left registered. Producers push events and requests, sinkers are plugged in and out, and objects
 * come and go while the monitor's own thread collects and delivers. Each test begins with
 * ZOR_FRESH_PROCESS, because the monitor service is reached through a global. Results are mostly
 * judged after the worker threads are joined, from the captured items or from the registry read
 * through WithRegistry.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_face.h"
#include "kit/foundation/monitor_service.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/foundation/monitor_test_util.h"

namespace zor_test {
namespace monitor_concurrency_test {

using namespace std::chrono_literals;
using tuk_impl::g_monitor_service;
using tuk_impl::Monitor;

// Pushes until the queue takes the record.
template <typename Push>
void PushRetrying(Push push) {
    // 7 is the code for a full queue. The yield gives the consumer a chance to drain it; any other
    // code ends the loop, and a nonzero one fails the test.
    int rc;
    while ((rc = push()) == 7) std::this_thread::yield();
    ASSERT_EQ(rc, 0);
}

TEST(MonitorConcurrency, ProducersEventsAndRequestsAllHandledInProducerOrder) {
    ZOR_FRESH_PROCESS();
    constexpr int kProducers = 4;
    constexpr int kEach = 300;
    Monitor::Start();
    CaptureSinker sink;
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    // The object collects while the producers run, so indicators are mixed in with the records and
    // have to be skipped when counting.
    tuk_impl::EventChannel* ch = Register("C", "o", Ops(2, [](ptree& t) {
                                              t.put("n", "1");
                                              return true;
                                          }));
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                if (p % 2 == 0) {
                    ptree e;
                    e.put("p", p);
                    e.put("i", i);
                    PushRetrying([&] { return ch->PushEvent(e); });
                } else {
                    // The id carries the producer in its upper 32 bits and the index in the lower
                    // ones, so the order can be checked from the answer alone: p = 3, i = 5 gives
                    // 0x300000005.
                    const uint64_t id = static_cast<uint64_t>(p) << 32 | static_cast<uint64_t>(i);
                    PushRetrying([&] { return Monitor::SubmitRequest(id, "flat:o", ptree(), i); });
                }
            }
        });
    }
    for (auto& t : producers) t.join();
    // Every record answered once, each producer's records in its order.
    std::map<int, int> next;
    // The predicate keeps a running count of the items it is shown, leaving out indicators, until
    // all 4 * 300 = 1200 records are answered.
    int answered = 0;
    ASSERT_TRUE(sink.WaitFor(
        [&](const CaptureSinker::Item& i) {
            answered += i.type != IMonitorSinker::kIndicator;
            return answered == kProducers * kEach;
        },
        nullptr));
    Monitor::Stop();
    for (auto& item : sink.Items()) {
        if (item.type == IMonitorSinker::kEvent) {
            const int p = item.tree.get<int>("p");
            // A missing map entry starts at 0, so each producer's indexes must arrive as 0, 1, 2
            // and so on. A lost, repeated or swapped record breaks the match.
            EXPECT_EQ(item.tree.get<int>("i"), next[p]++);
        } else if (item.type == IMonitorSinker::kQuery) {
            const int p = static_cast<int>(item.sequence >> 32);
            EXPECT_EQ(static_cast<int>(item.sequence & 0xffffffffu), next[p]++);
            EXPECT_EQ(item.tree.get("status", ""), "failure");  // no query handler
        }
    }
    // Catches a producer whose tail is missing, which the check of each item alone would not show.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kEach) << p;
}

TEST(MonitorConcurrency, PlugInAndOutFromManyThreadsWhileCollecting) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    Register("C", "o", Ops(1, [](ptree& t) {
                 t.put("n", "1");
                 return true;
             }));
    constexpr int kThreads = 4;
    // Sized once and not resized afterwards, because the service holds pointers to the elements
    // while they are plugged in.
    std::vector<CaptureSinker> sinkers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                // Each thread handles only its own sinker, so both calls must succeed in every
                // round whatever the other threads do.
                EXPECT_EQ(Monitor::PluginSinker(&sinkers[t]), 0) << t << " " << round;
                EXPECT_EQ(Monitor::PlugoutSinker(&sinkers[t]), 0) << t << " " << round;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(WithRegistry([](tuk_impl::MonitorService& s) { return s.sinkers.empty(); }));
    // A sinker plugged in afterwards still receives.
    CaptureSinker late;
    ASSERT_EQ(Monitor::PluginSinker(&late), 0);
    EXPECT_TRUE(late.WaitCount(2));
    Monitor::Stop();
}

TEST(MonitorConcurrency, RegistrationRacesCollectionsAndRequests) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    CaptureSinker sink;
    ASSERT_EQ(Monitor::PluginSinker(&sink), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            // Every thread has a class of its own but the object names o0..o4 are shared, so a
            // flat request for o1 can meet up to three classes while they change.
            const std::string cls = "C" + std::to_string(t);
            for (int i = 0; !stop.load(); ++i) {
                const std::string obj = "o" + std::to_string(i % 5);
                tuk_impl::MonitorOps ops = Ops(1, [](ptree& p) {
                    p.put("n", "1");
                    return true;
                });
                ops.query_handler = [](int, const ptree&, ptree& r) {
                    r.put("q", "1");
                    return true;
                };
                // The object is unregistered in the same round, so its name is free again when i %
                // 5 comes back to it.
                ASSERT_NE(Monitor::RegisterObject(cls, obj, &ops, "", ""), nullptr);
                Monitor::UnregisterObject(cls, obj, "", "");
            }
        });
    }
    threads.emplace_back([&] {
        for (uint64_t id = 1; !stop.load(); ++id) {
            // The return code is left unchecked: the request only adds load, and the objects it
            // names may or may not exist at that moment.
            Monitor::SubmitRequest(id, "flat:o1,o2", ptree(), 0);
            std::this_thread::sleep_for(100us);
        }
    });
    std::this_thread::sleep_for(300ms);  // the races go on a while
    EXPECT_TRUE(sink.WaitCount(1));      // and the service delivered meanwhile
    stop = true;
    for (auto& t : threads) t.join();
    Monitor::Stop();
    // Every registration was paired with an unregistration before the join, so neither index may
    // still hold an object. The class and name entries themselves may remain, only empty.
    WithRegistry([](tuk_impl::MonitorService& s) {
        for (auto& c : s.classes) EXPECT_TRUE(c.second.objects.empty()) << c.first;
        for (auto& o : s.objects_by_name) EXPECT_TRUE(o.second.empty()) << o.first;
        return 0;
    });
}

TEST(MonitorConcurrency, ConcurrentStartStopPairsKeepTheServiceRunning) {
    ZOR_FRESH_PROCESS();
    Monitor::Start();
    // Kept to show later that the pairs of Start and Stop did not replace the service object.
    tuk_impl::MonitorService* service = g_monitor_service.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            // The outer Start has no matching Stop yet, so none of these 4 * 50 pairs may bring
            // the service down. Only the Stop after the checks is the last one.
            for (int i = 0; i < 50; ++i) {
                Monitor::Start();
                Monitor::Stop();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_monitor_service.load(), service);
    EXPECT_TRUE(service->running.load());
    Monitor::Stop();
    EXPECT_FALSE(service->running.load());
}

// Its users free what the collector reads as soon as unregistering returns: a collection under
// way is outwaited and none follows.
TEST(MonitorConcurrency, UnregisterReturnsOnlyOnceNoCollectionRunsOrIsToCome) {
    ZOR_FRESH_PROCESS();
    std::mutex mutex;
    std::condition_variable cv;
    // `hold`, `inside` and `calls` are shared with the collector on the monitor's thread and are
    // read and written only under `mutex`.
    bool hold = true;
    bool inside = false;
    int calls = 0;
    tuk::MonitorOps ops;
    ops.is_collection_indicator = true;
    ops.collection_interval_milli = 1;
    ops.collector = [&](ptree& t) {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        inside = true;
        cv.notify_all();
        // Waiting here keeps the collection under way for as long as the test wants, with the
        // mutex released meanwhile.
        cv.wait(lock, [&] { return !hold; });
        inside = false;
        t.put("n", "1");
        return true;
    };
    tuk::Monitor::Start();
    ASSERT_NE(tuk::Monitor::RegisterObject("C", "o", &ops, "", ""), nullptr);
    {
        // Unregistering must start while a collection is certainly running, otherwise there would
        // be nothing to wait out.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, Scaled(std::chrono::seconds(10)), [&] { return inside; }));
    }
    std::atomic<bool> returned{false};
    std::thread unregister([&] {
        EXPECT_EQ(tuk::Monitor::UnregisterObject("C", "o", "", ""), 0);
        returned = true;
    });
    // Gives an unregister that does not wait the time to return and be noticed. A thread that is
    // slow to start passes this check too.
    std::this_thread::sleep_for(Scaled(50ms));
    EXPECT_FALSE(returned.load());
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }
    unregister.join();
    int after;
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(inside);
        // Taken after unregistering has returned; from here on the count must not move.
        after = calls;
    }
    // At an interval of 1 ms even an unscaled 30 ms leaves room for dozens of collections, so one
    // still scheduled would show up in `calls`.
    std::this_thread::sleep_for(Scaled(30ms));  // many intervals
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(calls, after);
    }
    tuk::Monitor::Stop();
}

}  // namespace monitor_concurrency_test
}  // namespace zor_test
