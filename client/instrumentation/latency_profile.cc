// The latency rings: load-time names, Start, the background thread "lat_profile" that keeps one
// spare space ready, attaching a thread to its space, and the save path.
#include "client/instrumentation/latency_profile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "client/instrumentation/latency_profile_detail.h"
#include "kit/foundation/threads.h"

namespace latency_profile {

namespace {

struct SpaceHeader {
    uint64_t size_mask;
    uint64_t write_offset;
    char reserved[48];
};
static_assert(sizeof(SpaceHeader) == 64, "header of 64 bytes");

struct Record {
    char tag[16];
    int64_t tv_sec;
    int64_t tv_nsec;
    uint64_t value;
    char reserved[24];
};
static_assert(sizeof(Record) == 64 && offsetof(Record, tv_sec) == 16 &&
                  offsetof(Record, tv_nsec) == 24 && offsetof(Record, value) == 32,
              "the record layout latency_report reads");

constexpr uint64_t kFillChunk = 1 << 20;

// Guards g_err_msg; the code is stored after the text so a reader of a non-zero code finds it.
std::mutex g_err_mutex;
// Set once Start has fixed sizes and names: before that an attach must not create anything.
std::atomic<bool> g_configured{false};
std::atomic<bool> g_start_called{false};
// Cuts the background thread's one-second sleep short at Stop.
std::mutex g_wake_mutex;
// Never destroyed: in a fork's child the parent's thread still counts as its waiter, and the
// destruction at the child's exit would wait for that thread for ever.
std::condition_variable& Wake() {
    static std::condition_variable* const wake = new std::condition_variable;
    return *wake;
}
std::mutex g_stop_mutex;
// Set before Start: Start's thread and the attaching threads (after g_configured) see it.
uint32_t g_first_file_number = 0;

struct LoadNames {
    std::string login;
    std::string thread_name;
};
// Never destroyed: exit handlers may still use it.
LoadNames& Names() {
    static LoadNames* names = new LoadNames;
    return *names;
}

std::string N(uint64_t v) { return std::to_string(v); }
std::string N(int64_t v) { return std::to_string(v); }
std::string N(int v) { return std::to_string(v); }

void SetError(int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_err_mutex);
    g_err_msg = text;
    g_err_code.store(code, std::memory_order_release);
}

int Fail(int code, const std::string& text) {
    SetError(code, text);
    return code;
}

// Creates space number g_nr_memory_spaces. The caller holds g_shm_mutex.
int CreateSpace() {
    const uint32_t n = g_nr_memory_spaces.load(std::memory_order_relaxed);
    if (n >= kMaxMemorySpaces) return Fail(1, "g_nr_memory_spaces too large:" + N(uint64_t{n}));
    const std::string& root = detail::ShmRoot();
    // The report's clear command may have removed the directory meanwhile.
    ::mkdir((root + g_shm_dir_name).c_str(), 0700);

    const std::string name =
        g_shm_dir_name + g_shm_file_name + N(uint64_t{g_first_file_number} + n) + ".lat";
    // Not shm_open: it refuses a name with a directory in it.
    const int fd = ::open((root + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(1, "shm_open (" + name + ") failed, errno is " + N(errno));
    const uint64_t size = g_max_file_size;
    auto fail_closed = [fd](int code, const std::string& text) {
        ::close(fd);
        return Fail(code, text);
    };
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return fail_closed(
            1, "truncate file (" + name + ") to size " + N(size) + " failed, errno is " + N(errno));
    }
    // Real blocks now, so that recording never waits on the file system.
    const size_t chunk = static_cast<size_t>(std::min(kFillChunk, size));
    const std::vector<char> zeros(chunk, '\0');
    int fill_errno = 0;
    for (uint64_t done = 0; done < size;) {
        const ssize_t n_written =
            ::write(fd, zeros.data(), static_cast<size_t>(std::min<uint64_t>(chunk, size - done)));
        if (n_written < 0 && errno == EINTR) continue;
        if (n_written <= 0) {
            fill_errno = n_written < 0 ? errno : 0;
            break;
        }
        done += static_cast<uint64_t>(n_written);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return fail_closed(1, "fstat (" + name + ") failed, errno is " + N(errno));
    }
    if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size) ||
        static_cast<uint64_t>(st.st_size) < size) {
        return fail_closed(2, "reserve size for (" + name + ") failed" + ", st.st_size is " +
                                  N(int64_t{st.st_size}) + ", st.st_blocks is " +
                                  N(int64_t{st.st_blocks}) + ", g_max_file_size is " + N(size) +
                                  ", errno is " + N(fill_errno));
    }
    // The blocks written above are zero already: populating maps them so that no point meets
    // a page fault, without writing them all once more.
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        return fail_closed(
            1, "mmap (" + name + ") failed, file_size is  " + N(size) + ", errno is " + N(errno));
    }
    auto* header = static_cast<SpaceHeader*>(map);
    header->size_mask = g_size_mask;
    header->write_offset = 0;
    // The descriptor stays open with the mapping.
    g_memory_spaces[n] = static_cast<char*>(map);
    g_nr_memory_spaces.store(n + 1, std::memory_order_release);
    return 0;
}

