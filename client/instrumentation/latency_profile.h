#pragma once

// The latency profile: named time points of requests, written by each thread into its own ring
// file under /dev/shm, read afterwards by the latency_report program.
//
// File layout (little-endian, a plain memory image): a 64-byte header {size_mask = C - 1,
// write_offset counted from byte 64, 48 zero bytes}, then C / 64 records of 64 bytes
// {tag[16], tv_sec, tv_nsec, value, 24 zero bytes}. A slot never written is all zero. The ring
// wraps and overwrites its oldest records; files never grow or rotate.
//
// Path: /dev/shm/<login>_latency_data/<login>_<comm>_<pid>_<N>.lat, with the login of the
// effective user, the name of the thread that loaded the library and N the space index (0-63)
// counted on from the number the latency service sets (detail::SetFirstFileNumber).

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "client/instrumentation/time_point_saver.h"
#include "kit/foundation/export.h"

namespace latency_profile {

using ClockGettimeFunc = int (*)(clockid_t clock, timespec* ts);

// Spaces of a process at most; they last as long as it. A thread that comes after all are
// taken records nothing.
constexpr uint32_t kMaxMemorySpaces = 64;

// Mapped spaces by index; an entry is published by the release-increment of g_nr_memory_spaces
// that follows its store, so readers load the count with acquire first.
ZOR_API extern char* g_memory_spaces[kMaxMemorySpaces];
ZOR_API extern std::atomic<uint32_t> g_nr_memory_spaces;
// Indices claimed by threads.
ZOR_API extern std::atomic<uint32_t> g_nr_memory_spaces_used;
ZOR_API extern uint32_t g_initial_files;
// File size C + 64 and ring mask C - 1; both 0 until Start.
ZOR_API extern uint64_t g_max_file_size;
ZOR_API extern uint64_t g_size_mask;
// "<login>_latency_data/" once started; the login alone at load.
ZOR_API extern std::string g_shm_dir_name;
// "<login>_<comm>_<pid>_"
ZOR_API extern std::string g_shm_file_name;
// Serialises space creation.
ZOR_API extern pthread_mutex_t g_shm_mutex;
// The background thread "lat_profile"; never deleted, so process exit cannot trip on it.
ZOR_API extern std::thread* g_init_thread;
ZOR_API extern std::atomic<bool> g_is_running;
// Code (0 none, 1, 2) and text of the last failure.
ZOR_API extern std::atomic<int> g_err_code;
ZOR_API extern std::string g_err_msg;
ZOR_API extern std::atomic<bool> g_init_done;
ZOR_API extern ClockGettimeFunc g_clock_gettime_func;
// This thread's space, and whether it failed to get one (then it records nothing, for good).
// Initial-exec: the save path must not go through __tls_get_addr.
ZOR_API extern thread_local char* g_shm_space __attribute__((tls_model("initial-exec")));
ZOR_API extern thread_local bool g_init_failed __attribute__((tls_model("initial-exec")));

// Reads the settings "MaxFileSize", "LatencyDataDir", "InitialNumberFiles",
// "TimestampFunctionType" and "DataBackupDir" (overridden by WUX_LAT_PROFILE_PARAMS), clears old
// files of this program from the data directory and creates the initial spaces on the
// background thread. Returns 0, or 1 or 2 with GetErrMsg saying why. A bad number throws
// boost::bad_lexical_cast, a failed clean-up boost::filesystem::filesystem_error. Once per
// process: a second call returns 1 ("already started").
ZOR_API int Start(const std::map<std::string, std::string>& settings);
// Ends the background thread. Spaces stay mapped; threads may keep saving points.
ZOR_API void Stop();

ZOR_API void SaveTimePointTs(const char* tag, unsigned long value);
ZOR_API void SaveTimePointTsc(const char* tag, unsigned long value);
ZOR_API void SaveTimePointSyncTsc(const char* tag, unsigned long value);
ZOR_API void SaveTimePointWithTs(const char* tag, const timespec& ts, unsigned long value);
ZOR_API void GetTimePointTs(timespec& ts);
ZOR_API void GetTimePointTsc(timespec& ts);
ZOR_API void GetTimePointSyncTsc(timespec& ts);

ZOR_API int GetErrorCode();
ZOR_API std::string GetErrMsg();

// Moves the regular files of `source` into the existing directory `target`, replacing files of
// the same name; files of other live processes stay. Throws filesystem_error when `source`
// cannot be listed or a copy fails. Returns 0.
ZOR_API int MoveFiles(const std::string& source, const std::string& target);
// Removes the entries of `dir` whose path (dir/name) matches `pattern` (Perl syntax, whole
// match), except files of other live processes. Throws filesystem_error when `dir` cannot be
// listed. Returns 0.
ZOR_API int DeleteFiles(const std::string& dir, std::string& pattern);

// Load-time defaults: the savers, the vDSO clock, and the file names from the effective user,
// the loading thread's name and the process id.
class ZOR_API DoInitImpl {
public:
    DoInitImpl();
};
ZOR_API extern DoInitImpl g_do_init;

}  // namespace latency_profile
