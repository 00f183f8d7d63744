#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tuk_impl {

// Settings read from the environment once, when the library is loaded.
extern bool g_use_hugetlb;             // TUK_SHM_HUGETLB starts with Y/y
extern bool g_use_mlock;               // TUK_MLOCK starts with Y/y
extern std::string g_huge_page_regex;  // TUK_SHM_HUGETLB_REGEX, empty when unset

// The first bytes of every kit segment: a fixed layout tag, then the total mapped length.
struct ShareMemoryHeader {
    static constexpr char kLayoutTag[] = "TUK_SHM_LAYOUT_0.1";
    static constexpr size_t kTagSize = 256;

    char tag[kTagSize];
    uint64_t total_length;

    // True when the stored length equals `length` and all 256 tag bytes match.
    bool ShmCheck(uint64_t length) const;
    void Stamp(uint64_t length);
};
static_assert(offsetof(ShareMemoryHeader, total_length) == 256, "segment length at 256");
static_assert(sizeof(ShareMemoryHeader) == 264, "segment header is 264 bytes");

struct ShmHelper {
    static constexpr char hugetlb_path_prefix[] = "/mnt/hugepages/";
    static constexpr size_t hugetlb_path_prefix_len = 15;
    static constexpr char shm_path_prefix[] = "/dev/shm/";
    static constexpr size_t shm_path_prefix_len = 9;
    static constexpr uint64_t kHugePageSize = 2ull << 20;

    // Placement rule: huge pages when `use_hugetlb`, or when `regex` is non-empty and found
    // anywhere in `name` (Perl syntax). Throws boost::regex_error for a bad expression.
    static bool UseHugePage(const std::string& name, bool use_hugetlb, const std::string& regex);
    // The rule applied with the load-time settings.
    static bool IsHugePageSegment(const std::string& name);

    // Directory of huge-page segments, "/mnt/hugepages/" unless overridden. The override is
    // for tests on machines without a hugetlbfs mount; an empty text restores the default.
    static std::string HugetlbPathPrefix();
    static void SetHugetlbPathPrefixForTest(const std::string& prefix);

    // Open (O_EXCL in `flags` creates and sizes) and map `length` bytes. Null on failure.
    static void* AllocHugePage(const std::string& name, uint64_t length, int flags);
    static void* AllocNormal(const std::string& name, uint64_t length, int flags);
};

// Named, tagged shared-memory segments. The caller's area starts one page into the segment;
// one extra page of header and one of tail are added to every request.
class ShmFactory {
public:
    static void* Create(const std::string& name, uint64_t size);
    static void* Attach(const std::string& name);
    // As Attach, but reuses a mapping of `name` this process already holds when it still maps
    // the segment now under that name, so repeated lookups map a segment once. `*made` tells
    // whether this call made the mapping.
    static void* AttachOnce(const std::string& name, bool* made);
    // Unmaps and forgets the one mapping of `name` whose caller's area is `area`; for a caller
    // whose checks refused what it attached. Other mappings of the name stay.
    static void Unmap(const std::string& name, void* area);
    // Unmaps every mapping of `name` this process holds; the segment stays. Always 0.
    static int Detach(const std::string& name);
    // Unmaps as Detach, then removes the segment: 0 when removed, -1 otherwise.
    static int Destroy(const std::string& name);
    // File size minus the two extra pages; -1 when missing or too small.
    static int64_t Size(const std::string& name);

    static uint64_t addtion_shm_size_;

    struct Mapping {
        void* base;
        uint64_t length;  // as mapped here; the copy in the segment is writable by others
        dev_t dev;        // the file mapped, to tell a segment made again under the same name
        ino_t ino;
    };

private:
    // Name -> the mappings this process made under it, in the order made.
    static std::map<std::string, std::vector<Mapping>>& share_memory_map();
    static pthread_mutex_t lock_;
    friend class ShmLockGuard;
};

}  // namespace tuk_impl
