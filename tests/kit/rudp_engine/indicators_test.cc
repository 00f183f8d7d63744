// The engine's indicator document: its exact text for a fresh engine, what a collection
// clears, the command queue's maximum length, and the established connections.
#include <gtest/gtest.h>

#include <string>

#include "tests/kit/rudp_engine/recording_engine.h"

namespace tuk_impl {
namespace rudp {
namespace indicators_test {

using testing::FakeEngineBag;
using testing::FakeSockets;
using testing::MakeRecordingEngine;

// Compares the text CollectIndicator writes with expected text and numbers, and checks which
// values a collection resets. No test here calls Start: the tests set counters and connection
// fields directly, or post commands themselves, then collect and read single values back out of
// the text. Because a collection clears some of what it reports, the number and order of Collect
// calls within a test matter: a second call shows what the first one left behind. The fresh
// document is compared byte for byte, so a change of key spelling, key order or indentation shows
// up there.
const char kFreshEngine[] = R"({
    "UdpEngine": {
        "CommandQueue": {
            "queue_capcity": "64",
            "queue_max_length": "0",
            "queue_length": "0",
            "alloc_entry_nr": "0",
            "post_entry_nr ": "0",
            "wait_entry_nr": "0",
            "alloc_entry_failed_nr": "0",
            "post_entry_failed_nr": "0"
        }
    },
    "ManagerThread": {
        "ProcessCtrlMsg": {
            "process_ctrl_msg_time": "0",
            "process_ctrl_msg_max_time": "0",
            "process_ctrl_msg_total_time": "0",
            "process_ctrl_msg_avg_time": "0",
            "process_ack_nr": "0",
            "process_hbt_nr": "0",
            "process_sync_nr": "0",
            "process_sync_ack_nr": "0",
            "process_close_nr": "0",
            "send_close_times": "0",
            "api_send_close_times": "0"
        },
        "ProcessCommand": {
            "process_command_time": "0",
            "process_command_max_time": "0",
            "process_command_total_time": "0",
            "process_command_avg_time": "0",
            "process_ack_cmd_nr": "0",
            "process_reconnect_cmd_nr": "0",
            "process_close_cmd_nr": "0"
        },
        "ProcessHistory": {
            "process_history_time": "0",
            "process_history_max_time": "0",
            "process_history_total_time": "0",
            "process_history_avg_time": "0",
            "process_history_nr": "0",
            "drop_history_nr": "0"
        },
        "ProcessTimer": {
            "process_timer_time": "0",
            "process_timer_max_time": "0",
            "process_timer_total_time": "0",
            "process_timer_avg_time": "0",
            "process_retrans_timer_nr": "0",
            "drop_retrans_timer_nr": "0",
            "process_reconnect_timer_nr": "0",
            "process_close_timer_nr": "0",
            "process_delete_timer_nr": "0",
            "process_heartbeat_timer_nr": "0",
            "process_heartbeat_timeout_timer_nr": "0",
            "timer_tree_max_size": "0",
            "timer_list_max_size": "0"
        }
    },
    "ReceiveThread": {
        "deliver_order_msg_nr": "0",
        "deliver_history_msg_nr": "0",
        "receive_duplicate_msg_nr": "0",
        "receive_out_order_msg_nr": "0",
        "receive_out_window_msg_nr": "0",
        "on_message_cost_time": "0",
        "on_message_max_time": "0",
        "on_message_total_time": "0",
        "on_message_avg_time": "0"
    },
    "SendMessage": {
        "ctrl_fd_send_retrans_time": "0",
        "ctrl_fd_send_retrans_max_time": "0",
        "ctrl_fd_send_retrans_total_time": "0",
        "ctrl_fd_send_retrans_avg_time": "0",
        "ctrl_fd_send_ack_time": "0",
        "ctrl_fd_send_ack_max_time": "0",
        "ctrl_fd_send_ack_total_time": "0",
        "ctrl_fd_send_ack_avg_time": "0",
        "data_fd_send_time": "0",
        "data_fd_send_max_time": "0",
        "data_fd_send_total_time": "0",
        "data_fd_send_avg_time": "0"
    },
    "CtrlSocketFd": {
        "send_lock_times": "0",
        "send_lock_max_time": "0",
        "send_lock_total_time": "0",
        "send_lock_avg_time": "0",
        "receive_drop_nr": "0"
    },
    "DataSocketFd": {
        "send_lock_times": "0",
        "send_lock_max_time": "0",
        "send_lock_total_time": "0",
        "send_lock_avg_time": "0",
        "receive_drop_nr": "0"
    },
    "Connection": ""
}
)";

// The value of `key` within the section that starts at `section` in the document.
uint64_t ValueAfter(const std::string& doc, const std::string& section, const std::string& key) {
    // A section that is absent gives npos, and the search for the key from there gives npos again,
    // so both cases end in the all-ones result. A missing key therefore cannot pass for a zero.
    size_t at = doc.find("\"" + section + "\"");
    // Finds the first such key after the section's title, however deeply nested, so
    // "ManagerThread" also serves for keys of its inner sections. The search does not stop at the
    // section's end: a key that stands in both socket sections needs the right one named.
    at = doc.find("\"" + key + "\": \"", at);
    if (at == std::string::npos) return ~uint64_t{0};
    // The 5 covers the key's two quotes, the colon, the blank and the value's opening quote;
    // stoull then stops at the closing quote.
    return std::stoull(doc.substr(at + key.size() + 5));
}

class IndicatorsTest : public ::testing::Test {
protected:
    void SetUp() override { engine_ = MakeRecordingEngine(FakeEngineBag()); }
    std::string Collect() {
        // The leftover text shows that a collection replaces the string: appended to it, the
        // document would not equal the fresh one.
        std::string doc = "old text";
        EXPECT_EQ(engine_->CollectIndicator(doc), 0);
        return doc;
    }
    // Declared before the engine, so it is constructed first and destroyed after it.
    FakeSockets fake_;
    std::unique_ptr<testing::RecordingEngine> engine_;
};

TEST_F(IndicatorsTest, FreshEngineDocument) { EXPECT_EQ(Collect(), kFreshEngine); }

TEST_F(IndicatorsTest, CollectionClearsThePerIntervalValues) {
    // The longest comes in the middle, so latest (20) and longest (30) differ. The sum is 60, and
    // over three records the average is 20.
    for (uint64_t d : {10, 30, 20}) {
        engine_->process_ctrl_msg.Record(d);
        engine_->process_command.Record(d);
        engine_->process_history.Record(d);
        engine_->process_timer.Record(d);
    }
    Bump(engine_->process_ack_nr, 4);
    engine_->timer_tree_max_size.store(6);
    engine_->ctrl_socket_->send_lock_times_.store(2);
    engine_->ctrl_socket_->send_lock_total_time_.store(9);
    engine_->ctrl_socket_->send_lock_max_time_.store(5);

    std::string doc = Collect();
    for (const char* g :
         {"process_ctrl_msg", "process_command", "process_history", "process_timer"}) {
        const std::string p = g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_time"), 20u) << g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_max_time"), 30u) << g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_total_time"), 60u) << g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_avg_time"), 20u) << g;
    }
    EXPECT_EQ(ValueAfter(doc, "ProcessCtrlMsg", "process_ack_nr"), 4u);
    EXPECT_EQ(ValueAfter(doc, "ProcessTimer", "timer_tree_max_size"), 6u);
    EXPECT_EQ(ValueAfter(doc, "CtrlSocketFd", "send_lock_times"), 2u);
    EXPECT_EQ(ValueAfter(doc, "CtrlSocketFd", "send_lock_max_time"), 5u);
    // Integer division: a total of 9 over 2 times gives 4.
    EXPECT_EQ(ValueAfter(doc, "CtrlSocketFd", "send_lock_avg_time"), 4u);

    // Nothing measured since: zero, except the history phase's latest and longest, and the
    // counters that only grow.
    doc = Collect();
    for (const char* g : {"process_ctrl_msg", "process_command", "process_timer"}) {
        const std::string p = g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_time"), 0u) << g;
        EXPECT_EQ(ValueAfter(doc, "ManagerThread", p + "_max_time"), 0u) << g;
    }
    // History keeps its latest and longest across collections, but its total and average start
    // again like those of the other phases.
    EXPECT_EQ(ValueAfter(doc, "ProcessHistory", "process_history_time"), 20u);
    EXPECT_EQ(ValueAfter(doc, "ProcessHistory", "process_history_max_time"), 30u);
    EXPECT_EQ(ValueAfter(doc, "ProcessHistory", "process_history_total_time"), 0u);
    EXPECT_EQ(ValueAfter(doc, "ProcessHistory", "process_history_avg_time"), 0u);
    // A plain counter keeps its 4, while the maximum of the timer tree belongs to one interval and
    // falls back to 0.
    EXPECT_EQ(ValueAfter(doc, "ProcessCtrlMsg", "process_ack_nr"), 4u);
    EXPECT_EQ(ValueAfter(doc, "ProcessTimer", "timer_tree_max_size"), 0u);
    EXPECT_EQ(ValueAfter(doc, "CtrlSocketFd", "send_lock_times"), 0u);
}

