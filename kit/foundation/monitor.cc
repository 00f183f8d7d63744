/*
 * Runs the life of the process-wide monitor service: counts starts and stops, creates and joins
 * its thread, and edits the registry that thread works from. Start publishes a service in
 * g_monitor_service, where the other calls load it; Start, Stop and the unload hook take turns on
 * g_condition_mutex. Registrations change the tables under the service's registry_mutex. Sinkers
 * instead pass through atomic mailboxes, which the caller polls until the monitor thread answers
 * or stops running.
 */
#include "kit/foundation/monitor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "kit/foundation/monitor_service.h"
#include "kit/foundation/mpsc_queue.h"
#include "kit/foundation/sys_utils.h"
#include "kit/foundation/threads.h"

namespace tuk_impl {

namespace {

constexpr uint32_t kDefaultIntervalMilli = 3000;
constexpr uint32_t kRequestQueueEntries = 1024;

// Starts not yet matched by a Stop, including those that found the thread running or could not
// make the queue.
std::atomic<int64_t> g_start_count{0};
// Written only under g_condition_mutex; read without it as a quick first test.
std::atomic<bool> g_started{false};
// Where the monitor thread runs: a fork's child has the service's copy but not its thread.
ThreadHome g_home;

// Services replaced by a restart: kept, since channels handed out earlier still point at
// their queues.
std::vector<MonitorService*>* g_retired_services = nullptr;

// Keeps "not set" apart from any text, so that only a variable that is present gets parsed and
// reported as invalid.
struct IntervalEnv {
    bool set = false;
    std::string text;
};

const IntervalEnv& GetIntervalEnv() {
    static const IntervalEnv env = [] {
        IntervalEnv e;
        if (const char* v = getenv("TUK_MONITOR_INTERVAL_MILLI")) {
            e.set = true;
            e.text = v;
        }
        return e;
    }();
    return env;
}

void SleepMilli() { boost::this_thread::sleep_for(boost::chrono::milliseconds(1)); }

// Made by the first Start: unloading the library (or the process's exit) ends the monitor
// thread before the code it runs goes, however many starts are still counted.
struct EndAtUnload {
    ~EndAtUnload() {
        if (!g_home.Here()) return;
        boost::lock_guard<boost::mutex> lock(g_condition_mutex);
        if (!g_started.load()) return;
        MonitorService* service = g_monitor_service.load();
        service->running.store(false);
        // The unload may run on the monitor thread, which cannot join itself.
        if (service->thread.joinable() &&
            service->thread.get_id() != boost::this_thread::get_id()) {
            service->thread.join();
        }
        g_started.store(false);
    }
};

}  // namespace

uint32_t ParseMonitorInterval(const std::string& text) {
    // Read as signed first: "3000000000" is above 2147483647 and throws, although it would fit the
    // result.
    return static_cast<uint32_t>(boost::lexical_cast<int32_t>(text));
}

MonitorOps::MonitorOps()
    : is_collection_indicator(false), collection_interval_milli(kDefaultIntervalMilli) {
    const IntervalEnv& env = GetIntervalEnv();
    if (!env.set) return;
    // Parsed anew for each object: a bad text is logged at every construction, and the options
    // still come out usable.
    try {
        collection_interval_milli = ParseMonitorInterval(env.text);
    } catch (...) {
        MonitorDebugLog("MonitorOps", __LINE__,
                        "monitor interval is invalid, " + MonitorDiagnostic());
        collection_interval_milli = kDefaultIntervalMilli;
    }
}

int Monitor::Start() {
    // Counted before the tests, so that a Start that finds the thread running still needs its own
    // Stop.
    g_start_count.fetch_add(1);
    if (g_started.load()) return 0;
    boost::lock_guard<boost::mutex> lock(g_condition_mutex);
    // Another Start may have finished between the first test and taking the lock.
    if (g_started.load()) return 0;
    static const EndAtUnload end_at_unload;
    OpenMonitorDebugLog();
    auto* service = new MonitorService();
    service->request_queue =
        MPSCQueue::Create("MonitorRequestQueue", sizeof(MonitorRequest), kRequestQueueEntries);
    if (!service->request_queue) {
        // g_started stays false, so the next Start tries again.
        delete service;
        return 0;
    }
    if (MonitorService* old = g_monitor_service.load()) {
        if (!g_retired_services) g_retired_services = new std::vector<MonitorService*>;
        g_retired_services->push_back(old);
    }
    g_monitor_service.store(service);
    // Raised before the thread starts: PluginSinker and PlugoutSinker take false to mean that no
    // thread will answer them.
    service->running.store(true);
    g_home.Mark();
    service->thread =
        boost_thread("tuk-monitor", "monitor thread", [service] { service->MonitorMain(); });
    g_started.store(true);
    return 0;
}

int Monitor::Stop() {
    if (!g_home.Here()) return 0;
    // Never below 0: a Stop without a Start must not swallow the next Start's Stop.
    int64_t count = g_start_count.load();
    // A failed exchange reloads count, so the test for 0 is repeated on the fresh value. After
    // success count still holds the old value: going from 2 to 1 leaves the thread alone, going
    // from 1 to 0 ends it.
    do {
        if (count <= 0) return 0;
    } while (!g_start_count.compare_exchange_weak(count, count - 1));
    if (count - 1 != 0) return 0;
    if (!g_started.load()) return 0;
    boost::lock_guard<boost::mutex> lock(g_condition_mutex);
    if (g_started.load()) {
        MonitorService* service = g_monitor_service.load();
        service->running.store(false);
        if (service->thread.joinable()) service->thread.join();
        // The stopped service stays in g_monitor_service and is not freed, since channels handed
        // out lie in its object store. The next Start retires it.
        g_started.store(false);
    }
    return 0;
}

EventChannel* Monitor::RegisterObject(const std::string& class_name, const std::string& object_name,
                                      MonitorOps* ops, const std::string&, const std::string&) {
    if (!ops) return nullptr;
    if (!g_monitor_service.load()) Start();
    MonitorService* s = g_monitor_service.load();
    if (!s) return nullptr;
    boost::lock_guard<boost::mutex> lock(s->registry_mutex);

    auto c = s->classes.find(class_name);
    if (c == s->classes.end()) {
        c = s->classes
                .emplace(std::piecewise_construct, std::forward_as_tuple(class_name),
                         std::forward_as_tuple(s->io))
                .first;
        c->second.enabled = ops->is_collection_indicator;
        c->second.collection_interval_milli = ops->collection_interval_milli;
        // The first snapshot of a new class comes one interval after its registration.
        s->SetupTimer(&c->first, &c->second);
    } else {
        c->second.collection_interval_milli = ops->collection_interval_milli;
        // A registration can switch the class on but not off, so an object that does not collect
        // leaves the others collecting.
        if (ops->is_collection_indicator) c->second.enabled = true;
    }
    ClassNode& node = c->second;

    ObjectNode* object;
    auto o = node.objects.find(object_name);
    if (o == node.objects.end()) {
        // object_store owns the node; the class and name tables hold plain pointers to it.
        s->object_store.push_back(std::make_unique<ObjectNode>(*ops, s->request_queue));
        object = s->object_store.back().get();
        node.objects.emplace(object_name, object);
    } else {
        object = o->second;
    }
    s->objects_by_name[object_name].emplace(class_name, object);
    return &object->channel;
}

int Monitor::UnregisterObject(const std::string& class_name, const std::string& object_name,
                              const std::string&, const std::string&) {
    MonitorService* s = g_monitor_service.load();
    if (!s) return 8;
    boost::lock_guard<boost::mutex> lock(s->registry_mutex);
    auto c = s->classes.find(class_name);
    if (c == s->classes.end()) return 8;
    auto o = c->second.objects.find(object_name);
    if (o == c->second.objects.end()) return 8;
    // Only the table entries go. The node stays in object_store, so a channel returned earlier
    // remains valid; registering the name again makes a new node.
    c->second.objects.erase(o);
    auto by_name = s->objects_by_name.find(object_name);
    if (by_name == s->objects_by_name.end()) return 1;
    auto inner = by_name->second.find(class_name);
    if (inner == by_name->second.end()) return 1;
    by_name->second.erase(inner);
    return 0;
}

int Monitor::PluginSinker(IMonitorSinker* sinker) {
    MonitorService* s = g_monitor_service.load();
    if (!s || !sinker) return 8;
    // No thread here to take it.
    if (!g_home.Here()) return 1;
    // Held across the wait: a second plug-in must not overwrite the mailbox before the monitor
    // thread took this one. The monitor thread never takes this mutex.
    boost::lock_guard<boost::mutex> lock(s->plugin_mutex);
    s->pending_plugin_sinker.store(sinker);
    // Equal pointers mean that the monitor thread has taken the sinker.
    while (s->last_plugged_sinker.load() != s->pending_plugin_sinker.load()) {
        if (!s->running.load()) return 1;
        SleepMilli();
    }
    return 0;
}

int Monitor::PlugoutSinker(IMonitorSinker* sinker) {
    MonitorService* s = g_monitor_service.load();
    if (!s || !sinker || !g_home.Here()) return 1;
    boost::unique_lock<boost::mutex> lock(s->registry_mutex);
    // One plug-out at a time.
    while (s->plugout_gate != 0) {
        // The plug-out that holds the gate needs this mutex to finish, so it is dropped while
        // waiting.
        lock.unlock();
        SleepMilli();
        lock.lock();
    }
    ++s->plugout_gate;
    // Both answers are cleared before the sinker is posted, or the previous plug-out's answer
    // would be taken for this one.
    s->plugout_done.store(false);
    s->plugout_not_found.store(false);
    s->pending_plugout_sinker.store(sinker);
    int result = 0;
    while (s->running.load()) {
        if (s->plugout_not_found.load()) {
            result = 1;
            break;
        }
        // Released during the sleep, as the monitor thread works with the registry locked.
        lock.unlock();
        SleepMilli();
        lock.lock();
        if (s->plugout_done.load()) break;
    }
    --s->plugout_gate;
    return result;
}

int Monitor::ChangeCollectionInterval(const std::string&, uint32_t) { return 0; }

int Monitor::EnableCollection(const std::string&, const std::string&, uint32_t) { return 0; }

}  // namespace tuk_impl
