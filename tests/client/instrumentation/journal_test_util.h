#pragma once

// Helpers of the journal tests: records as the Recorder lays them out, messages in buffers of
// their exact size (so a read past the end trips the address sanitizer), and the journal
// file's lines.

#include <cstdint>
#include <string>
#include <vector>

namespace zor_test {
namespace journal {

using Bytes = std::vector<char>;

Bytes ToBytes(const std::string& s);
// A frame head: msg_type and msg_version big-endian, zeros up to `size` bytes.
Bytes Head(uint32_t msg_type, uint16_t msg_version, size_t size = 16);
// [kind][tag][message]
Bytes Record(uint8_t kind, uint8_t tag, const Bytes& message);
// SerializeRecordMsg over a heap copy of exactly the record's bytes.
std::string Serialize(const Bytes& record);
// The first `n` bytes of `message`, alone on the heap.
Bytes Cut(const Bytes& message, size_t n);

// Every regular file of `dir`.
std::vector<std::string> FilesIn(const std::string& dir);
// The lines of the journal files of `dir` (one file expected: see FilesIn).
std::vector<std::string> JournalLines(const std::string& dir);
// Waits (up to a minute, scaled) until the journal files of `dir` hold `n` lines: a Recorder
// destroyed drops what its rings still hold.
void WaitForJournalLines(const std::string& dir, size_t n);
// The text after "msg : " of a line of the exact journal shape
// "YYYY-MM-DD HH:MM:SS.uuuuuu msg : <text>"; false when the line has another shape.
bool LineText(const std::string& line, std::string* text);

}  // namespace journal
}  // namespace zor_test