TEST_F(IndicatorsTest, QueueMaxLengthIsTheCapacityOnceAfterTheQueueWasFull) {
    QueueMemoryHeader* h = engine_->command_queue_->header();
    h->max_backlog.store(5);
    std::string doc = Collect();
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_max_length"), 5u);
    // Reporting the backlog also clears it, so the 64 expected further down cannot come from this
    // value.
    EXPECT_EQ(h->max_backlog.load(), 0u);
    // Fill the queue: the next claim finds it full.
    for (int i = 0; i < 64; ++i) engine_->PostCommand(engine_->AllocAckCommand());
    // The claim fails without taking a slot, so the queue still holds the 64 posted commands.
    ASSERT_EQ(engine_->command_queue_->ClaimEntry(), nullptr);
    doc = Collect();
    // Nothing has been consumed yet and the stored backlog is 0, so this 64 is the capacity,
    // reported because a claim found the queue full.
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_max_length"), 64u);
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_length"), 64u);
    // The key ends in a blank in the document, so the lookup needs the blank too.
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "post_entry_nr "), 64u);
    doc = Collect();  // no new full event: the backlog again
    // The queue still holds 64 commands, yet the maximum is 0: it is not taken from the current
    // length.
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_max_length"), 0u);
    uint32_t empty = 0;
    engine_->AckManagerTurn(empty);  // takes 64: the consumer saw a backlog of 64
    doc = Collect();
    // The same number by the other path: no claim has failed since, and the value is the backlog
    // recorded by the consuming turn.
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_max_length"), 64u);
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "queue_length"), 0u);
    EXPECT_EQ(ValueAfter(doc, "CommandQueue", "wait_entry_nr"), 64u);
}

