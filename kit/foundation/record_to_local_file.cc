#include "kit/foundation/record_to_local_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>

#include "kit/foundation/kit_log.h"

namespace tuk_impl {

namespace fs = boost::filesystem;
using log::_FormatLog;

namespace {

constexpr char kDatePattern[] = "_%Y-%m-%d";

// Log line numbers are fixed values of the recorder's warnings, not source lines.
constexpr uint32_t kLineCreateDirFailed = 140;
constexpr uint32_t kLineInitException = 148;
constexpr uint32_t kLineOpenFailed = 214;
constexpr uint32_t kLineRenameFailed = 238;
constexpr uint32_t kLineReopenFailed = 243;
constexpr uint32_t kLineRotateFailed = 266;
constexpr uint32_t kLineWriteFailed = 272;
constexpr uint32_t kLineNotOpened = 279;
// Bytes of lines held for one write at most (a longer line is written alone).
constexpr size_t kHeldBytes = 64u << 10;
// Rotated names tried past a taken one before the rotation is given up for this time.
constexpr uint64_t kRotateAttempts = 1000;

// A file name may hold characters that mean something to a regular expression.
// Decimal digits as uint64; false on overflow.
bool ParseIndex(const std::string& digits, uint64_t& value) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
    if (errno == ERANGE || end == digits.c_str() || *end != '\0') return false;
    value = v;
    return true;
}

std::string FormatLocalTime(std::chrono::system_clock::time_point now, const char* pattern) {
    time_t t = std::chrono::system_clock::to_time_t(now);
    struct tm local;
    localtime_r(&t, &local);
    char buf[24];
    size_t n = strftime(buf, sizeof buf, pattern, &local);
    return std::string(buf, n);
}

// The local date of `t` as a number that grows with the date.
long LocalDate(time_t t) {
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_year * 400L + local.tm_yday;
}

// The first second in (lo, hi] of local date `date` or later, lo's date being earlier and hi's
// not. Found by halving with localtime_r: a day across a DST change has 23 or 25 hours, and
// mktime, which reads the time zone again at each call, frees what other threads' localtime_r
// set up.
time_t FirstSecondOf(long date, time_t lo, time_t hi) {
    while (hi - lo > 1) {
        const time_t mid = lo + (hi - lo) / 2;
        if (LocalDate(mid) >= date) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

int64_t ReadRotateSize(const char* text) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Text that is no number leaves rotation off, as an unset variable does.
    if (errno == ERANGE || end == text) return 0;
    return v;
}

// The whole line in one call: on an append-mode descriptor it lands at the end of the file in
// one piece, whatever other writers of the file do. A stream would split a long line into
// several writes, and another writer's line could fall between them.
bool WriteLine(int fd, const char* line, size_t size, size_t* written = nullptr) {
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, line + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = done;
    return ok;
}

// Lines a failed write left cut, by file: the sinks of one path in a process share its files,
// so whichever writes a file next ends its cut line first, not only the sink that cut it.
// Never destroyed: a sink may go after the statics.
struct CutLines {
    std::mutex mutex;
    // Where the file (device, inode) ended after the write that cut its last line.
    std::map<std::pair<dev_t, ino_t>, int64_t> ends;
    // Moved by each cut: a sink looks for its file among the cuts only when it moved.
    std::atomic<uint64_t> generation{0};
};

CutLines& Cuts() {
    static CutLines* const cuts = new CutLines;
    return *cuts;
}

// A descriptor just opened has not looked at the cuts yet.
constexpr uint64_t kCutsNotSeen = ~uint64_t{0};

}  // namespace

int LinkNoReplace(const std::string& from, const std::string& to) {
    // link() refuses an existing target, which rename() would replace.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return LinkNoReplace(from, to);
}

const char* const RecordToLocalFile::module_name = "RecordToLocalFile";

RecordToLocalFile::RecordToLocalFile(const std::string& file_path, Clock clock)
    : file_path_(file_path), clock_(std::move(clock)) {}

RecordToLocalFile::~RecordToLocalFile() {
    WritePending();
    Close();
    try {
        TellLost();
    } catch (...) {
        // The count is lost with the sink; nothing to fail for.
    }
}

bool RecordToLocalFile::Open() {
    Close();
    fd_ = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    offset_ = 0;
    cuts_seen_ = kCutsNotSeen;
    return fd_ >= 0;
}

void RecordToLocalFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RecordToLocalFile::WriteFailed() {
    Close();
    reopen_ = true;
    if (!failing_) {
        TUK_KIT_LOG(log::kWarn, 10009, module_name, "Record", kLineWriteFailed,
                    _FormatLog("Write the record Local file failed"),
                    _FormatLog("file_path: <{1}>", file_path_));
    }
    failing_ = true;
}

std::chrono::system_clock::time_point RecordToLocalFile::Now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::string RecordToLocalFile::GetFormatLocalTime(const char* pattern) const {
    return FormatLocalTime(Now(), pattern);
}

void RecordToLocalFile::SetDay(std::chrono::system_clock::time_point now) {
    constexpr time_t kTwoDays = 2 * 86400;  // past the longest local day
    const time_t t = std::chrono::system_clock::to_time_t(now);
    const long date = LocalDate(t);
    day_start_ = std::chrono::system_clock::from_time_t(FirstSecondOf(date, t - kTwoDays, t));
    day_end_ = std::chrono::system_clock::from_time_t(FirstSecondOf(date + 1, t, t + kTwoDays));
}

size_t RecordToLocalFile::WriteLocalTime(char* out, std::chrono::system_clock::time_point now) {
    const time_t t = std::chrono::system_clock::to_time_t(now);
    int64_t micro =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    if (micro < 0) micro += 1000000;
    // The date and time change once a second: worked out (time zone and all) only then.
    if (t != stamp_second_ || stamp_length_ == 0) {
        struct tm local;
        localtime_r(&t, &local);
        stamp_length_ = strftime(stamp_, sizeof stamp_, "%Y-%m-%d %H:%M:%S.", &local);
        stamp_second_ = t;
    }
    std::memcpy(out, stamp_, stamp_length_);
    char* digits = out + stamp_length_;
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    }
    return stamp_length_ + 6;
}

