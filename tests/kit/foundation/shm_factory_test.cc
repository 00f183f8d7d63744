/*
 * Exercises named shared memory segments from creation to removal, checking results both through
 * the returned pointers and by looking at the backing files with stat. A segment is addressed by
 * name alone: Create makes and maps it, Attach adds a further mapping, Detach drops this process's
 * mappings and Destroy removes the name. Ordinary segments appear under /dev/shm, while huge page
 * ones go to a path prefix that the tests point at a temporary directory. Placement depends on
 * process-wide settings, so tests that change them restore them afterwards, and reading them at
 * load is tested in child processes.
 */
#include "kit/foundation/shm_factory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"
#include "tests/support/unique_name.h"

namespace tuk_impl {
namespace shm_factory_test {

const uint64_t kPage = static_cast<uint64_t>(getpagesize());

// Returns -1 when stat fails, which keeps a missing file distinct from an empty one; Exists relies
// on that.
int64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool Exists(const std::string& path) { return FileSize(path) >= 0; }

// The caller's area begins one page after the header, so this works only on a pointer from Create
// or Attach whose mapping is still in place.
ShareMemoryHeader* HeaderOf(void* area) {
    return reinterpret_cast<ShareMemoryHeader*>(static_cast<char*>(area) - kPage);
}

// msync fails with ENOMEM on an unmapped page. It also fails on an unaligned address, so p must be
// page-aligned, as the start of an area is.
bool Mapped(void* p) { return msync(p, 1, MS_ASYNC) == 0; }

// Removes a POSIX segment left by a failing test.
struct ShmName {
    explicit ShmName(const std::string& stem) : name(zor_test::UniqueName(stem)) {}
    // Also runs after a test has destroyed the segment itself; the results are ignored because the
    // name may already be gone.
    ~ShmName() {
        ShmFactory::Detach(name);
        shm_unlink(name.c_str());
    }
    std::string name;
};

TEST(ShmFactoryTest, CreateLaysOutTaggedSegment) {
    ShmName seg("shm_layout");
    void* area = ShmFactory::Create(seg.name, 10000);
    ASSERT_NE(area, nullptr);

    const uint64_t total = 10000 + 2 * kPage;  // 18,192 with 4 KiB pages
    EXPECT_EQ(FileSize("/dev/shm/" + seg.name), static_cast<int64_t>(total));
    ShareMemoryHeader* h = HeaderOf(area);
    EXPECT_EQ(h->total_length, total);
    // The initializer fills the rest of the array with zeros, so comparing 256 bytes checks the
    // padding after the 18-character text as well as the text.
    char expected_tag[256] = "TUK_SHM_LAYOUT_0.1";
    EXPECT_EQ(memcmp(h->tag, expected_tag, 256), 0);
    EXPECT_TRUE(h->ShmCheck(total));
    EXPECT_FALSE(h->ShmCheck(total + 1));
    EXPECT_EQ(ShmFactory::Size(seg.name), 10000);

    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + seg.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The caller's area is shared with an attached mapping.
    memset(area, 0x5a, 10000);
    // A second attach in the same process gets its own address, yet byte 9999, the last one
    // requested, shows what was written through the first mapping.
    void* again = ShmFactory::Attach(seg.name);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, area);
    EXPECT_EQ(static_cast<unsigned char*>(again)[9999], 0x5a);

