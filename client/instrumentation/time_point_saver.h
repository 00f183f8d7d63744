#pragma once

#include <time.h>

#include <cstdint>

#include "kit/foundation/export.h"

namespace latency_profile {

// Saves one latency time point for the calling thread: the first 16 bytes of `tag` (a name
// padded with blanks, see latency_tags.h) and `value` (the request id), stamped with the
// current time.
using SaveFunc = void (*)(const char* tag, unsigned long value);
// As SaveFunc, with a time read earlier through g_get_ts_func.
using SaveTsFunc = void (*)(const char* tag, const timespec& ts, unsigned long value);
// Reads the time in the profile's current mode.
using GetTsFunc = void (*)(timespec& ts);

// The current savers. Callers go through the pointers so the mode the profile starts in
// applies everywhere. Until the profile starts, g_save_func saves nothing and g_save_func_ts
// drops its points without touching the file system.
ZOR_API extern SaveFunc g_save_func;
ZOR_API extern SaveTsFunc g_save_func_ts;
ZOR_API extern GetTsFunc g_get_ts_func;

}  // namespace latency_profile