char* RecordToLocalFile::LineBuffer(size_t length) {
    if (pending_size_ + length > line_capacity_) {
        // Lines of a day are of a few sizes: the buffer soon holds the longest batch for good.
        const size_t capacity = std::max<size_t>({pending_size_ + length, 2 * line_capacity_, 4096});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (pending_size_ > 0) std::memcpy(grown.get(), line_.get(), pending_size_);
        line_ = std::move(grown);
        line_capacity_ = capacity;
    }
    return line_.get() + pending_size_;
}

size_t RecordToLocalFile::BuildLine(char* line, const std::string& text,
                                     std::chrono::system_clock::time_point now) {
    static constexpr char kMsg[] = " msg : ";
    constexpr size_t kMsgLength = sizeof kMsg - 1;
    size_t n = WriteLocalTime(line, now);
    std::memcpy(line + n, kMsg, kMsgLength);
    n += kMsgLength;
    std::memcpy(line + n, text.data(), text.size());
    n += text.size();
    if (line_end_) line[n++] = '\n';
    return n;
}

uint64_t RecordToLocalFile::WritePending() {
    if (pending_lines_ == 0) return 0;
    const uint64_t lines = pending_lines_;
    const size_t size = pending_size_;
    pending_lines_ = 0;
    pending_size_ = 0;
    size_t written = 0;
    if (fd_ < 0 || !EndTornLine() || !WriteLine(fd_, line_.get(), size, &written)) {
        // The lines that went out whole are in the file; the rest, a torn one too, are lost.
        if (written > 0 && line_[written - 1] != '\n') NoteTornLine();
        uint64_t lost = 0;
        for (const char* p = line_.get() + written; p < line_.get() + size; ++lost) {
            const void* end = std::memchr(p, '\n', static_cast<size_t>(line_.get() + size - p));
            p = end ? static_cast<const char*>(end) + 1 : line_.get() + size;
        }
        WriteFailed();
        return std::min(lost, lines);
    }
    failing_ = false;
    if (rotate_size_ > 0) offset_ = static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
    return 0;
}