    EXPECT_EQ(ShmFactory::Destroy(seg.name), 0);
    EXPECT_FALSE(Exists("/dev/shm/" + seg.name));
    EXPECT_EQ(ShmFactory::Size(seg.name), -1);
    EXPECT_EQ(ShmFactory::Attach(seg.name), nullptr);
}

TEST(ShmFactoryTest, CreateRefusesZeroSizeExistingNameAndOverflow) {
    ShmName seg("shm_refuse");
    EXPECT_EQ(ShmFactory::Create(seg.name, 0), nullptr);
    EXPECT_FALSE(Exists("/dev/shm/" + seg.name));

    void* area = ShmFactory::Create(seg.name, 100);
    ASSERT_NE(area, nullptr);
    strcpy(static_cast<char*>(area), "first");
    // A second Create must neither resize nor clear the live segment, so both the text and the
    // size of 100 are checked afterwards.
    EXPECT_EQ(ShmFactory::Create(seg.name, 5000), nullptr);
    EXPECT_STREQ(static_cast<char*>(area), "first");
    EXPECT_EQ(ShmFactory::Size(seg.name), 100);

    // A size whose total would wrap is refused, not truncated to a tiny segment.
    ShmName big("shm_wrap");
    // Adding the two extra pages wraps past 64 bits: UINT64_MAX - 4096 + 8192 comes to 4095 with 4
    // KiB pages.
    EXPECT_EQ(ShmFactory::Create(big.name, UINT64_MAX - kPage), nullptr);
    EXPECT_FALSE(Exists("/dev/shm/" + big.name));
}

TEST(ShmFactoryTest, AttachRefusesForeignOrDamagedSegments) {
    struct Case {
        const char* what;
        // Receives both the name and the live area, so a case can damage either the header through
        // the mapping or the file behind it.
        void (*damage)(const std::string& name, void* area);
    };
    // Each case breaks one property of a segment of 1000 + 2 pages, 9,192 bytes with 4 KiB pages.
    // Byte 20 lies beyond the tag text, so that case proves the zero padding is compared too.
    const std::vector<Case> cases = {
        {"tag byte 20 set", [](const std::string&, void* area) { HeaderOf(area)->tag[20] = 'x'; }},
        {"tag text differs", [](const std::string&, void* area) { HeaderOf(area)->tag[0] = 'X'; }},
        {"stored length differs",
         [](const std::string&, void* area) { HeaderOf(area)->total_length += kPage; }},
        {"file grew",
         [](const std::string& name, void*) {
             int fd = shm_open(name.c_str(), O_RDWR, 0600);
             ASSERT_GE(fd, 0);
             // The file becomes 13,288 bytes with 4 KiB pages while the header still records
             // 9,192.
             ASSERT_EQ(ftruncate(fd, static_cast<off_t>(1000 + 3 * kPage)), 0);
             close(fd);
         }},
        {"shorter than two pages",
         [](const std::string& name, void*) {
             int fd = shm_open(name.c_str(), O_RDWR, 0600);
             ASSERT_GE(fd, 0);
             // Only the header page survives, with its tag intact, so the refusal has to come from
             // the length.
             ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kPage)), 0);
             close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShmName seg("shm_damaged");
        void* area = ShmFactory::Create(seg.name, 1000);
        ASSERT_NE(area, nullptr);
        c.damage(seg.name, area);
        // Drops the creator's mapping first, so the Attach below has only the damaged segment to
        // go by.
        ShmFactory::Detach(seg.name);
        EXPECT_EQ(ShmFactory::Attach(seg.name), nullptr);
    }
    EXPECT_EQ(ShmFactory::Attach(zor_test::UniqueName("shm_missing")), nullptr);
}

TEST(ShmFactoryTest, DetachReleasesEveryMappingOfTheName) {
    ShmName seg("shm_detach");
    void* created = ShmFactory::Create(seg.name, 100);
    void* a = ShmFactory::Attach(seg.name);
    void* b = ShmFactory::Attach(seg.name);
    ASSERT_TRUE(created && a && b);
    EXPECT_NE(a, b);
    // A length overwritten in the segment does not change what this process unmaps.
    HeaderOf(a)->total_length = 1ull << 40;

    // One call has to release the created mapping and both attached ones, since Detach takes a
    // name and not an address.
    EXPECT_EQ(ShmFactory::Detach(seg.name), 0);
    EXPECT_FALSE(Mapped(created));
    EXPECT_FALSE(Mapped(a));
    EXPECT_FALSE(Mapped(b));
    EXPECT_TRUE(Exists("/dev/shm/" + seg.name));  // the segment stays
    EXPECT_EQ(ShmFactory::Detach(seg.name), 0);   // nothing left: no-op
}