TEST_F(IndicatorsTest, OnlyEstablishedConnectionsAreListedAndNumbered) {
    struct Setup {
        uint32_t state;
        uint32_t sent, acked;
        uint64_t posted, consumed;
        uint32_t held;
    };
    std::vector<uint64_t> established;
    // The connection in kSyncSend stands between the two established ones, so numbering that
    // counted skipped connections would leave a gap. The first one's sent, acked, posted and
    // consumed numbers all differ, so swapped fields would show.
    for (const Setup& s : {Setup{kEstablished, 10, 7, 5, 3, 2}, Setup{kSyncSend, 1, 1, 1, 1, 1},
                           Setup{kEstablished, 20, 20, 9, 9, 0}}) {
        Connection* c = engine_->BuildConnDataStructure();
        EndpointImpl* ep = engine_->NewEndpoint();
        c->endpoint = ep;
        ep->now_send_sqn = s.sent;
        ep->acked_sqn.store(s.acked);
        ep->ack_post_nr.store(s.posted);
        ep->ack_consume_nr.store(s.consumed);
        ep->held_frame_nr.store(s.held);
        c->state.store(s.state);
        if (s.state == kEstablished) established.push_back(c->conn_id.load());
    }
    const std::string doc = Collect();
    // Three connections exist but two are established, so the numbers must end at 2.
    EXPECT_EQ(doc.find("\"Connection 3\""), std::string::npos);
    // The live set is ordered by address; find which record came first.
    const uint64_t first = ValueAfter(doc, "Connection 1", "connection_id");
    const uint64_t second = ValueAfter(doc, "Connection 2", "connection_id");
    // Compared as sets because either record may come first. A missing record would read as all
    // ones, which matches neither id.
    EXPECT_EQ(std::set<uint64_t>({first, second}),
              std::set<uint64_t>(established.begin(), established.end()));
    // From here on a is the record of the first connection built (10 sent, 7 acked) and b that of
    // the third, whatever their numbers in the document.
    const bool first_is_a = first == established[0];
    const std::string a = first_is_a ? "Connection 1" : "Connection 2";
    const std::string b = first_is_a ? "Connection 2" : "Connection 1";
    EXPECT_EQ(ValueAfter(doc, a, "now_send_sqn"), 10u);
    EXPECT_EQ(ValueAfter(doc, a, "acked_sqn"), 7u);
    EXPECT_EQ(ValueAfter(doc, a, "ack_post_nr"), 5u);
    EXPECT_EQ(ValueAfter(doc, a, "ack_consume_nr"), 3u);
    // Derived, not stored: 5 posted less 3 consumed gives 2, and for the other connection 9 less 9
    // gives 0.
    EXPECT_EQ(ValueAfter(doc, a, "ack_in_transit_nr"), 2u);
    EXPECT_EQ(ValueAfter(doc, b, "ack_in_transit_nr"), 0u);
    EXPECT_EQ(ValueAfter(doc, b, "held_frame_nr"), 0u);
    // Cuts out one record, from its title to the first closing brace; a record has no inner
    // braces. What follows the brace is left out, as it can depend on whether another record comes
    // after.
    const std::string tail = doc.substr(doc.find("\"" + a + "\""));
    EXPECT_EQ(tail.substr(0, tail.find('}') + 1), "\"" + a +
                                                      "\": {\n"
                                                      "            \"connection_id\": \"" +
                                                      std::to_string(established[0]) +
                                                      "\",\n"
                                                      "            \"now_send_sqn\": \"10\",\n"
                                                      "            \"acked_sqn\": \"7\",\n"
                                                      "            \"ack_post_nr\": \"5\",\n"
                                                      "            \"ack_consume_nr\": \"3\",\n"
                                                      "            \"ack_in_transit_nr\": \"2\",\n"
                                                      "            \"held_frame_nr\": \"2\"\n"
                                                      "        }");
}

}  // namespace indicators_test
}  // namespace rudp
}  // namespace tuk_impl