void RecordToLocalFile::NoteTornLine() {
    struct stat st;
    if (fstat(fd_, &st) != 0) return;
    CutLines& cuts = Cuts();
    std::lock_guard<std::mutex> hold(cuts.mutex);
    cuts.ends[{st.st_dev, st.st_ino}] = static_cast<int64_t>(st.st_size);
    cuts.generation.fetch_add(1, std::memory_order_release);
}

bool RecordToLocalFile::EndTornLine() {
    CutLines& cuts = Cuts();
    // No cut since this descriptor last looked: one load on every write.
    if (cuts.generation.load(std::memory_order_acquire) == cuts_seen_) return true;
    std::lock_guard<std::mutex> hold(cuts.mutex);
    struct stat st;
    if (!cuts.ends.empty() && fstat(fd_, &st) == 0) {
        const auto cut = cuts.ends.find({st.st_dev, st.st_ino});
        if (cut != cuts.ends.end()) {
            // A file emptied or written meanwhile by another hand no longer ends in the cut line.
            if (static_cast<int64_t>(st.st_size) == cut->second && !WriteLine(fd_, "\n", 1))
                return false;  // still no room: the cut waits for the next write
            cuts.ends.erase(cut);
        }
    }
    cuts_seen_ = cuts.generation.load(std::memory_order_relaxed);
    return true;
}

bool RecordToLocalFile::Append(const std::string& text) {
    // One time for the line's stamp and its file's date.
    const auto now = Now();
    const bool other_day = OtherDay(now);
    const size_t need = sizeof stamp_ + 6 + 7 + text.size() + 1;
    // The lines held go to the file they would have gone to one by one, before a rotation or
    // a change of day; long lines go out in writes of their own rather than grow the buffer
    // for a batch.
    if (pending_lines_ > 0 &&
        (other_day || pending_size_ + need > kHeldBytes ||
         (rotate_size_ > 0 && offset_ + static_cast<int64_t>(pending_size_) > rotate_size_)))
        flush_lost_ += WritePending();
    if (other_day && !ChangeFile(now)) {
        Lost(rotate_size_ > 0 ? kRotateFailed : kNotOpened);
        return false;
    }
    if (fd_ < 0 && !Retry(now)) {
        if (!reopen_) Lost(kNotOpened);
        return false;
    }
    if (rotate_size_ > 0 && pending_lines_ == 0 && offset_ > rotate_size_) {
        if (!ChangeFile(now)) {
            Lost(kRotateFailed);
            return false;
        }
    }
    char* line = LineBuffer(need);
    pending_size_ += BuildLine(line, text, now);
    ++pending_lines_;
    return true;
}

uint64_t RecordToLocalFile::Flush() {
    const uint64_t lost = flush_lost_ + WritePending();
    flush_lost_ = 0;
    return lost;
}

std::string RecordToLocalFile::GetLocalTime() const {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    auto now = Now();
    time_t t = std::chrono::system_clock::to_time_t(now);
    int64_t micro = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    if (micro < 0) micro += 1000000;
    struct tm local;
    localtime_r(&t, &local);
    char buf[40];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.", &local);
    std::snprintf(buf + n, sizeof buf - n, "%06d", static_cast<int>(micro));
    return buf;
}

