/*
 * Appends formatted log lines to a file through a raw descriptor and decides before each line
 * whether that file must change. The sink entry point looks in turn for a new day, a first write,
 * an earlier failed open and an oversized file, and at most one of these branches runs per line.
 * The date fields, the descriptor and the byte count are shared by those steps, so FileName,
 * OpenNow and Retire take the sink's mutex, while the private helpers leave locking to their
 * caller.
 */
#include "client/core/log/rolling_file_appender.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace zor {
namespace api {
namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

struct tm LocalTime(std::chrono::system_clock::time_point t) {
    const time_t seconds = std::chrono::system_clock::to_time_t(t);
    struct tm local = {};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

void SplitLogPath(const std::string& path, std::string* stem, std::string* extension) {
    const size_t slash = path.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // In "/var/x.d/app" the last dot is at 6 and the name starts at 9, so the dot belongs to a
    // directory and the whole path is the stem.
    if (dot == std::string::npos || dot < name_at) {
        *stem = path;
        extension->clear();
    } else {
        *stem = path.substr(0, dot);
        *extension = path.substr(dot + 1);
    }
}

RollingFileAppenderEx::RollingFileAppenderEx(const std::string& path)
    : RollingFileAppenderEx(path, Options()) {}

RollingFileAppenderEx::RollingFileAppenderEx(const std::string& path, Options options)
    : options_(std::move(options)) {
    SplitLogPath(path, &stem_, &extension_);
    const struct tm today = LocalTime(Now());
    year_ = today.tm_year + 1900;
    month_ = today.tm_mon + 1;
    day_ = today.tm_mday;
}

RollingFileAppenderEx::~RollingFileAppenderEx() { Close(); }

std::chrono::system_clock::time_point RollingFileAppenderEx::Now() const {
    return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

std::string RollingFileAppenderEx::FileName(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FileNameLocked(index);
}

// Takes no lock itself, and the date it reads can change in sink_it_. For year 2031, month 3, day
// 5, the stem "/var/x/app" with extension "log" and index 2 gives "/var/x/app_2031-03-05.2.log";
// index 0 adds no number.
std::string RollingFileAppenderEx::FileNameLocked(int index) const {
    std::string name = stem_;
    if (options_.dated) {
        char date[32];
        std::snprintf(date, sizeof date, "_%04d-%02d-%02d", year_, month_, day_);
        name += date;
    }
    if (index > 0) name += "." + std::to_string(index);
    if (!extension_.empty()) name += "." + extension_;
    return name;
}

int RollingFileAppenderEx::OpenNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared even when the open fails, so that sink_it_ then goes by reopen_at_ and waits out the
    // interval before it tries again.
    first_write_ = false;
    return fd_ >= 0 ? 0 : Open(Now());
}

void RollingFileAppenderEx::Retire() {
    std::lock_guard<std::mutex> lock(mutex_);
    retired_ = true;
    Close();
}

void RollingFileAppenderEx::sink_it_(const spdlog::details::log_msg& msg) {
    if (retired_) return;
    const auto now = Now();
    const struct tm local = LocalTime(now);
    if (options_.dated &&
        (local.tm_year + 1900 != year_ || local.tm_mon + 1 != month_ || local.tm_mday != day_)) {
        // A new day, a new file; the files of earlier days stay as they are.
        year_ = local.tm_year + 1900;
        month_ = local.tm_mon + 1;
        day_ = local.tm_mday;
        first_write_ = false;
        Close();
        Open(now);
    } else if (first_write_) {
        first_write_ = false;
        Open(now);
    } else if (fd_ < 0) {
        // A failed open is tried again, at most once an interval, rather than losing every line
        // until midnight.
        if (now >= reopen_at_) Open(now);
    } else if (options_.max_files > 0 && size_ > options_.max_file_size) {
        Roll(now);
    }

    spdlog::memory_buf_t text;
    formatter_->format(msg, text);
    if (fd_ < 0) return;
    // The log cannot tell of its own failed writes: standard error hears of a run of them once
    // as it begins and once as it ends, with the lines lost.
    if (WriteAll(text.data(), text.size()) == 0) {
        if (lost_lines_ != 0) {
            std::fprintf(stderr, "Log file %s is written again: %llu lines were lost\n",
                         FileNameLocked(0).c_str(), static_cast<unsigned long long>(lost_lines_));
            lost_lines_ = 0;
        }
    } else if (lost_lines_++ == 0) {
        std::fprintf(stderr, "Log file %s cannot be written (%s): its lines are lost until a write succeeds\n",
                     FileNameLocked(0).c_str(), std::strerror(errno));
    }
}

int RollingFileAppenderEx::Open(std::chrono::system_clock::time_point now) {
    const std::string name = FileNameLocked(0);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int error = fd_ < 0 ? errno : 0;
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) != 0) {
        error = errno;
        Close();
    }
    // A failed open and a failed fstat both end here, as Close leaves fd_ at -1.
    if (fd_ < 0) {
        size_ = -1;
        reopen_at_ = now + options_.reopen_interval;
        return error;
    }
    size_ = st.st_size;
    if (size_ == 0) WriteAll(kUtf8Bom, sizeof kUtf8Bom - 1);
    return 0;
}

void RollingFileAppenderEx::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// With max_files at 3 this deletes index 2, renames 1 to 2 and 0 to 1, then opens a fresh 0. Going
// from the highest index down keeps a rename from overwriting a file that has not been moved yet.
void RollingFileAppenderEx::Roll(std::chrono::system_clock::time_point now) {
    Close();
    ::unlink(FileNameLocked(options_.max_files - 1).c_str());
    // Indexes that do not exist fail to rename and are passed over.
    for (int n = options_.max_files - 2; n >= 0; --n) {
        ::rename(FileNameLocked(n).c_str(), FileNameLocked(n + 1).c_str());
    }
    Open(now);
}

int RollingFileAppenderEx::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full device: the rest of the line is lost.
            if (n == 0) errno = ENOSPC;
            return -1;
        }
        // A short write goes on from where it stopped, and size_ counts the bytes written even if
        // the rest then fails.
        data += n;
        size -= static_cast<size_t>(n);
        size_ += n;
    }
    return 0;
}

}  // namespace api
}  // namespace zor
