#pragma once

#include <chrono>
#include <cstdint>

namespace zor_test {

// How much longer than on a quiet machine a test may wait for something to happen. Tests wait on
// events; the few bounds that remain (how long to wait before calling a wait a failure, how long a
// silence must last) are multiplied by this factor. Read once from ZOR_TEST_TIME_SCALE (a positive
// number, default 1); the test command raises it for loaded or sanitized runs.
double TimeScale();

// d multiplied by TimeScale(), rounded up to the next whole unit of D.
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> d) {
  using D = std::chrono::duration<Rep, Period>;
  const double n = static_cast<double>(d.count()) * TimeScale();
  const Rep whole = static_cast<Rep>(n);
  return D(static_cast<double>(whole) < n ? whole + 1 : whole);
}

// How many times a stress test repeats its step: a tenth of `n` under ThreadSanitizer, whose
// bookkeeping makes each atomic on a fresh megabyte-sized ring and each free of it dear, enough
// still to interleave the threads many times over.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr uint32_t StressCount(uint32_t n) { return kThreadSanitizer ? n / 10 : n; }

}  // namespace zor_test