// Said by the first thread that finds every space taken. Later ones only drop their points:
// with a thread per signal that is every order, so no lock, no allocation.
std::atomic<bool> g_limit_reported{false};

void ReportLimit() {
    if (g_limit_reported.load(std::memory_order_relaxed) || g_limit_reported.exchange(true)) return;
    SetError(1, "g_nr_memory_spaces too large:" + N(uint64_t{kMaxMemorySpaces}));
}

}  // namespace

namespace detail {

bool GiveBackSpaceIndex(uint32_t idx) {
    uint32_t next = idx + 1;
    return g_nr_memory_spaces_used.compare_exchange_strong(next, idx, std::memory_order_relaxed);
}

}  // namespace detail

namespace {

// Claims the next index for this thread and waits for, or makes, its space.
bool Attach() {
    if (!g_configured.load(std::memory_order_acquire)) {
        SetError(1, "latency profile not started");
        return false;
    }
    const uint32_t idx = g_nr_memory_spaces_used.fetch_add(1, std::memory_order_relaxed);
    if (idx >= kMaxMemorySpaces) {
        g_nr_memory_spaces_used.fetch_sub(1, std::memory_order_relaxed);
        ReportLimit();
        return false;
    }
    for (;;) {
        if (g_nr_memory_spaces.load(std::memory_order_acquire) > idx) {
            g_shm_space = g_memory_spaces[idx];
            return true;
        }
        pthread_mutex_lock(&g_shm_mutex);
        int rc = 0;
        if (g_nr_memory_spaces.load(std::memory_order_relaxed) <= idx) rc = CreateSpace();
        pthread_mutex_unlock(&g_shm_mutex);
        if (rc != 0) {
            detail::GiveBackSpaceIndex(idx);
            return false;
        }
    }
}

// This thread's space, attaching on the first point; null when the thread records nothing.
inline char* ThreadSpace() {
    char* space = g_shm_space;
    if (__builtin_expect(space != nullptr, 1)) return space;
    if (g_init_failed) return nullptr;
    if (!Attach()) {
        g_init_failed = true;
        return nullptr;
    }
    return g_shm_space;
}

// The slot to write next; `header` receives the space's header for Advance.
inline Record* NextSlot(char* space, SpaceHeader** header) {
    *header = reinterpret_cast<SpaceHeader*>(space);
    return reinterpret_cast<Record*>(space + sizeof(SpaceHeader) + (*header)->write_offset);
}

inline void Advance(SpaceHeader* header) {
    header->write_offset = (header->write_offset + sizeof(Record)) & header->size_mask;
}

inline void PutTagValue(Record* slot, const char* tag, unsigned long value) {
    std::memcpy(slot->tag, tag, sizeof(slot->tag));
    slot->value = value;
}

void BackgroundThread() {
    pthread_setname_np(pthread_self(), "lat_profile");
    pthread_mutex_lock(&g_shm_mutex);
    while (g_nr_memory_spaces.load(std::memory_order_relaxed) < g_initial_files) {
        if (CreateSpace() != 0) {
            pthread_mutex_unlock(&g_shm_mutex);
            return;
        }
    }
    pthread_mutex_unlock(&g_shm_mutex);
    g_init_done.store(true, std::memory_order_release);

    // None once all 64 exist: trying again would only say so every second.
    auto no_spare = [] {
        const uint32_t made = g_nr_memory_spaces.load(std::memory_order_acquire);
        return made < kMaxMemorySpaces &&
               g_nr_memory_spaces_used.load(std::memory_order_relaxed) + 1 > made;
    };
    while (g_is_running.load(std::memory_order_acquire)) {
        if (no_spare()) {
            pthread_mutex_lock(&g_shm_mutex);
            if (no_spare()) CreateSpace();
            pthread_mutex_unlock(&g_shm_mutex);
        }
        std::unique_lock<std::mutex> lock(g_wake_mutex);
        Wake().wait_for(lock, std::chrono::seconds(1),
                        [] { return !g_is_running.load(std::memory_order_acquire); });
    }
}

// A directory another user could steer (theirs, a link, writable by others) is not used.
bool PrivateDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

char* g_memory_spaces[kMaxMemorySpaces] = {};
std::atomic<uint32_t> g_nr_memory_spaces{0};
std::atomic<uint32_t> g_nr_memory_spaces_used{0};
uint32_t g_initial_files = 6;
uint64_t g_max_file_size = 0;
uint64_t g_size_mask = 0;
std::string g_shm_dir_name;
std::string g_shm_file_name;
pthread_mutex_t g_shm_mutex = PTHREAD_MUTEX_INITIALIZER;
std::thread* g_init_thread = nullptr;
// A fork's child has g_init_thread's copy, not the thread.
tuk_impl::ThreadHome g_home;
std::atomic<bool> g_is_running{true};
std::atomic<int> g_err_code{0};
std::string g_err_msg;
std::atomic<bool> g_init_done{false};
ClockGettimeFunc g_clock_gettime_func = &::clock_gettime;
thread_local char* g_shm_space __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local bool g_init_failed __attribute__((tls_model("initial-exec"))) = false;

DoInitImpl::DoInitImpl() {
    // The vDSO entry spares the libc wrapper on every point.
    if (void* vdso = ::dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        if (void* entry = ::dlsym(vdso, "__vdso_clock_gettime")) {
            g_clock_gettime_func = reinterpret_cast<ClockGettimeFunc>(entry);
        }
    }
    const std::optional<std::string> login = detail::EffectiveLogin();
    if (!login) return;  // no names: Start refuses and nothing is recorded
    char comm[17] = {};
    ::prctl(PR_GET_NAME, comm);
    std::string thread_name(comm);
    std::replace(thread_name.begin(), thread_name.end(), '/', '_');
    Names().login = *login;
    Names().thread_name = thread_name;
    g_shm_file_name = *login + "_" + thread_name + "_" + std::to_string(::getpid()) + "_";
    g_shm_dir_name = *login;
}

DoInitImpl g_do_init;

namespace detail {
const std::string& LoadThreadName() { return Names().thread_name; }

std::string FilePrefix() {
    return Names().login + "_" + Names().thread_name + "_" + std::to_string(::getpid()) + "_";
}

void SetFirstFileNumber(uint32_t first) {
    // The spaces made so far keep their names, and the next ones follow them.
    if (!g_start_called.load()) g_first_file_number = first;
}
}  // namespace detail

int Start(const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> s(settings);
    if (const char* env = std::getenv("WUX_LAT_PROFILE_PARAMS")) {
        for (auto& kv : detail::ParseProfileParams(env)) s[kv.first] = kv.second;
    }
    // A failure left by a point saved before Start is not this Start's.
    SetError(0, "");
    if (g_start_called.load()) return Fail(1, "already started");

    // Everything is read before anything changes, so a refused Start leaves the profile as
    // it was.
    uint64_t max_file_size = detail::kDefaultMaxFileSize;
    auto it = s.find("MaxFileSize");
    if (it != s.end()) {
        max_file_size = boost::lexical_cast<uint64_t>(it->second);
        if (max_file_size > detail::kMaxFileSizeLimit) {
            return Fail(1, "MaxFileSize too large:" + it->second);
        }
    }
    const uint64_t ring = detail::RingSize(max_file_size);

    std::string dir_suffix = "_latency_data/";
    it = s.find("LatencyDataDir");
    if (it != s.end()) {
        const std::string dir = boost::trim_copy_if(it->second, boost::is_any_of(" \t\n"));
        if (dir.empty()) return 1;
        if (!detail::IsSingleDirName(dir)) return Fail(1, "LatencyDataDir is not a name:" + dir);
        dir_suffix = "_" + dir + "/";
    }

    uint32_t initial_files = g_initial_files;
    it = s.find("InitialNumberFiles");
    if (it != s.end()) initial_files = boost::lexical_cast<uint32_t>(it->second);

    SaveFunc save = &SaveTimePointTs;
    GetTsFunc get_ts = &GetTimePointTs;
    it = s.find("TimestampFunctionType");
    if (it != s.end() && it->second == "tsc") {
        save = &SaveTimePointTsc;
        get_ts = &GetTimePointTsc;
    } else if (it != s.end() && it->second == "sync_tsc") {
        save = &SaveTimePointSyncTsc;
        get_ts = &GetTimePointSyncTsc;
    }

    if (g_shm_dir_name.empty()) return 1;  // no password entry: no names
    if (g_start_called.exchange(true)) return Fail(1, "already started");
    // The process id of now, not of load: a process forked after loading the library would
    // take its parent's file names, clash with its siblings and leave its files behind.
    g_shm_file_name = detail::FilePrefix();

    g_max_file_size = ring + sizeof(SpaceHeader);
    g_size_mask = ring - 1;
    g_shm_dir_name += dir_suffix;
    g_initial_files = initial_files;
    if (pthread_mutex_init(&g_shm_mutex, nullptr) != 0) return 1;

    const std::string& root = detail::ShmRoot();
    const std::string dir = root + g_shm_dir_name.substr(0, g_shm_dir_name.size() - 1);
    boost::system::error_code ignored;
    boost::filesystem::create_directories(root, ignored);
    ::mkdir(dir.c_str(), 0700);
    if (!PrivateDirectory(dir)) {
        return Fail(1, "latency data directory (" + dir +
                           ") is not a directory of this user closed to others");
    }

    it = s.find("DataBackupDir");
    if (it != s.end()) {
        MoveFiles(dir, it->second);
    } else {
        std::string pattern = detail::OwnFilesPattern(Names().login, Names().thread_name);
        DeleteFiles(dir, pattern);
    }

    g_configured.store(true, std::memory_order_release);
    g_get_ts_func = get_ts;
    g_save_func = save;
    // Joins the thread before the names it reads are destroyed at exit.
    std::atexit([] { Stop(); });
    g_init_thread = new std::thread(&BackgroundThread);
    g_home.Mark();
    for (;;) {
        if (g_init_done.load(std::memory_order_acquire)) return 0;
        if (const int code = g_err_code.load(std::memory_order_acquire)) return code;
        ::usleep(10000);
    }
}

void Stop() {
    if (!g_home.Here()) return;
    std::lock_guard<std::mutex> stop_lock(g_stop_mutex);
    {
        std::lock_guard<std::mutex> lock(g_wake_mutex);
        g_is_running.store(false, std::memory_order_release);
    }
    Wake().notify_all();
    std::thread* thread = g_init_thread;
    if (thread != nullptr && thread->joinable() && thread->get_id() != std::this_thread::get_id()) {
        thread->join();
    }
}

void SaveTimePointTs(const char* tag, unsigned long value) {
    char* space = ThreadSpace();
    if (space == nullptr) return;
    SpaceHeader* header;
    Record* slot = NextSlot(space, &header);
    timespec ts;
    g_clock_gettime_func(CLOCK_REALTIME, &ts);
    slot->tv_sec = ts.tv_sec;
    slot->tv_nsec = ts.tv_nsec;
    PutTagValue(slot, tag, value);
    Advance(header);
}

void SaveTimePointTsc(const char* tag, unsigned long value) {
    char* space = ThreadSpace();
    if (space == nullptr) return;
    SpaceHeader* header;
    Record* slot = NextSlot(space, &header);
    slot->tv_sec = static_cast<int64_t>(__rdtsc());
    PutTagValue(slot, tag, value);
    Advance(header);
}

void SaveTimePointSyncTsc(const char* tag, unsigned long value) {
    char* space = ThreadSpace();
    if (space == nullptr) return;
    SpaceHeader* header;
    Record* slot = NextSlot(space, &header);
    unsigned int aux;
    slot->tv_sec = static_cast<int64_t>(__rdtscp(&aux));
    PutTagValue(slot, tag, value);
    Advance(header);
}

void SaveTimePointWithTs(const char* tag, const timespec& ts, unsigned long value) {
    char* space = ThreadSpace();
    if (space == nullptr) return;
    SpaceHeader* header;
    Record* slot = NextSlot(space, &header);
    slot->tv_sec = ts.tv_sec;
    slot->tv_nsec = ts.tv_nsec;
    PutTagValue(slot, tag, value);
    Advance(header);
}

void GetTimePointTs(timespec& ts) { g_clock_gettime_func(CLOCK_REALTIME, &ts); }

void GetTimePointTsc(timespec& ts) {
    ts.tv_sec = static_cast<time_t>(__rdtsc());
    ts.tv_nsec = 0;
}

void GetTimePointSyncTsc(timespec& ts) {
    unsigned int aux;
    ts.tv_sec = static_cast<time_t>(__rdtscp(&aux));
    ts.tv_nsec = 0;
}

int GetErrorCode() { return g_err_code.load(std::memory_order_acquire); }

std::string GetErrMsg() {
    std::lock_guard<std::mutex> lock(g_err_mutex);
    return g_err_msg;
}

}  // namespace latency_profile
