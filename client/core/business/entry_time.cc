/*
 * Keeps one entry time per thread, so it must be read on the thread that took it, before the next
 * request there overwrites it.
 */
#include "client/core/business/entry_time.h"

#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/time_point_saver.h"

namespace zor {
namespace zovuv_ori {

namespace {
thread_local timespec t_entry_time{};
}  // namespace

timespec& ThreadEntryTime() { return t_entry_time; }

void TakeEntryTime() {
    // With recording disabled the earlier value stays in place.
    if (api::Latency::Instance().IsEnabled()) latency_profile::g_get_ts_func(t_entry_time);
}

}  // namespace zovuv_ori
}  // namespace zor
