#pragma once

// Runs one received message's delivery so that nothing the application's callbacks throw leaves
// it: a throw ends that message (its later callbacks and success counters are skipped) with an
// error line, and the thread that delivers the connection's messages goes on.
//
// A delivery also marks its thread as inside one while it runs: an API object released or
// destroyed from a callback must not join the thread it runs on, nor wait for the call that
// ran the callback (a Login), so the lifecycle asks InDelivery() first.

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "client/common/grace_period.h"
#include "client/session/log_sink.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

inline thread_local uint32_t t_delivery_depth = 0;

// True while a delivery (and so possibly an application callback) runs on this thread.
inline bool InDelivery() { return t_delivery_depth != 0; }

class DeliveryScope {
public:
    DeliveryScope() { ++t_delivery_depth; }
    ~DeliveryScope() { --t_delivery_depth; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

// Set when the API object is released: its handlers call the application no more, also while
// its parts are still being freed. Each delivery counts itself before it looks, so the
// process's end can wait, within its bound, for the callbacks already under way.
class Mute {
public:
    void Set() { on_.store(true, std::memory_order_seq_cst); }
    bool On() const { return on_.load(std::memory_order_acquire); }
    // Once set: true when every delivery that began before has returned, false when `deadline`
    // came first (a callback that does not return).
    bool AwaitDeliveries(zovuv_ori::GracePeriod::Clock::time_point deadline) {
        return deliveries_.WaitOut(deadline) == zovuv_ori::GracePeriod::Outcome::kOut;
    }

private:
    template <class Deliver>
    friend void DeliverGuarded(Mute& mute, Deliver&& deliver);

    zovuv_ori::GracePeriod deliveries_;
    std::atomic<bool> on_{false};
};

// Nothing once `mute` is set.
template <class Deliver>
void DeliverGuarded(Mute& mute, Deliver&& deliver) {
    // Counted before the look: a delivery is either waited for or finds the mute set.
    const zovuv_ori::GracePeriod::Reader counted(mute.deliveries_);
    if (mute.on_.load(std::memory_order_seq_cst)) return;
    const DeliveryScope scope;
    try {
        deliver();
    } catch (const std::exception& e) {
        ZOR_SESSION_LOG(api::LogLevel::kError,
                        std::string("Catch runtime_error. what: ") + e.what());
    } catch (...) {
        ZOR_SESSION_LOG(api::LogLevel::kError, "Catch known exception.");
    }
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
