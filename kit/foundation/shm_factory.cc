/*
 * Creates, attaches, measures and removes named shared-memory segments, placed either in POSIX
 * shared memory or in files of a huge-page directory. The load-time settings and the segment name
 * pick the place, so processes sharing a segment need matching settings. Creation sizes and maps a
 * file, stamps a header in its first page and hands out the address one page in; attaching maps
 * the file at its present size and accepts it only when that header agrees. A per-process table,
 * guarded by one lock, records the mappings so that they can be reused or unmapped later.
 */
#include "kit/foundation/shm_factory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kit/foundation/sys_utils.h"

namespace tuk_impl {

bool g_use_hugetlb = false;
bool g_use_mlock = false;
std::string g_huge_page_regex;

// One page in front for the header and one behind the caller's area: with 4096-byte pages a
// request of 100 bytes makes a segment of 8292.
uint64_t ShmFactory::addtion_shm_size_ = 2 * static_cast<uint64_t>(getpagesize());
pthread_mutex_t ShmFactory::lock_ = PTHREAD_MUTEX_INITIALIZER;

namespace {

bool EnvIsYes(const char* name) {
    const char* v = getenv(name);
    return v && (v[0] == 'Y' || v[0] == 'y');
}

struct Initializer {
    Initializer() {
        g_use_hugetlb = EnvIsYes("TUK_SHM_HUGETLB");
        g_use_mlock = EnvIsYes("TUK_MLOCK");
        const char* re = getenv("TUK_SHM_HUGETLB_REGEX");
        g_huge_page_regex = re ? re : "";
    }
};

// Must stay below g_huge_page_regex: objects in one source file are constructed in order of
// definition, so the string exists before this assigns to it.
Initializer g_hugetlb_mlock_init;

std::string& HugetlbPrefixOverride() {
    static std::string prefix;
    return prefix;
}

uint64_t PageSize() { return static_cast<uint64_t>(getpagesize()); }

// Closes `fd` without disturbing the errno of the call that failed before it.
void CloseKeepErrno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// Takes over `fd` and closes it on each path; the mapping outlives the descriptor. Only a creator
// sets the length, so attaching cannot resize the file.
void* MapFd(int fd, uint64_t length, bool create) {
    if (create && ftruncate(fd, static_cast<off_t>(length)) != 0) {
        CloseKeepErrno(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    CloseKeepErrno(fd);
    return p == MAP_FAILED ? nullptr : p;
}

// "prefix + name" cut at 255 characters, as Attach and Size look segments up.
std::string CutPath(const std::string& prefix, const std::string& name) {
    char path[256];
    snprintf(path, sizeof path, "%s%s", prefix.c_str(), name.c_str());
    return path;
}

std::string SegmentPrefix(bool huge) {
    return huge ? ShmHelper::HugetlbPathPrefix() : std::string(ShmHelper::shm_path_prefix);
}

}  // namespace

// Takes the factory lock by trying first, then waiting without limit.
class ShmLockGuard {
public:
    // The mutex is not recursive, so a function holding this guard must not call another that
    // takes it; helpers such as UnmapAll rely on their caller's lock.
    ShmLockGuard() {
        if (pthread_mutex_trylock(&ShmFactory::lock_) == EBUSY) {
            MutexLockUntil(&ShmFactory::lock_, -1);
        }
    }
    ~ShmLockGuard() { pthread_mutex_unlock(&ShmFactory::lock_); }
    ShmLockGuard(const ShmLockGuard&) = delete;
    ShmLockGuard& operator=(const ShmLockGuard&) = delete;
};

bool ShareMemoryHeader::ShmCheck(uint64_t length) const {
    if (total_length != length) return false;
    char expected[kTagSize] = {};
    memcpy(expected, kLayoutTag, sizeof kLayoutTag);
    return memcmp(tag, expected, kTagSize) == 0;
}

void ShareMemoryHeader::Stamp(uint64_t length) {
    memset(tag, 0, kTagSize);
    memcpy(tag, kLayoutTag, sizeof kLayoutTag);
    total_length = length;
}

// With `use_hugetlb` set the expression is never compiled, so a bad one throws only when it is
// needed. A search, not a full match: "ring" selects "my_ring_0".
bool ShmHelper::UseHugePage(const std::string& name, bool use_hugetlb, const std::string& regex) {
    if (use_hugetlb) return true;
    if (regex.empty()) return false;
    boost::regex re(regex, boost::regex::perl);
    return boost::regex_search(name, re);
}

bool ShmHelper::IsHugePageSegment(const std::string& name) {
    return UseHugePage(name, g_use_hugetlb, g_huge_page_regex);
}

std::string ShmHelper::HugetlbPathPrefix() {
    const std::string& o = HugetlbPrefixOverride();
    return o.empty() ? std::string(hugetlb_path_prefix) : o;
}

void ShmHelper::SetHugetlbPathPrefixForTest(const std::string& prefix) {
    ShmLockGuard guard;
    HugetlbPrefixOverride() = prefix;
}

void* ShmHelper::AllocHugePage(const std::string& name, uint64_t length, int flags) {
    bool create = (flags & O_EXCL) != 0;
    std::string path = HugetlbPathPrefix() + name;
    int fd = create ? open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | flags, 0660)
                    : open(path.c_str(), O_RDWR | flags, 0660);
    if (fd < 0) return nullptr;
    return MapFd(fd, length, create);
}

void* ShmHelper::AllocNormal(const std::string& name, uint64_t length, int flags) {
    bool create = (flags & O_EXCL) != 0;
    int fd = create ? shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | flags, 0600)
                    : shm_open(name.c_str(), O_RDWR | flags, 0600);
    if (fd < 0) return nullptr;
    return MapFd(fd, length, create);
}

std::map<std::string, std::vector<ShmFactory::Mapping>>& ShmFactory::share_memory_map() {
    // Never destroyed: queues made after the library's exit handler was registered are freed
    // by it, after the statics made since are gone.
    static auto* const map = new std::map<std::string, std::vector<Mapping>>;
    return *map;
}

void* ShmFactory::Create(const std::string& name, uint64_t size) {
    if (size == 0) return nullptr;
    ShmLockGuard guard;
    // A size whose total would not fit a file offset is refused rather than wrapped.
    const uint64_t max_size = static_cast<uint64_t>(std::numeric_limits<off_t>::max()) -
                              addtion_shm_size_ - ShmHelper::kHugePageSize;
    if (size > max_size) return nullptr;
    uint64_t total = size + addtion_shm_size_;
    void* base;
    const bool huge = ShmHelper::IsHugePageSegment(name);
    if (huge) {
        // Huge-page mappings are made in whole 2 MiB units: 3 MiB plus two 4096-byte pages rounds
        // up to 4 MiB.
        total = (total + ShmHelper::kHugePageSize - 1) / ShmHelper::kHugePageSize *
                ShmHelper::kHugePageSize;
        base = ShmHelper::AllocHugePage(name, total, O_EXCL);
    } else {
        base = ShmHelper::AllocNormal(name, total, O_EXCL);
    }
    if (!base) return nullptr;
    if (g_use_mlock) mlock(base, total);
    // Stamps the rounded total, not the requested size, because attaching compares this field with
    // the file's size.
    static_cast<ShareMemoryHeader*>(base)->Stamp(total);
    struct stat st = {};
    stat((SegmentPrefix(huge) + name).c_str(), &st);
    share_memory_map()[name].push_back({base, total, st.st_dev, st.st_ino});
    return static_cast<char*>(base) + PageSize();
}

namespace {

// The segment file of `name` as Attach finds it: false when missing or too small.
bool FindSegment(const std::string& name, bool* huge, struct stat* st) {
    *huge = ShmHelper::IsHugePageSegment(name);
    const std::string path = CutPath(SegmentPrefix(*huge), name);
    // The size test also guarantees that the header page exists before MapSegment reads it.
    return stat(path.c_str(), st) == 0 &&
           static_cast<uint64_t>(st->st_size) >= ShmFactory::addtion_shm_size_;
}

// Maps the whole segment file and checks its header; null (and nothing left mapped) else.
void* MapSegment(const std::string& name, bool huge, uint64_t file_size) {
    void* base = huge ? ShmHelper::AllocHugePage(name, file_size, 0)
                      : ShmHelper::AllocNormal(name, file_size, 0);
    if (!base) return nullptr;
    if (!static_cast<ShareMemoryHeader*>(base)->ShmCheck(file_size)) {
        munmap(base, file_size);
        return nullptr;
    }
    if (g_use_mlock) mlock(base, file_size);
    return base;
}

}  // namespace

// Each successful call adds a new mapping, even when this process already has one, so two calls
// give two addresses for the same memory.
void* ShmFactory::Attach(const std::string& name) {
    ShmLockGuard guard;
    bool huge;
    struct stat st;
    if (!FindSegment(name, &huge, &st)) return nullptr;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    void* base = MapSegment(name, huge, file_size);
    if (!base) return nullptr;
    share_memory_map()[name].push_back({base, file_size, st.st_dev, st.st_ino});
    return static_cast<char*>(base) + PageSize();
}

void* ShmFactory::AttachOnce(const std::string& name, bool* made) {
    *made = false;
    ShmLockGuard guard;
    bool huge;
    struct stat st;
    if (!FindSegment(name, &huge, &st)) return nullptr;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    // Indexing adds an empty entry for an unknown name; the failure path below takes it out again
    // so that a listed name has at least one mapping.
    auto& mappings = share_memory_map()[name];
    for (const Mapping& m : mappings) {
        // The name alone is not enough: a segment destroyed and made again is a different file,
        // and the old mapping would still show the old contents.
        if (m.dev == st.st_dev && m.ino == st.st_ino && m.length == file_size)
            return static_cast<char*>(m.base) + PageSize();
    }
    void* base = MapSegment(name, huge, file_size);
    if (!base) {
        if (mappings.empty()) share_memory_map().erase(name);
        return nullptr;
    }
    mappings.push_back({base, file_size, st.st_dev, st.st_ino});
    *made = true;
    return static_cast<char*>(base) + PageSize();
}

void ShmFactory::Unmap(const std::string& name, void* area) {
    ShmLockGuard guard;
    auto it = share_memory_map().find(name);
    if (it == share_memory_map().end()) return;
    auto& mappings = it->second;
    for (auto m = mappings.begin(); m != mappings.end(); ++m) {
        // `area` is the address handed out, one page past the mapping's base, so the same offset
        // is added before comparing. An unknown address changes nothing.
        if (static_cast<char*>(m->base) + PageSize() == area) {
            munmap(m->base, m->length);
            mappings.erase(m);
            break;
        }
    }
    if (mappings.empty()) share_memory_map().erase(it);
}

namespace {

// The caller must hold the factory lock. Every address handed out for `name` in this process is
// dead afterwards, including those shared through AttachOnce.
void UnmapAll(std::map<std::string, std::vector<ShmFactory::Mapping>>& map,
              const std::string& name) {
    auto it = map.find(name);
    if (it == map.end()) return;
    for (const auto& m : it->second) munmap(m.base, m.length);
    map.erase(it);
}

}  // namespace

int ShmFactory::Detach(const std::string& name) {
    ShmLockGuard guard;
    UnmapAll(share_memory_map(), name);
    return 0;
}

// The unmapping happens even if the removal then fails. Other processes keep their mappings, since
// the kernel frees a removed file only after its last use ends.
int ShmFactory::Destroy(const std::string& name) {
    ShmLockGuard guard;
    UnmapAll(share_memory_map(), name);
    if (ShmHelper::IsHugePageSegment(name)) {
        return unlink((ShmHelper::HugetlbPathPrefix() + name).c_str());
    }
    return shm_unlink(name.c_str());
}

// For huge pages this includes the rounding: a 3 MiB request reports 4 MiB less two pages, 4186112
// bytes with 4096-byte pages.
int64_t ShmFactory::Size(const std::string& name) {
    ShmLockGuard guard;
    std::string path = CutPath(SegmentPrefix(ShmHelper::IsHugePageSegment(name)), name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    if (file_size < addtion_shm_size_) return -1;
    return static_cast<int64_t>(file_size - addtion_shm_size_);
}

}  // namespace tuk_impl
