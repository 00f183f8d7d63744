// The command queue between any thread and the ack thread: claim, post, take in claim order,
// the per-turn limit, the empty-poll count that carries across turns, and Stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/rudp_engine/recording_engine.h"

namespace tuk_impl {
namespace rudp {
namespace ack_thread_test {

using testing::FakeEngineBag;
using testing::FakeSockets;
using testing::MakeRecordingEngine;

void PostAck(UdpEngineImpl* e, uint64_t conn_id, uint32_t seq) {
    Command* cmd = e->AllocAckCommand();
    ASSERT_NE(cmd, nullptr);
    cmd->conn_id = conn_id;
    cmd->seq = seq;
    e->PostCommand(cmd);
}

TEST(AckThreadTest, CommandsRunInClaimOrderWithinTheTurnLimit) {
    FakeSockets fake;
    Property p = FakeEngineBag();
    p.SetValue("PollingCommnadCount", 2);
    auto engine = MakeRecordingEngine(p);
    Command* close = engine->AllocCloseCommand();
    close->conn_id = 7;
    close->close.peer_conn_id = 8;
    close->close.peer_ip = 0x0100007f;
    close->close.peer_ctrl_port = 0x4000;
    engine->PostCommand(close);
    Command* connect = engine->AllocCommand(kCmdConnect);
    connect->conn_id = 9;
    engine->PostCommand(connect);
    PostAck(engine.get(), 10, 99);
    EXPECT_EQ(Read(engine->alloc_entry_nr), 3u);
    EXPECT_EQ(Read(engine->post_entry_nr), 3u);

    uint32_t empty = 0;
    engine->AckManagerTurn(empty);
    ASSERT_EQ(engine->commands.size(), 2u);  // two per turn
    EXPECT_EQ(engine->commands[0].type, kCmdClose);
    EXPECT_EQ(engine->commands[0].conn_id, 7u);
    EXPECT_EQ(engine->commands[0].close.peer_conn_id, 8u);
    EXPECT_EQ(engine->commands[0].close.peer_ip, 0x0100007fu);
    EXPECT_EQ(engine->commands[0].close.peer_ctrl_port, 0x4000);
    EXPECT_EQ(engine->commands[1].type, kCmdConnect);
    engine->AckManagerTurn(empty);
    ASSERT_EQ(engine->commands.size(), 3u);
    EXPECT_EQ(engine->commands[2].type, kCmdAck);
    EXPECT_EQ(engine->commands[2].seq, 99u);
    EXPECT_EQ(Read(engine->wait_entry_nr), 3u);
    EXPECT_EQ(Read(engine->process_command.count), 2u);
    // Every entry was released: the whole queue can be claimed again.
    QueueMemoryHeader* h = engine->command_queue_->header();
    EXPECT_EQ(h->release_seq.load(), h->publish_seq.load());
}

// A busy-polling ack thread polls on only while the engine holds an established connection:
// without one it sleeps like any other.
TEST(AckThreadTest, EmptyPollsCarryAcrossTurnsUntilTheSleep) {
    struct Case {
        bool busy_poll;
        bool established;
        std::vector<uint32_t> after_turn;  // the empty-poll count after each turn
    };
    const Case cases[] = {{false, false, {3, 0, 3}},
                          {false, true, {3, 0, 3}},
                          {true, false, {3, 0, 3}},
                          {true, true, {3, 7, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.busy_poll ? "busy" : "sleeping") +
                     (c.established ? ", established" : ", none established"));
        FakeSockets fake;
        Property p = FakeEngineBag();
        p.SetValue("PollingCommnadCount", 4);
        p.SetValue("AckManagerThreadIsBusyPoll", c.busy_poll);
        auto engine = MakeRecordingEngine(p);
        engine->established_nr_.store(c.established ? 1 : 0);
        EXPECT_EQ(engine->Polling(), c.established);
        uint32_t empty = 0;
        PostAck(engine.get(), 1, 1);
        engine->AckManagerTurn(empty);  // one command, then three empty polls
        EXPECT_EQ(empty, c.after_turn[0]);
        engine->AckManagerTurn(empty);  // 7 >= 4: sleeps and starts again, unless busy
        EXPECT_EQ(empty, c.after_turn[1]);
        PostAck(engine.get(), 1, 2);
        engine->AckManagerTurn(empty);  // a command resets the count
        EXPECT_EQ(empty, c.after_turn[2]);
    }
}

TEST(AckThreadTest, ACommandPostedBeforeStopIsNeverRun) {
    FakeSockets fake;
    Property p = FakeEngineBag();
    p.SetValue("PollingCommnadCount", 1);
    auto engine = MakeRecordingEngine(p);
    std::mutex m;
    std::condition_variable cv;
    bool in_first = false, release = false;
    engine->on_command = [&](const Command& cmd) {
        if (cmd.seq != 1) return;
        std::unique_lock<std::mutex> lock(m);
        in_first = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    engine->Start(Property());
    PostAck(engine.get(), 1, 1);
    PostAck(engine.get(), 1, 2);
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return in_first; });
    }
    std::thread stopper([&] { engine->Stop(); });
    while (engine->running_.load()) usleep(100);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    ASSERT_EQ(engine->commands.size(), 1u);
    EXPECT_EQ(engine->commands[0].seq, 1u);
}

TEST(AckThreadTest, AFullQueueWaitsUntilTheEngineStops) {
    FakeSockets fake;
    Property p = FakeEngineBag();
    p.SetValue("CommandQueueSize", 2);
    auto engine = MakeRecordingEngine(p);
    PostAck(engine.get(), 1, 1);
    PostAck(engine.get(), 1, 2);
    engine->running_.store(false);  // nobody will take them
    EXPECT_EQ(engine->AllocAckCommand(), nullptr);
    EXPECT_GE(Read(engine->alloc_entry_failed_nr), 1u);
    engine->PostCommand(nullptr);  // nothing to post
    EXPECT_EQ(Read(engine->post_entry_nr), 2u);
}

}  // namespace ack_thread_test
}  // namespace rudp
}  // namespace tuk_impl
