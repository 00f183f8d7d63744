/*
 * Builds the byte buffers that the journal tests record or serialize, and reads the resulting
 * journal files back. A message usually starts in Head, may be shortened by Cut, and is wrapped by
 * Record before Serialize prints it. On the reading side, JournalLines gathers the lines of what
 * FilesIn finds, WaitForJournalLines polls that count, and LineText checks a single line. Files
 * are read afresh on each call.
 */
#include "tests/client/instrumentation/journal_test_util.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>

#include "client/instrumentation/journal_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace journal {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Head(uint32_t msg_type, uint16_t msg_version, size_t size) {
    Bytes b(size, 0);
    const unsigned char head[6] = {
        static_cast<unsigned char>(msg_type >> 24),   static_cast<unsigned char>(msg_type >> 16),
        static_cast<unsigned char>(msg_type >> 8),    static_cast<unsigned char>(msg_type),
        static_cast<unsigned char>(msg_version >> 8), static_cast<unsigned char>(msg_version)};
    // A size below six cuts the head itself: type 3100002 in three bytes keeps 00 2F 4D, which
    // reads as 3099904 once the lacking byte counts as 0.
    if (size > 0) std::memcpy(b.data(), head, std::min(size, sizeof head));
    return b;
}

Bytes Record(uint8_t kind, uint8_t tag, const Bytes& message) {
    Bytes r{static_cast<char>(kind), static_cast<char>(tag)};
    r.insert(r.end(), message.begin(), message.end());
    return r;
}

std::string Serialize(const Bytes& record) {
    // A vector of n bytes holds exactly n on the heap; none at all for an empty record.
    std::unique_ptr<char[]> copy(record.empty() ? nullptr : new char[record.size()]);
    // An empty record leaves copy null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (!record.empty()) std::memcpy(copy.get(), record.data(), record.size());
    return zor::zovuv_ori::SerializeRecordMsg(copy.get(), static_cast<uint32_t>(record.size()));
}

Bytes Cut(const Bytes& message, size_t n) {
    // An n past the end returns the whole message.
    return Bytes(message.begin(), message.begin() + std::min(n, message.size()));
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> out;
    // Directory order is unspecified and subdirectories are not entered.
    for (const auto& entry : boost::filesystem::directory_iterator(dir)) {
        if (boost::filesystem::is_regular_file(entry.status()))
            out.push_back(entry.path().string());
    }
    return out;
}

std::vector<std::string> JournalLines(const std::string& dir) {
    std::vector<std::string> lines;
    for (const std::string& file : FilesIn(dir)) {
        std::istringstream in(ReadFile(file));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

void WaitForJournalLines(const std::string& dir, size_t n) {
    // Running out of time is not reported, so callers must check the line count themselves
    // afterwards.
    const auto limit = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(60));
    while (JournalLines(dir).size() < n && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool LineText(const std::string& line, std::string* text) {
    // Only the fixed-width stamp goes through std::regex, which recurses per character.
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} msg : )");
    // 26 characters of date and time plus the 7 of " msg : ". A shorter line fails before substr,
    // and *text is left untouched on failure.
    constexpr size_t kStamp = 33;
    if (line.size() < kStamp || !std::regex_match(line.substr(0, kStamp), stamp)) return false;
    *text = line.substr(kStamp);
    return true;
}

}  // namespace journal
}  // namespace zor_test