bool RecordToLocalFile::Init() {
    if (file_path_.empty()) return false;
    const fs::path path(file_path_);
    try {
        fs::path dir = path.parent_path();
        directory_ = dir.empty() ? "." : dir.string();
        if (!fs::exists(directory_)) {
            boost::system::error_code ec;
            fs::create_directories(directory_, ec);
            if (ec) {
                TUK_KIT_LOG(log::kWarn, 10002, module_name, "Init", kLineCreateDirFailed,
                            _FormatLog("Create record file failed"),
                            _FormatLog("file_path: {1}", file_path_));
                return false;
            }
        }
    } catch (...) {
        TUK_KIT_LOG(log::kWarn, 10003, module_name, "Init", kLineInitException,
                    _FormatLog("Catch exception"),
                    _FormatLog(boost::current_exception_diagnostic_information()));
        return false;
    }

    const fs::path name = path.filename();
    extension_ = name.extension().string();
    stem_ = name.stem().string();
    date_pos_ = extension_.empty() ? file_path_.size() : file_path_.rfind('.');
    const auto now = Now();
    const std::string today = FormatLocalTime(now, kDatePattern);
    file_path_.insert(date_pos_, today);
    SetDay(now);

    if (const char* size = std::getenv("IO_LOG_ROTATE_SIZE")) {
        // Kept in 64 bits: sizes of 2 GiB and more are valid.
        rotate_size_ = ReadRotateSize(size);
        next_index_ = ScanNextIndex(today);
    } else {
        rotate_size_ = 0;
    }

    if (!Open()) {
        TUK_KIT_LOG(log::kWarn, 10004, module_name, "Init", kLineOpenFailed,
                    _FormatLog("Cannot open the record Local file"),
                    _FormatLog("file_path: {1}", file_path_));
        return false;
    }
    return true;
}

uint64_t RecordToLocalFile::ScanNextIndex(const std::string& date_text) const {
    uint64_t next = 0;
    try {
        // <stem><date>_<digits><extension>, matched by hand: two writers of one path scan at
        // once, and the regex library's shared block cache is hidden from ThreadSanitizer.
        const std::string head = stem_ + date_text + "_";
        boost::system::error_code ec;
        for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
            boost::system::error_code status_ec;
            if (!fs::is_regular_file(it->status(status_ec))) continue;
            const std::string file = it->path().filename().string();
            if (file.size() <= head.size() + extension_.size() ||
                file.compare(0, head.size(), head) != 0 ||
                file.compare(file.size() - extension_.size(), extension_.size(), extension_) != 0)
                continue;
            const std::string digits =
                file.substr(head.size(), file.size() - head.size() - extension_.size());
            uint64_t index = 0;
            if (digits.find_first_not_of("0123456789") != std::string::npos ||
                !ParseIndex(digits, index))
                continue;
            if (index >= next && index != UINT64_MAX) next = index + 1;
        }
    } catch (const std::exception&) {
        // A directory that cannot be read leaves what was found so far.
    }
    return next;
}

void RecordToLocalFile::Lost(LossKind kind) {
    ++lost_[kind];
    const auto now = Now();
    // A clock set back does not hold the next warning back.
    if (!lost_told_ || now < lost_told_at_ || now - lost_told_at_ >= std::chrono::seconds(1)) {
        lost_told_ = true;
        lost_told_at_ = now;
        TellLost();
    }
}

void RecordToLocalFile::TellLost() {
    const uint64_t rotate = lost_[kRotateFailed];
    const uint64_t closed = lost_[kNotOpened];
    lost_[kRotateFailed] = 0;
    lost_[kNotOpened] = 0;
    if (rotate > 0) {
        TUK_KIT_LOG(log::kWarn, 10006, module_name, "Record", kLineRotateFailed,
                    _FormatLog("Record local file is not opened"),
                    _FormatLog("records lost to a failed rotation: {1}", std::to_string(rotate)));
    }
    if (closed > 0) {
        TUK_KIT_LOG(log::kWarn, 10007, module_name, "Record", kLineNotOpened,
                    _FormatLog("Record local file is not opened"),
                    _FormatLog("records lost: {1}", std::to_string(closed)));
    }
}

