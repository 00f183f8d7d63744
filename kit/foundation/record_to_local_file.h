#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace tuk_impl {

// Where the recorder's writer thread sends each record's text.
class IRecorder {
public:
    virtual bool Record(const std::string& text) = 0;
    // A line that may be held until Flush, which writes the lines held in as few writes as it
    // can and returns how many of them were lost. False when this line is lost at once.
    virtual bool Append(const std::string& text) { return Record(text); }
    virtual uint64_t Flush() { return 0; }
    virtual bool Init() = 0;
    virtual ~IRecorder() = default;
};

// Moves `from` to `to` unless `to` exists: 0, or the errno (EEXIST when `to` is taken). File
// systems without RENAME_NOREPLACE get LinkNoReplace, a hard link and an unlink.
int RenameNoReplace(const std::string& from, const std::string& to);
int LinkNoReplace(const std::string& from, const std::string& to);

// Writes "<local time to the microsecond> msg : <text>" lines to a dated file
// (x.log -> x_2024-03-05.log). The first line of another local day goes to that day's file, as
// do the later ones: a line lands in the file of the date its time stamp shows. With
// IO_LOG_ROTATE_SIZE set, a file that grew past that many bytes is moved to the next free index
// of its date (x_2024-03-05_0.log, _1, ...) and a new file of today's date is started; a change
// of day moves the live file so too, under its own date. An existing file is never replaced. A
// new file that cannot be opened loses its lines as an unopened one does, and the next line
// tries it again. A line that cannot be written (a full device) is reported as lost, with one
// warning per run of failures; the file is then closed and opened again, or rotated when due,
// by the next record. Records lost while no file is open, and those lost to a failed rotation,
// are told of at most once a second, each with its own code and count (the first at once, the
// rest when the sink goes), never once per record. Each line is built in a buffer the sink
// keeps, with the local time worked out once a second and its day checked against the next
// local midnight: no allocation per record once the buffer has grown. Used from one thread at a
// time; several sinks of one path (one per recorder) may append to the same file, because each
// line goes out whole in one write on an append-mode descriptor; a line a full disk cut off is
// ended by whichever of the process's sinks writes that file next.
class RecordToLocalFile : public IRecorder {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static const char* const module_name;

    // `clock` stands in for the system clock (tests move it across midnight).
    explicit RecordToLocalFile(const std::string& file_path, Clock clock = nullptr);
    ~RecordToLocalFile() override;

    bool Init() override;
    bool Record(const std::string& text) override;
    // Lines held are written whole, several in one write; rotation falls between the same
    // lines as with Record.
    bool Append(const std::string& text) override;
    uint64_t Flush() override;
    bool ChangeFile();

    // "%Y-%m-%d %H:%M:%S." and six digits of microseconds, local time.
    std::string GetLocalTime() const;
    // Local time formatted with the strftime `pattern`, at most 23 characters.
    std::string GetFormatLocalTime(const char* pattern) const;

    const std::string& file_path() const { return file_path_; }
    int64_t rotate_size() const { return rotate_size_; }
    uint64_t next_index() const { return next_index_; }

    // The rotated files of `date_text` ("_%Y-%m-%d") in the file's directory: one more than the
    // highest index found, or 0.
    uint64_t ScanNextIndex(const std::string& date_text) const;

private:
    std::chrono::system_clock::time_point Now() const;
    // Opens the live file again after a failed write, rotating first when it is due.
    bool Reopen(std::chrono::system_clock::time_point now);
    // Reopen, or Open for a new file that could not be opened: false when still closed.
    bool Retry(std::chrono::system_clock::time_point now);
    // ChangeFile with the date of `now`, the time of the line that moves the file.
    bool ChangeFile(std::chrono::system_clock::time_point now);
    // Sets the local day of `now` as the file's, which its lines' times are checked against.
    void SetDay(std::chrono::system_clock::time_point now);
    // A line of `now` belongs to another day's file.
    bool OtherDay(std::chrono::system_clock::time_point now) const {
        return now < day_start_ || now >= day_end_;
    }

    // Opens file_path_ for appending; false when it cannot be opened.
    bool Open();
    void Close();
    // A write the disk refused: the file closed to be opened again, and one warning a run.
    void WriteFailed();
    // Why records are lost, each told with its own code and text.
    enum LossKind { kNotOpened, kRotateFailed, kLossKinds };
    // Counts one record lost; when a second has passed since the last warning (at once for the
    // first), a warning goes out for each kind with its count since then.
    void Lost(LossKind kind);
    void TellLost();
    // "%Y-%m-%d %H:%M:%S." and the six digits of microseconds of `now`, written at `out`: the
    // length.
    size_t WriteLocalTime(char* out, std::chrono::system_clock::time_point now);
    // Room for `length` more bytes behind the lines held.
    char* LineBuffer(size_t length);
    // Builds the line of `text` at `now` behind the lines held: its length.
    size_t BuildLine(char* out, const std::string& text, std::chrono::system_clock::time_point now);
    // Writes the lines held: how many were lost.
    uint64_t WritePending();
    // Ends the line a failed write of any sink of the process left cut in this file, so that
    // the next line starts a line of its own: false when the line break cannot be written.
    bool EndTornLine();
    // After a failed write that cut a line: where the file ends now, for every sink.
    void NoteTornLine();

    std::string file_path_;
    int fd_ = -1;
    bool line_end_ = true;
    int64_t rotate_size_ = 0;
    uint64_t next_index_ = 0;
    uint64_t date_pos_ = 0;
    std::string extension_;
    bool reopen_ = false;   // the file was closed by a failed write
    bool retry_open_ = false;  // a new file could not be opened: each line tries it again
    bool failing_ = false;  // the last write failed: the run's warning is out
    // The cuts of the process's sinks this descriptor has looked at (their generation): a
    // file a failed write left ending in a cut line gets a line break before its next line,
    // from whichever sink writes it next, while it still ends there.
    uint64_t cuts_seen_ = 0;
    uint64_t lost_[kLossKinds] = {};  // records lost, not yet told of, by kind
    bool lost_told_ = false;
    std::chrono::system_clock::time_point lost_told_at_{};
    std::unique_ptr<char[]> line_;  // the lines being written, grown only for longer ones
    size_t line_capacity_ = 0;
    size_t pending_size_ = 0;     // bytes of the lines held by Append
    uint64_t pending_lines_ = 0;
    uint64_t flush_lost_ = 0;     // lines held that were lost before the next Flush
    int64_t offset_ = 0;          // the descriptor's offset after its last write
    std::time_t stamp_second_ = -1;    // the second stamp_ holds
    char stamp_[32] = {};         // "%Y-%m-%d %H:%M:%S." of that second, local time
    size_t stamp_length_ = 0;
    // The local day of the file's date, [start, end); endless until Init dates the file.
    std::chrono::system_clock::time_point day_start_ = std::chrono::system_clock::time_point::min();
    std::chrono::system_clock::time_point day_end_ = std::chrono::system_clock::time_point::max();

    std::string directory_;  // of the configured path; "." when it has none
    std::string stem_;       // file name without extension
    Clock clock_;
};

}  // namespace tuk_impl
