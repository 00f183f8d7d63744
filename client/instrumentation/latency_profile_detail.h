#pragma once

// Internal pieces of the latency profile, shared with the latency service and the tests.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace latency_profile {
namespace detail {

constexpr uint64_t kDefaultMaxFileSize = 268435456;
// Above this the ring (C + 64 bytes as an off_t) no longer fits; "-1" reads as 2^64 - 1.
constexpr uint64_t kMaxFileSizeLimit = uint64_t{1} << 62;

// Ring bytes C for a MaxFileSize: the smallest power of two >= the size and >= 128.
// `max_file_size` must not exceed kMaxFileSizeLimit.
uint64_t RingSize(uint64_t max_file_size);

// WUX_LAT_PROFILE_PARAMS: tokens cut at runs of '=', ',' and blank (a leading or trailing
// separator gives an empty token), taken in (key, value) pairs; a last odd token is dropped.
std::vector<std::pair<std::string, std::string>> ParseProfileParams(const std::string& text);

// LatencyDataDir must name one directory inside the shared-memory root.
bool IsSingleDirName(const std::string& name);

// The file-system root of the data directories, with a trailing '/': "/dev/shm/" unless a test
// points it at a temporary directory (before Start). Never destroyed, so exit handlers can
// still read it.
const std::string& ShmRoot();
void SetShmRootForTest(const std::string& root);

// Login name of the effective user, or nothing without a password entry.
std::optional<std::string> EffectiveLogin();

// The process id in a latency file name "..._<pid>_<N>.lat", or 0 when the name has another
// form.
pid_t FilePid(const std::string& file_name);
// True for a file of a process other than this one that is still running: clean-up and
// backup must leave it alone.
bool HeldByOtherLiveProcess(const std::string& file_name);

// Perl-syntax pattern matching the whole path of this program's files of any earlier run:
// ".../<login>_<name>_<pid>_<N>.lat", with login and name taken literally.
std::string OwnFilesPattern(const std::string& login, const std::string& name);

// Gives back the space index `idx` that a thread claimed and could not make a space for, when
// no later thread has claimed one since; else the index stays spent, as the later claim may
// already own the next space. True when given back.
bool GiveBackSpaceIndex(uint32_t idx);

// The thread name recorded at load ('/' replaced by '_'), used for the file names and the
// clean-up pattern alike.
const std::string& LoadThreadName();

// "<login>_<name>_<pid>_" with the process id of now: the prefix of the files a Start makes now.
std::string FilePrefix();
// One past the highest N of a file "<prefix><N>.lat" in `dir`; 0 when there is none, or `dir`
// cannot be listed.
uint32_t NextFileNumber(const std::string& dir, const std::string& prefix);
// The N of the first space Start makes; the others follow it (0 unless set; ignored once Start
// was called). A library loaded again in the process, or a process that had this id before,
// left files of the same names behind, which the backup does not overwrite.
void SetFirstFileNumber(uint32_t first);

}  // namespace detail
}  // namespace latency_profile
