#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <spdlog/details/log_msg.h>

#include "client/core/log/rolling_file_appender.h"

namespace zor_test {

// A local time (noon by default): the date is the one given whatever the time zone.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour = 12,
                                                int minute = 0, int second = 0, int ms = 0);

// A sink under test: the indicator formatter and a clock the test moves.
struct SinkRig {
    explicit SinkRig(const std::string& path,
                     zor::api::RollingFileAppenderEx::Options options = {});
    // Writes `text` as a record stamped with the rig's clock.
    void Write(const std::string& text);

    std::chrono::system_clock::time_point now;
    std::shared_ptr<zor::api::RollingFileAppenderEx> sink;
};

bool Exists(const std::string& path);

}  // namespace zor_test
