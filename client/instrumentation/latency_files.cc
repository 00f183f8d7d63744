// Names, settings and housekeeping of the latency files: everything but the rings themselves.
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <climits>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"

namespace latency_profile {
namespace detail {

namespace fs = boost::filesystem;

// Rounds up to a power of two, with 128 as the least: 100 gives 128, 1000 gives 1024 and 1024
// stays 1024. The argument must not exceed 2^63, the largest power of two a uint64_t holds.
uint64_t RingSize(uint64_t max_file_size) {
    uint64_t size = 128;
    while (size < max_file_size) size <<= 1;
    return size;
}

std::vector<std::pair<std::string, std::string>> ParseProfileParams(const std::string& text) {
    std::vector<std::string> tokens;
    boost::split(tokens, text, boost::is_any_of("=, "), boost::token_compress_on);
    std::vector<std::pair<std::string, std::string>> pairs;
    // Tokens pair up by position, so "a=1, b=2" gives (a, 1) and (b, 2). A last token without a
    // partner is dropped, such as the empty one after a trailing comma.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) pairs.emplace_back(tokens[i], tokens[i + 1]);
    return pairs;
}

bool IsSingleDirName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

namespace {

std::string& Root() {
    // Allocated once and never freed, so the string is still usable while other static objects are
    // being destroyed.
    static std::string* root = new std::string("/dev/shm/");
    return *root;
}

// Whether a process exists; EPERM means it does, under another user.
bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Every ASCII character but letters, digits and '_' taken literally; other bytes are literals
// already.
std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Letters and digits must stay bare, since a backslash gives some of them a special
        // meaning: \d matches any digit.
        if (u < 0x80 && !std::isalnum(u) && c != '_') out += '\\';
        out += c;
    }
    return out;
}

// Reads a run of decimal digits ending just before `end`; returns its start, or npos.
size_t DigitsBefore(const std::string& name, size_t end) {
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    return start == end ? std::string::npos : start;
}

}  // namespace

const std::string& ShmRoot() { return Root(); }

void SetShmRootForTest(const std::string& root) {
    Root() = root.empty() || root.back() != '/' ? root + "/" : root;
}

std::optional<std::string> EffectiveLogin() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd entry;
        passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the call is repeated with twice the space. Growth
        // stops once the buffer has reached 1 MiB; the result is then nullopt.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
        // pw_name points into buffer, so the name is copied out before the buffer goes.
        return std::string(found->pw_name);
    }
}

// Reads the name from its end, so underscores in the leading part do no harm:
// user_my_app_1234_7.lat gives 1234. Returns 0 for a name of another shape or a pid beyond
// INT_MAX.
pid_t FilePid(const std::string& file_name) {
    static const std::string kExtension = ".lat";
    if (file_name.size() <= kExtension.size() ||
        file_name.compare(file_name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
        return 0;
    const size_t index_start = DigitsBefore(file_name, file_name.size() - kExtension.size());
    if (index_start == std::string::npos || index_start == 0 || file_name[index_start - 1] != '_')
        return 0;
    const size_t pid_end = index_start - 1;
    const size_t pid_start = DigitsBefore(file_name, pid_end);
    if (pid_start == std::string::npos || pid_start == 0 || file_name[pid_start - 1] != '_')
        return 0;
    long long pid = 0;
    for (size_t i = pid_start; i < pid_end; ++i) {
        pid = pid * 10 + (file_name[i] - '0');
        if (pid > INT_MAX) return 0;
    }
    return static_cast<pid_t>(pid);
}

bool HeldByOtherLiveProcess(const std::string& file_name) {
    const pid_t pid = FilePid(file_name);
    // The test for pid > 0 must come before ProcessAlive, as kill with pid 0 addresses the
    // caller's own process group and would succeed.
    return pid > 0 && pid != getpid() && ProcessAlive(pid);
}

std::string OwnFilesPattern(const std::string& login, const std::string& name) {
    return ".*/" + RegexEscape(login) + "_" + RegexEscape(name) + "_[0-9]+_[0-9]+\\.lat";
}

uint32_t NextFileNumber(const std::string& dir, const std::string& prefix) {
    static const std::string kExtension = ".lat";
    // Ends up one past the highest number found, so gaps are not reused: files 0 and 3 give 4. A
    // directory that cannot be opened gives 0.
    uint64_t next = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + kExtension.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
            continue;
        }
        const size_t end_of_digits = name.size() - kExtension.size();
        // Nine digits at most: with the 64 spaces after it, N stays within 32 bits.
        if (DigitsBefore(name, end_of_digits) != prefix.size() ||
            end_of_digits - prefix.size() > 9) {
            continue;
        }
        // One to nine digits are certain at this point, so stoull cannot throw.
        const uint64_t n = std::stoull(name.substr(prefix.size(), end_of_digits - prefix.size()));
        if (n + 1 > next) next = n + 1;
    }
    return static_cast<uint32_t>(next);
}

}  // namespace detail

namespace fs = boost::filesystem;

int MoveFiles(const std::string& source, const std::string& target) {
    for (fs::directory_iterator it(source), end; it != end; ++it) {
        const fs::path from = it->path();
        // Links are not followed: only files that really lie in the data directory move.
        if (!fs::is_regular_file(fs::symlink_status(from))) continue;
        const std::string name = from.filename().string();
        if (detail::HeldByOtherLiveProcess(name)) continue;
        const fs::path to = fs::path(target) / name;
        boost::system::error_code ignored;
        // The old target goes first because copy_file with copy_options::none fails on an existing
        // file. The source is removed last: a failed copy throws before that, so the source file
        // is kept.
        fs::remove(to, ignored);
        fs::copy_file(from, to, fs::copy_options::none);
        fs::remove(from, ignored);
    }
    return 0;
}

int DeleteFiles(const std::string& dir, std::string& pattern) {
    const boost::regex re(pattern, boost::regex::perl);
    // Trailing slashes are cut so that the joined path has a single separator: /dev/shm/ becomes
    // /dev/shm and a file is matched as /dev/shm/name.
    std::string prefix = dir;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (!boost::regex_match(prefix + "/" + name, re)) continue;
        // A match alone does not delete a file: one that carries the pid of another live process
        // stays.
        if (detail::HeldByOtherLiveProcess(name)) continue;
        boost::system::error_code ignored;
        fs::remove(it->path(), ignored);
    }
    return 0;
}

}  // namespace latency_profile