bool RecordToLocalFile::Record(const std::string& text) {
    // One time for the line's stamp and its file's date.
    const auto now = Now();
    // Lines held by Append go first, in their order, to their own day's file.
    flush_lost_ += WritePending();
    if (OtherDay(now) && !ChangeFile(now)) {
        Lost(rotate_size_ > 0 ? kRotateFailed : kNotOpened);
        return false;
    }
    if (fd_ < 0 && !Retry(now)) {
        // Inside a run of failed writes the run's one warning stands for this record too.
        if (!reopen_) Lost(kNotOpened);
        return false;
    }
    // This descriptor's offset: where its last line ended (0 before its first).
    if (rotate_size_ > 0 && static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR)) > rotate_size_) {
        if (!ChangeFile(now)) {
            Lost(kRotateFailed);
            return false;
        }
    }
    char* line = LineBuffer(sizeof stamp_ + 6 + 7 + text.size() + 1);
    const size_t n = BuildLine(line, text, now);
    size_t written = 0;
    if (!EndTornLine() || !WriteLine(fd_, line, n, &written)) {
        if (written > 0) NoteTornLine();
        WriteFailed();
        return false;
    }
    failing_ = false;
    return true;
}

bool RecordToLocalFile::Reopen(std::chrono::system_clock::time_point now) {
    struct stat st;
    if (rotate_size_ > 0 && stat(file_path_.c_str(), &st) == 0 &&
        static_cast<int64_t>(st.st_size) > rotate_size_) {
        return ChangeFile(now);
    }
    return Open();
}

bool RecordToLocalFile::Retry(std::chrono::system_clock::time_point now) {
    if (reopen_) return Reopen(now);
    // Its one warning is out: each line tries the file again until it opens.
    return retry_open_ && Open();
}

bool RecordToLocalFile::ChangeFile() { return ChangeFile(Now()); }

bool RecordToLocalFile::ChangeFile(std::chrono::system_clock::time_point now) {
    Close();

    const std::string today = FormatLocalTime(now, kDatePattern);
    const std::string old = file_path_.substr(date_pos_, today.size());
    const bool same_day = old == today;
    // Without rotation a day's file keeps its name; the next day's is only opened.
    if (rotate_size_ > 0 || same_day) {
        // Another writer of the same path may have taken the index: move on to the next free one.
        const std::string rotated_base = same_day ? file_path_.substr(0, date_pos_) + today
                                                  : file_path_.substr(0, date_pos_ + old.size());
        std::string rotated;
        int error = 0;
        for (uint64_t tries = 1;; ++tries) {
            rotated = rotated_base + "_" + std::to_string(next_index_) + extension_;
            error = RenameNoReplace(file_path_, rotated);
            if (error == 0) {
                ++next_index_;
                break;
            }
            if (error != EEXIST || tries == kRotateAttempts) break;
            ++next_index_;
        }
        // A day's live file already gone was moved by another writer of the path at its own
        // change of day.
        if (error != 0 && !(error == ENOENT && !same_day)) {
            // The live file is reopened below and records keep flowing; the next rotation retries.
            TUK_KIT_LOG(log::kWarn, 10008, module_name, "ChangeFile", kLineRenameFailed,
                        _FormatLog("Rename the record Local file failed"),
                        _FormatLog("file_path: <{1}>", rotated));
        }
        if (!same_day) {
            // The new day may already have rotated files (another process); never overwrite them.
            next_index_ = ScanNextIndex(today);
        }
    }

    file_path_.replace(date_pos_, old.size(), today);
    SetDay(now);
    retry_open_ = !Open();
    if (retry_open_) {
        TUK_KIT_LOG(log::kWarn, 10005, module_name, "ChangeFile", kLineReopenFailed,
                    _FormatLog("Cannot open the record Local file"),
                    _FormatLog("file_path: <{1}>", file_path_));
        return false;
    }
    return true;
}

}  // namespace tuk_impl
