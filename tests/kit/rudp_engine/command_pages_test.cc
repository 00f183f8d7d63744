// The command queue's memory: lap after lap only the pages about the commands in flight stay
// resident (those behind the ack thread given back, those ahead of the producers mapped, with
// MADV_POPULATE_WRITE or by touching), a full queue still takes all but a block of its
// capacity, and a queue whose pages the kernel keeps runs as it did.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/kit/rudp_engine/command_entries.h"
#include "tests/kit/rudp_engine/recording_engine.h"

namespace tuk_impl {
namespace rudp {
namespace command_pages_test {

using testing::CheckingEngine;
using testing::PostPatterned;
using testing::QueuePages;
using testing::ResidentQueuePages;
using testing::SlotsResident;

constexpr int kPagedQueueEntries = 65536;      // 64 MiB of 1 KiB slots
constexpr int kDefaultQueueEntries = 1048576;  // the engine's CommandQueueSize: 1 GiB
constexpr uint64_t kTurnBatch = 200;
// Slots resident beyond the window ahead: the block run and not yet given back, a batch, a
// step of the window.
constexpr uint64_t kHeldSlack = 1024;

const uint64_t kPage = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

std::unique_ptr<CheckingEngine> MakePagedEngine(int entries = kPagedQueueEntries) {
    Property p = testing::FakeEngineBag();
    p.SetValue("CommandQueueSize", entries);
    p.SetValue("PollingCommnadCount", 256);
    auto engine = std::make_unique<CheckingEngine>(1);
    EXPECT_EQ(engine->Init(p), 0) << UdpEngine::GetLastError();
    return engine;
}

// Posts `count` commands of producer 0 after `*seq`, kTurnBatch at a time, each batch run by
// one turn of the test's own.
void RunInTurns(CheckingEngine& e, uint32_t* seq, uint64_t count) {
    uint32_t empty = 0;
    for (uint64_t n = 0; n < count;) {
        const uint64_t batch = std::min(kTurnBatch, count - n);
        for (uint64_t i = 0; i < batch; ++i) ASSERT_TRUE(PostPatterned(e, 0, ++*seq));
        e.AckManagerTurn(empty);
        n += batch;
    }
}

// The pages of the largest huge page the kernel may back the queue with unasked, or 0.
size_t HugePagePages() {
    const std::filesystem::path thp = "/sys/kernel/mm/transparent_hugepage";
    const auto always = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string modes;
        std::getline(in, modes);
        return modes.find("[always]") != std::string::npos;
    };
    bool any = always(thp / "enabled");
    std::error_code ec;
    for (const auto& size : std::filesystem::directory_iterator(thp, ec))
        any = any || (size.path().filename().string().rfind("hugepages-", 0) == 0 &&
                      always(size.path() / "enabled"));
    uint64_t bytes = 0;
    std::ifstream(thp / "hpage_pmd_size") >> bytes;
    return any ? static_cast<size_t>(bytes / kPage) : 0;
}

// The most pages the queue may hold with nothing in flight. Huge pages round the window ahead
// up to theirs, and leave the rest of one behind mapped until it is given back too.
size_t WindowPages(const MPSCQueue& q) {
    static const size_t huge = 2 * HugePagePages();
    return (UdpEngineImpl::kPrefaultSlots + kHeldSlack) * q.entry_stride() / kPage + 3 + huge;
}

bool KernelPopulates() {
    void* p = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool ok = madvise(p, kPage, 23 /* MADV_POPULATE_WRITE */) == 0;
    munmap(p, kPage);
    return ok;
}

void ExpectAllRunInOrder(const CheckingEngine& e, uint32_t seq) {
    EXPECT_EQ(e.run.load(), seq);
    EXPECT_EQ(e.damaged, 0u);
    EXPECT_EQ(e.out_of_order, 0u);
    EXPECT_EQ(e.last[0], seq);
}

TEST(CommandPagesTest, LapAfterLapOnlyTheWindowsAboutTheCommandsStayResident) {
    struct Case {
        const char* what;
        bool populate;
    };
    const Case cases[] = {{"mapped ahead", true}, {"touched ahead", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A kernel without MADV_POPULATE_WRITE has the ack thread touch the slots instead.
        const bool populates = c.populate && KernelPopulates();
        const uint64_t ahead =
            populates ? UdpEngineImpl::kPrefaultSlots / 2 : UdpEngineImpl::kPrefaultSlotsPerTurn;
        testing::FakeSockets fake;
        auto engine = MakePagedEngine();
        engine->populate_commands_ = c.populate;
        const MPSCQueue& q = *engine->command_queue_;
        uint32_t seq = 0;
        for (int lap = 1; lap <= 4; ++lap) {
            RunInTurns(*engine, &seq, q.capacity());
            const QueuePages pages = ResidentQueuePages(q);
            ASSERT_TRUE(pages.read);
            EXPECT_LE(pages.resident, WindowPages(q))
                << "lap " << lap << ": resident " << pages.resident << " of " << pages.total;
            const uint64_t claimed = q.header()->claim_seq.load();
            EXPECT_TRUE(SlotsResident(q, claimed, claimed + ahead)) << "lap " << lap;
        }
        EXPECT_EQ(engine->populate_commands_, populates);
        ExpectAllRunInOrder(*engine, seq);
        // Commands run and held until their page is given back are not queued.
        QueueMemoryHeader* h = q.header();
        ASSERT_GT(h->read_seq.load(), h->release_seq.load()) << "none held";
        std::string doc;
        ASSERT_EQ(engine->CollectIndicator(doc), 0);
        EXPECT_NE(doc.find("\"queue_length\": \"0\""), std::string::npos) << doc;
    }
}

// The engine's own queue, well into its first lap: 300,000 commands (a request over loopback
// makes 2 to 6) used to leave 293 MiB of it resident.
TEST(CommandPagesTest, TheDefaultQueueHoldsOnlyTheWindowsAfterManyCommands) {
    testing::FakeSockets fake;
    auto engine = MakePagedEngine(kDefaultQueueEntries);
    const MPSCQueue& q = *engine->command_queue_;
    uint32_t seq = 0;
    RunInTurns(*engine, &seq, 300000);
    const QueuePages pages = ResidentQueuePages(q);
    ASSERT_TRUE(pages.read);
    EXPECT_LE(pages.resident, WindowPages(q))
        << "resident " << pages.resident << " of " << pages.total;
    ExpectAllRunInOrder(*engine, seq);
}

// Claims, fills and posts command `seq` without waiting: false when the queue is full.
bool TryPostPatterned(MPSCQueue& q, uint32_t seq) {
    auto* cmd = static_cast<Command*>(q.ClaimEntry());
    if (!cmd) return false;
    cmd->type = kCmdAck;
    cmd->conn_id = 0;
    cmd->seq = seq;
    testing::FillEntry(cmd);
    return q.CommitEntry(cmd) == 0;
}

TEST(CommandPagesTest, AFullQueueTakesAllButABlockAndDrainsBackToTheWindows) {
    testing::FakeSockets fake;
    auto engine = MakePagedEngine();
    MPSCQueue& q = *engine->command_queue_;
    uint32_t seq = 0;
    RunInTurns(*engine, &seq, q.capacity() + q.capacity() / 2 + 7);  // mid-ring, mid-block
    uint64_t fitted = 0;
    while (TryPostPatterned(q, seq + 1)) {
        ++seq;
        ++fitted;
    }
    EXPECT_LE(fitted, q.capacity());
    EXPECT_GE(fitted, q.capacity() - (UdpEngineImpl::kCommandDropBytes >> q.stride_shift()) -
                          2 * kPage / q.entry_stride() - 4);
    uint32_t empty = 0;
    while (engine->run.load() < seq) engine->AckManagerTurn(empty);
    EXPECT_LE(ResidentQueuePages(q).resident, WindowPages(q));
    RunInTurns(*engine, &seq, q.capacity());
    EXPECT_LE(ResidentQueuePages(q).resident, WindowPages(q));
    ExpectAllRunInOrder(*engine, seq);
}

TEST(CommandPagesTest, AQueueWhosePagesTheKernelKeepsReleasesEachCommandAsItRuns) {
    testing::FakeSockets fake;
    auto engine = MakePagedEngine();
    const MPSCQueue& q = *engine->command_queue_;
    // A few locked pages at the start of the ring: the first block cannot be given back.
    char* const locked = reinterpret_cast<char*>(
        (reinterpret_cast<uintptr_t>(q.entries()) + kPage - 1) & ~(kPage - 1));
    // The system call itself: the sanitizers make mlock() do nothing.
    if (syscall(SYS_mlock, locked, 4 * kPage) != 0) GTEST_SKIP() << "mlock: " << strerror(errno);
    uint32_t seq = 0;
    RunInTurns(*engine, &seq, 1000);
    EXPECT_FALSE(engine->drop_commands_);
    QueueMemoryHeader* h = q.header();
    EXPECT_EQ(h->release_seq.load(), h->read_seq.load());
    EXPECT_EQ(h->release_seq.load(), h->publish_seq.load());
    EXPECT_TRUE(SlotsResident(q, 1, seq + 1));
    ExpectAllRunInOrder(*engine, seq);
    syscall(SYS_munlock, locked, 4 * kPage);
}

}  // namespace command_pages_test
}  // namespace rudp
}  // namespace tuk_impl
