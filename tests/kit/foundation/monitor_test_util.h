#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/json_utils.h"
#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"

namespace zor_test {

using boost::property_tree::ptree;
using tuk_impl::IMonitorSinker;

inline ptree Json(const std::string& text) {
    ptree t;
    std::istringstream in(text);
    boost::property_tree::read_json(in, t);
    return t;
}

inline std::string Text(const ptree& t) { return tuk_impl::PtreeToString(t, false); }

#define EXPECT_TREE(actual, json) \
    EXPECT_EQ(::zor_test::Text(actual), ::zor_test::Text(::zor_test::Json(json)))

// Keeps every tree it receives; the monitor thread calls it, tests wait on it.
class CaptureSinker : public IMonitorSinker {
public:
    struct Item {
        Type type;
        uint64_t sequence;
        ptree tree;
        std::chrono::steady_clock::time_point at;
    };

    void Receive(Type type, uint64_t sequence, const ptree& data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back({type, sequence, data, std::chrono::steady_clock::now()});
        cv_.notify_all();
    }

    // Waits until at least `n` items arrived; false on timeout (scaled, as every timeout here).
    bool WaitCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, Scaled(timeout), [&] { return items_.size() >= n; });
    }

    // Waits for the first item after index `from` that `match` accepts.
    bool WaitFor(const std::function<bool(const Item&)>& match, Item* found,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        size_t seen = 0;
        return cv_.wait_for(lock, Scaled(timeout), [&] {
            for (; seen < items_.size(); ++seen) {
                if (match(items_[seen])) {
                    if (found) *found = items_[seen];
                    return true;
                }
            }
            return false;
        });
    }

    // The answer to request `id` (type kQuery unless given).
    bool WaitAnswer(uint64_t id, Item* found, Type type = kQuery) {
        return WaitFor([&](const Item& i) { return i.type == type && i.sequence == id; }, found);
    }

    std::vector<Item> Items() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Item> items_;
};

// Options of an object that collects with `collector` every `interval_ms`.
inline tuk_impl::MonitorOps Ops(uint32_t interval_ms,
                                std::function<bool(ptree&)> collector = nullptr,
                                bool collecting = true) {
    tuk_impl::MonitorOps ops;
    ops.is_collection_indicator = collecting;
    ops.collection_interval_milli = interval_ms;
    if (collector) ops.collector = collector;
    return ops;
}

inline tuk_impl::EventChannel* Register(const std::string& cls, const std::string& obj,
                                        tuk_impl::MonitorOps ops) {
    return tuk_impl::Monitor::RegisterObject(cls, obj, &ops, "", "");
}

// Runs `fn` with the running service's registry locked.
template <typename Fn>
auto WithRegistry(Fn fn) {
    tuk_impl::MonitorService* s = tuk_impl::g_monitor_service.load();
    boost::lock_guard<boost::mutex> lock(s->registry_mutex);
    return fn(*s);
}

// WaitUntil with the monitor tests' generous default.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntil(done, timeout);
}

}  // namespace zor_test