TEST(ShmFactoryTest, DestroyUnlinksANameNotCreatedHere) {
    ShmName seg("shm_foreign");
    // Made directly with shm_open, this segment is empty and has no header, so Destroy must work
    // from the name without a valid layout. The second Destroy finds nothing and returns -1.
    int fd = shm_open(seg.name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ShmFactory::Destroy(seg.name), 0);
    EXPECT_FALSE(Exists("/dev/shm/" + seg.name));
    EXPECT_EQ(ShmFactory::Destroy(seg.name), -1);
}

TEST(ShmFactoryTest, PlacementRule) {
    struct Case {
        const char* name;
        bool use_hugetlb;
        const char* regex;
        bool huge;
    };
    // The flag selects huge pages whatever the pattern says, as "other" with "^ring_" shows.
    // Otherwise the pattern is searched for anywhere in the name: "ring_" is found in "my_ring_a",
    // but "^ring_" is not because of its anchor.
    const std::vector<Case> cases = {
        {"ring_a", false, "", false},        {"ring_a", true, "", true},
        {"ring_a", false, "^ring_", true},   {"my_ring_a", false, "^ring_", false},
        {"my_ring_a", false, "ring_", true}, {"other", true, "^ring_", true},
        {"ring_a", false, "ring_a$", true},  {"xring_", false, "^ring_$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.regex);
        EXPECT_EQ(ShmHelper::UseHugePage(c.name, c.use_hugetlb, c.regex), c.huge);
    }
    EXPECT_THROW(ShmHelper::UseHugePage("ring_a", false, "(["), boost::regex_error);
}

// Restores the load-time settings a test changed.
class ShmSettingsTest : public zor_test::TempDirTest {
protected:
    // The trailing slash is needed because the value is a plain prefix put before the segment
    // name; the result must equal tmp_.File(name).
    void SetUp() override { ShmHelper::SetHugetlbPathPrefixForTest(tmp_.path() + "/"); }
    void TearDown() override {
        g_use_hugetlb = saved_hugetlb_;
        g_huge_page_regex = saved_regex_;
        ShmHelper::SetHugetlbPathPrefixForTest("");
    }
    // Member initializers run when the fixture is constructed, before SetUp and the test body, so
    // these hold the values from before any change.
    bool saved_hugetlb_ = g_use_hugetlb;
    std::string saved_regex_ = g_huge_page_regex;
};

TEST_F(ShmSettingsTest, HugePageSegmentIsRoundedToTwoMegabytes) {
    g_use_hugetlb = true;
    const std::string name = zor_test::UniqueName("shm_huge");
    void* area = ShmFactory::Create(name, 10000);
    ASSERT_NE(area, nullptr);
    const std::string path = tmp_.File(name);
    // 10,000 bytes plus two 4 KiB pages is 18,192, rounded up to 2,097,152. Size then reports the
    // whole usable room, 2,088,960 bytes, and not the 10,000 requested.
    EXPECT_EQ(FileSize(path), 2097152);
    EXPECT_EQ(HeaderOf(area)->total_length, 2097152u);
    EXPECT_EQ(ShmFactory::Size(name), static_cast<int64_t>(2097152 - 2 * kPage));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0600u);
    EXPECT_FALSE(Exists("/dev/shm/" + name));

    void* again = ShmFactory::Attach(name);
    ASSERT_NE(again, nullptr);
    static_cast<char*>(area)[5] = 'h';
    EXPECT_EQ(static_cast<char*>(again)[5], 'h');
    EXPECT_EQ(ShmFactory::Destroy(name), 0);
    EXPECT_FALSE(Exists(path));
}

