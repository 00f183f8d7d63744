#pragma once

// The time an order request entered the API on the calling thread: taken by the request
// operations of orders and margin repayments, saved later as the "A1" time point of the same
// request by whichever sender numbers it.

#include <time.h>

namespace zor {
namespace zovuv_ori {

// This thread's entry time (zero until first taken).
timespec& ThreadEntryTime();
// Reads the latency profile's clock into this thread's entry time, when recording is enabled.
void TakeEntryTime();

}  // namespace zovuv_ori
}  // namespace zor
