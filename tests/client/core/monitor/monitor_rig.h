/*
 * Builds the surroundings of a monitor object so that a test can set what a snapshot will read and
 * stop a collection halfway. The rig owns the fakes and hands out init records that point at them,
 * so it must outlive a monitor made from such a record. To catch a collection in progress, call
 * Hold, then WaitInside, and let it go with Release.
 */
#pragma once

// The parts a monitor object reads, as fakes: a connection with set counters and network
// status (which can hold a collection inside it), the proxy client over a recording session
// state, and a message handler.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "client/core/monitor/monitor.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/session/transport/connection.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// The connecting and sending calls are stubs that report 0 and do nothing; only the counters and
// the indicator text carry test data.
class CountingConnection : public zor::api::Connection {
public:
    int32_t Init(const InitParam&) override { return 0; }
    int32_t AsyncConnect(const ConnectParam&) override { return 0; }
    int32_t Connect(const ConnectParam&) override { return 0; }
    int32_t Close() override { return 0; }
    using Connection::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    std::string local_ip() override { return "127.0.0.1"; }
    uint16_t local_port() override { return 0; }
    uint32_t sent_msg_count() override { return counts[0].load(); }
    uint32_t recv_msg_count() override { return counts[1].load(); }
    uint32_t sent_hb_count() override { return counts[2].load(); }
    uint32_t recv_hb_count() override { return counts[3].load(); }

    // Counts the read and announces that a collection is inside, then stays while hold_ is set.
    // The status is copied after the wait, so a text set during a hold is the one returned.
    std::string CollectIndicator() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++reads_;
        inside_ = true;
        cv_.notify_all();
        // Waiting gives up the mutex, which is what lets Release, inside and reads run while a
        // collection is held.
        cv_.wait(lock, [&] { return !hold_; });
        inside_ = false;
        cv_.notify_all();
        return status_;
    }

    void SetStatus(std::string status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = std::move(status);
    }
    // From now on a collection stays inside CollectIndicator until Release.
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
    }
    // Only lifts the hold: inside() may stay true until the collecting thread has woken and left.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
        cv_.notify_all();
    }
    // Gives false if no collection is seen inside within ten scaled seconds. Without a prior Hold,
    // a collection could come and go before the waiter looks.
    bool WaitInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, Scaled(std::chrono::seconds(10)), [&] { return inside_; });
    }
    bool inside() {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    int reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

    // Atomic because the count getters read them without taking mutex_.
    std::atomic<uint32_t> counts[4] = {};  // sent, received, heartbeats sent, received

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string status_;
    bool hold_ = false;
    bool inside_ = false;
    int reads_ = 0;
};

struct MonitorRig {
    // The pointers refer to the rig's own members, so later changes to the fakes show in what the
    // monitor reads.
    zor::zovuv_ori::MonitorInitRecord Record(int32_t instance_id, int32_t interval_milli,
                                             bool enabled = true) {
        zor::zovuv_ori::MonitorInitRecord r;
        r.is_enable_indicator = enabled ? 1 : 0;
        r.collect_interval_milli = interval_milli;
        r.sinker_kind = 0;
        r.instance_id = instance_id;
        r.main_connection = &main;
        r.session_state_context = &proxy.context;
        r.proxy_client = &proxy.proxy;
        r.message_handler = &handler;
        return r;
    }

    CountingConnection main;
    ProxyRig proxy;
    zor::zovuv_ori::MessageHandlerExt handler;
};

}  // namespace zor_test