TEST_F(ShmSettingsTest, InvalidRegexThrowsWithTheLockReleased) {
    const std::string name = zor_test::UniqueName("shm_badre");
    g_huge_page_regex = "([";
    EXPECT_THROW(ShmFactory::Create(name, 100), boost::regex_error);
    EXPECT_THROW(ShmFactory::Attach(name), boost::regex_error);
    EXPECT_THROW(ShmFactory::Size(name), boost::regex_error);
    EXPECT_THROW(ShmFactory::Destroy(name), boost::regex_error);
    // The pattern must be valid again before the next Create, which would otherwise throw as well.
    g_huge_page_regex.clear();

    // A lock left held would block the next call for ever.
    auto next = std::async(std::launch::async, [&] { return ShmFactory::Create(name, 100); });
    // Running Create on another thread lets the wait be bounded, so a held lock shows up as a
    // failed assertion here.
    ASSERT_EQ(next.wait_for(zor_test::Scaled(std::chrono::seconds(10))), std::future_status::ready);
    EXPECT_NE(next.get(), nullptr);
    EXPECT_EQ(ShmFactory::Destroy(name), 0);
}

// Runs in a child started with environment settings: reports the settings read at load and
// where two segments named ring_... and my_ring_... were placed.
TEST(ShmFactoryEnvChild, Report) {
    ZOR_CHILD_ONLY();
    zor_test::TempDir dir;
    ShmHelper::SetHugetlbPathPrefixForTest(dir.path() + "/");
    const std::string ring = zor_test::UniqueName("ring");
    // Both names share the same unique part, so "^ring_" matches only the first while "ring_"
    // matches both.
    const std::string my_ring = "my_" + ring;
    ASSERT_NE(ShmFactory::Create(ring, 64), nullptr);
    ASSERT_NE(ShmFactory::Create(my_ring, 64), nullptr);
    auto where = [&](const std::string& n) {
        return Exists(dir.File(n)) ? "huge" : Exists("/dev/shm/" + n) ? "shm" : "none";
    };
    // The brackets delimit the report, so the parent can find it whole among the test runner's own
    // output.
    printf("[hugetlb=%d mlock=%d ring=%s my_ring=%s]\n", g_use_hugetlb, g_use_mlock, where(ring),
           where(my_ring));
    ShmFactory::Destroy(ring);
    ShmFactory::Destroy(my_ring);
}

TEST(ShmFactoryEnvTest, SettingsAreReadAtLoad) {
    struct Case {
        zor_test::EnvList env;
        const char* report;
    };
    const std::vector<Case> cases = {
        {{}, "[hugetlb=0 mlock=0 ring=shm my_ring=shm]"},
        {{{"TUK_SHM_HUGETLB", "yes"}}, "[hugetlb=1 mlock=0 ring=huge my_ring=huge]"},
        {{{"TUK_SHM_HUGETLB", "no"}, {"TUK_MLOCK", "Y"}},
         "[hugetlb=0 mlock=1 ring=shm my_ring=shm]"},
        {{{"TUK_SHM_HUGETLB_REGEX", "^ring_"}}, "[hugetlb=0 mlock=0 ring=huge my_ring=shm]"},
        {{{"TUK_SHM_HUGETLB_REGEX", "ring_"}}, "[hugetlb=0 mlock=0 ring=huge my_ring=huge]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        zor_test::EnvList env = c.env;
        // Variables the case leaves out are passed explicitly, so values from the environment the
        // tests were started in do not decide the child's result.
        for (const char* var : {"TUK_SHM_HUGETLB", "TUK_MLOCK", "TUK_SHM_HUGETLB_REGEX"}) {
            bool given = false;
            for (auto& kv : env) given = given || kv.first == var;
            if (!given) env.push_back({var, ""});
        }
        zor_test::ChildResult r = zor_test::RunSelf("ShmFactoryEnvChild.Report", env);
        // The exit code catches failed assertions in the child, which the report text alone would
        // not reveal.
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    }
}

}  // namespace shm_factory_test
}  // namespace tuk_impl
