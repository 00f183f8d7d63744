#include "client/instrumentation/time_point_saver.h"

#include "client/instrumentation/latency_profile.h"

namespace latency_profile {
namespace {

void SaveNothing(const char*, unsigned long) {}

}  // namespace

// Constant-initialised: sites may save points before any load-time code has run.
SaveFunc g_save_func = &SaveNothing;
SaveTsFunc g_save_func_ts = &SaveTimePointWithTs;
GetTsFunc g_get_ts_func = &GetTimePointTs;

}  // namespace latency_profile
