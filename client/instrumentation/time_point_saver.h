#pragma once

#include <cstdint>

#include "kit/foundation/export.h"

namespace latency_profile {

// Saves one latency time point for the calling thread: the first 16 bytes of `tag` (a name
// padded with blanks) and `value` (the request id), stamped with the current time.
using SaveFunc = void (*)(const char* tag, unsigned long value);

// The current saver. Callers go through the pointer so the mode the profile starts in applies
// everywhere; until a profile installs one it saves nothing.
ZOR_API extern SaveFunc g_save_func;

}  // namespace latency_profile
