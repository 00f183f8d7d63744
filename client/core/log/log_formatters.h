#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <spdlog/formatter.h>

namespace zor {
namespace api {

// "YYYY-MM-DD HH:MM:SS.mmm" in local time. The text of the last whole second is kept, so most
// lines cost no calendar conversion.
class LocalTimeText {
public:
    void Append(spdlog::log_clock::time_point t, spdlog::memory_buf_t& out);

private:
    int64_t second_ = INT64_MIN;
    // "YYYY-MM-DD HH:MM:SS"; room for any year a time_t can hold, so no text is ever cut.
    char text_[72] = {};
    size_t length_ = 0;
};

// The indicator log's lines: local time to the millisecond, a blank, the message.
class TimeMessageFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    LocalTimeText time_;
};

// The common log's lines: local time, severity, thread id, the function and line when known,
// the message. "2024-01-05 09:30:00.007 INFO  [4711] [Login@88] text".
class TxtFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    LocalTimeText time_;
};

}  // namespace api
}  // namespace zor
