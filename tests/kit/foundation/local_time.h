#pragma once

#include <time.h>

#include <chrono>

namespace tuk_impl {
namespace test {

// A local wall-clock time: the date and time given, whatever the time zone and its DST.
inline std::chrono::system_clock::time_point LocalTime(int y, int mon, int d, int h, int min,
                                                       int s, int micro = 0) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = min;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&t)) + std::chrono::microseconds(micro);
}

}  // namespace test
}  // namespace tuk_impl
