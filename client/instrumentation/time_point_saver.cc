#include "client/instrumentation/time_point_saver.h"

namespace latency_profile {
namespace {

void SaveNothing(const char*, unsigned long) {}

}  // namespace

SaveFunc g_save_func = &SaveNothing;

}  // namespace latency_profile
