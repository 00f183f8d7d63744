#pragma once

#include <atomic>
#include <cstdint>

namespace zor {
namespace api {

// The process-wide local time stamp, yyyymmddHHMMSS * 1000 + milliseconds, refreshed every
// millisecond by the client core's time-stamp thread; 0 until it has run once. Relaxed loads
// and stores: readers want a recent value, not an order with other data.
extern std::atomic<int64_t> g_time_stamp;

}  // namespace api
}  // namespace zor
