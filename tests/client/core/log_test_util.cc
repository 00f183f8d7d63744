/*
 * Gives log tests a sink whose time they control. The sink's clock reads the rig's `now`, and
 * records are stamped from the same field, so moving `now` moves both together.
 */
#include "tests/client/core/log_test_util.h"

#include <sys/stat.h>
#include <time.h>

#include "client/core/log/log_formatters.h"

namespace zor_test {

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int ms) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime work out whether daylight saving applies, so the hour asked for is kept.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&t)) + std::chrono::milliseconds(ms);
}

SinkRig::SinkRig(const std::string& path, zor::api::RollingFileAppenderEx::Options options)
    : now(LocalTime(2024, 1, 5)) {
    // The clock captures this rig's address: a copied or moved rig would leave the sink reading
    // the old one's `now`.
    options.clock = [this] { return now; };
    sink = std::make_shared<zor::api::RollingFileAppenderEx>(path, options);
    sink->set_formatter(std::make_unique<zor::api::TimeMessageFormatter>());
}

void SinkRig::Write(const std::string& text) {
    spdlog::details::log_msg msg(spdlog::source_loc{}, "test", spdlog::level::info, text);
    msg.time = now;
    sink->log(msg);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace zor_test
