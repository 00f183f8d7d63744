#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace zor {
namespace api {

// Splits a log path at the last dot of its file name: "/var/x/app.log.txt" gives "/var/x/app.log"
// and "txt". A dot in a directory name stays in the stem; no dot gives no extension.
void SplitLogPath(const std::string& path, std::string* stem, std::string* extension);

// A log file sink that starts a new file every local day and rolls by size within a day:
// stem_YYYY-MM-DD[.n][.ext], index 0 the newest. A new file starts with the UTF-8 byte-order
// mark; an existing one is appended to. Writes are serialised by the sink's mutex.
class RollingFileAppenderEx final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        bool dated = true;                  // false: no date in the names and no daily roll
        int64_t max_file_size = 0xC700000;  // roll once the file has grown past this
        int32_t max_files = 102400;         // indexes 0 .. max_files - 1; 0: never roll
        Clock clock;                        // null: the system clock
        // After a failed open, how long lines are dropped before the next attempt.
        std::chrono::milliseconds reopen_interval{1000};
    };

    explicit RollingFileAppenderEx(const std::string& path);
    RollingFileAppenderEx(const std::string& path, Options options);
    ~RollingFileAppenderEx() override;

    // The file of `index` for the date now in use.
    std::string FileName(int index);
    // Opens the file now rather than at the first line: 0, or the errno of the failed open
    // (lines are then dropped and the open tried again, as after any failed open).
    int OpenNow();
    // Closes the file for good: later lines are dropped.
    void Retire();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::chrono::system_clock::time_point Now() const;
    std::string FileNameLocked(int index) const;
    // 0, or the errno of the failed open.
    int Open(std::chrono::system_clock::time_point now);
    void Close();
    void Roll(std::chrono::system_clock::time_point now);
    // 0, or -1 with errno when the line could not be written whole.
    int WriteAll(const char* data, size_t size);

    Options options_;
    std::string stem_;
    std::string extension_;
    int fd_ = -1;
    int64_t size_ = 0;  // bytes in the open file; -1 after a failed open
    bool first_write_ = true;
    uint64_t lost_lines_ = 0;  // lines of the current run of failed writes
    bool retired_ = false;
    int year_ = 0, month_ = 0, day_ = 0;  // local date of the open file
    std::chrono::system_clock::time_point reopen_at_{};
};

}  // namespace api
}  // namespace zor
