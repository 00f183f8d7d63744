/*
 * Replaces the latency profile's save, save-with-stamp and clock function pointers with stubs that
 * append to one list and count clock reads. The constructor keeps the old pointers and flag,
 * clears the list and counter, and only then installs the stubs; the destructor puts the kept
 * values back. The list and counter belong to the namespace and not to an instance, so overlapping
 * scopes would mix their points, and one mutex guards both.
 */
#include "tests/client/dispatch/kit/latency_hooks.h"

#include <mutex>

#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/time_point_saver.h"

namespace zor_test {
namespace latency_hooks {

std::mutex g_mutex;
std::vector<ScopedLatencyHooks::Point> g_points;
uint32_t g_reads = 0;

void Save(const char* tag, unsigned long value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies exactly 16 bytes and does not stop at a terminator, so a tag must have 16 readable
    // bytes.
    g_points.push_back({std::string(tag, 16), value, false, {}});
}

void SaveTs(const char* tag, const timespec& ts, unsigned long value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_points.push_back({std::string(tag, 16), value, true, ts});
}

void GetTs(timespec& ts) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ts.tv_sec = 1000 + g_reads;
    ts.tv_nsec = 0;
    ++g_reads;
}

void SetEnabled(bool on) {
    // Init takes the whole parameter set, so the current directory and file size are passed back
    // in and only the flag changes.
    zor::api::Latency& latency = zor::api::Latency::Instance();
    zor::api::Latency::InitParam param;
    param.enable = on;
    param.backup_dir = latency.backup_dir();
    param.max_file_size = latency.max_file_size();
    latency.Init(param);
}

}  // namespace latency_hooks

ScopedLatencyHooks::ScopedLatencyHooks(bool enabled)
    : save_(latency_profile::g_save_func),
      save_ts_(latency_profile::g_save_func_ts),
      get_ts_(latency_profile::g_get_ts_func),
      was_enabled_(zor::api::Latency::Instance().IsEnabled()) {
    {
        std::lock_guard<std::mutex> lock(latency_hooks::g_mutex);
        latency_hooks::g_points.clear();
        latency_hooks::g_reads = 0;
    }
    latency_profile::g_save_func = &latency_hooks::Save;
    latency_profile::g_save_func_ts = &latency_hooks::SaveTs;
    latency_profile::g_get_ts_func = &latency_hooks::GetTs;
    latency_hooks::SetEnabled(enabled);
}

ScopedLatencyHooks::~ScopedLatencyHooks() {
    latency_hooks::SetEnabled(was_enabled_);
    latency_profile::g_save_func = save_;
    latency_profile::g_save_func_ts = save_ts_;
    latency_profile::g_get_ts_func = get_ts_;
}

std::vector<ScopedLatencyHooks::Point> ScopedLatencyHooks::Points() {
    std::lock_guard<std::mutex> lock(latency_hooks::g_mutex);
    return latency_hooks::g_points;
}

uint32_t ScopedLatencyHooks::ClockReads() {
    std::lock_guard<std::mutex> lock(latency_hooks::g_mutex);
    return latency_hooks::g_reads;
}

}  // namespace zor_test
