/*
 * Feeds hand-cut buffers to LentBufferDelivery and compares what the handler receives, whether it
 * points into the lent bytes, and what remains in the endpoint's receive message. No network
 * traffic is needed: the fixture supplies the endpoint header and the arena, LentHandler plays the
 * user, and LengthTemplate frames the bytes where a case asks for it. Unfinished bytes pass from
 * one buffer to the next through rx_message, so it must be emptied between cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "tests/kit/tcp_engine/engine_fixture.h"
#include "tests/kit/tcp_engine/live_engine.h"

// The per-buffer framing of the zero-copy receive, fed lent buffers as the stack cuts them.
namespace tuk_impl {
namespace io_engine {
namespace zc_delivery_test {

using test::EngineFixture;
using test::Frame;
using test::LengthTemplate;

// Records each message, whether it was read straight from a lent buffer, and follows a script
// of consumed counts (no framing) or keeps the first message (forward_acquire).
class LentHandler : public MessageHandler {
public:
    // Copies the text, since the message's memory may be reused afterwards. A message counts as
    // lent when its first byte lies inside one of the listed buffers, so the list must hold the
    // very strings that are delivered.
    int OnMessage(Message* m) override {
        messages.emplace_back(m->const_data(), m->data_len());
        bool lent = false;
        for (const std::string* b : buffers) {
            lent |= m->const_data() >= b->data() && m->const_data() < b->data() + b->size();
        }
        zero_copy.push_back(lent);
        // Acquiring takes the message away from the endpoint, which then needs a new receive
        // message; whoever holds the kept one has to delete it.
        if (keep_first && !kept) {
            EXPECT_EQ(m->forward_acquire(), 0);
            kept = m;
        }
        // The message was already appended above, so its index is the size less one. Calls beyond
        // the end of the script return 0 and set no follow-up.
        const size_t call = messages.size() - 1;
        if (call < consume.size()) {
            // Consumed bytes and a follow-up: 0 consumed means "need 8 more".
            m->set_follow_up(consume[call], consume[call] == 0 ? 8 : -1);
            return 1;
        }
        return 0;
    }
    // Not owned; the strings belong to the test case and must outlive the deliveries.
    std::vector<const std::string*> buffers;
    std::vector<std::string> messages;
    std::vector<bool> zero_copy;
    std::vector<uint32_t> consume;
    bool keep_first = false;
    Message* kept = nullptr;
};

class ZcDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ep_ = f_.NewEndpoint(EngineFixture::ConnectProperty());
        ASSERT_NE(ep_, nullptr);
        h_ = ep_->hdr();
        ASSERT_EQ(rx_pool_.Init(8192, 8), 0);
        arena_.rx_pool = &rx_pool_;
        // The arena is reached through this static pointer, which TearDown clears because arena_
        // dies with the fixture.
        IOActor::s_actor_arena_ = &arena_;
        // No bytes held and no bytes awaited: the state in which a receive starts.
        h_->rx_message->start = h_->rx_message->end = 0;
        h_->rx_message->ref_count.store(0);
    }
    void TearDown() override {
        IOActor::s_actor_arena_ = nullptr;
        // Whoever takes the events owns them, so they are deleted here.
        for (auto& e : f_.TakeEvents()) delete e.event;
        MessageImpl::DeleteMessage(h_->rx_message);
        // Cleared so that nothing running later finds the freed message.
        h_->rx_message = nullptr;
    }

    EngineFixture f_;
    TcpEndpoint* ep_ = nullptr;
    EndpointHeader* h_ = nullptr;
    RxMessagePool rx_pool_;
    RecvActorArena arena_;
};

TEST_F(ZcDeliveryTest, LentBuffersTable) {
    const std::string a = Frame(std::string(36, 'a'));  // 40 bytes
    const std::string b = Frame(std::string(16, 'b'));  // 20 bytes
    const std::string c = Frame(std::string(56, 'c'));  // 60 bytes
    const std::string raw(52, 'r');
    struct Case {
        const char* name;
        bool framed;
        std::vector<std::string> buffers;
        std::vector<uint32_t> consume;
        bool keep_first;
        std::vector<std::string> messages;
        std::vector<bool> zero_copy;
        std::string held;  // left in the endpoint's receive message
        int32_t follow_up;
    };
    // In "two and a half" the buffer has 40 + 20 + 30 = 90 bytes: a is read in place, b is not,
    // and 30 of c's 60 bytes stay, so 30 are still due. In the kept case 5 of b's 20 bytes stay
    // and 15 are due. Without framing, 30 of 52 consumed leaves 22, which are offered again;
    // consuming 0 keeps them and asks for 8 more.
    const std::vector<Case> cases = {
        {"one message, one buffer", true, {a}, {}, false, {a}, {true}, "", 0},
        {"two and a half",
         true,
         {a + b + c.substr(0, 30)},
         {},
         false,
         {a, b},
         {true, false},
         c.substr(0, 30),
         30},
        {"spans two buffers",
         true,
         {c.substr(0, 25), c.substr(25)},
         {},
         false,
         {c},
         {false},
         "",
         0},
        {"kept, tail to the new message",
         true,
         {a + b.substr(0, 5)},
         {},
         true,
         {a},
         {true},
         b.substr(0, 5),
         15},
        {"no framing: 30 of 52 consumed, then no progress",
         false,
         {raw},
         {30, 0},
         false,
         {raw, raw.substr(30)},
         {true, false},
         raw.substr(30),
         8},
        {"no framing: all consumed", false, {raw}, {}, false, {raw}, {true}, "", 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        LentHandler handler;
        for (const std::string& buf : t.buffers) handler.buffers.push_back(&buf);
        handler.consume = t.consume;
        handler.keep_first = t.keep_first;
        LengthTemplate framing;
        h_->message_handler.store(&handler);
        h_->decode_template.store(t.framed ? &framing : nullptr);
        Message* own = h_->rx_message;
        char* own_buffer = own->buffer;
        const uint64_t before = h_->rx_bytes.load();
        uint64_t total = 0;
        // One delivery object serves all buffers of a receive, which lets a message span two of
        // them.
        LentBufferDelivery deliver{h_};
        for (const std::string& buf : t.buffers) {
            deliver(buf.data(), static_cast<uint32_t>(buf.size()));
            total += buf.size();
        }
        EXPECT_EQ(handler.messages, t.messages);
        EXPECT_EQ(handler.zero_copy, t.zero_copy);
        EXPECT_EQ(h_->rx_bytes.load() - before, total);
        // The arena is shared by all cases, so it must be back at rest after each receive.
        EXPECT_EQ(arena_.saved_buffer, nullptr);
        EXPECT_EQ(arena_.in_delivery, 0);
        Message* now = h_->rx_message;
        EXPECT_EQ(std::string(now->const_data(), now->data_len()), t.held);
        // Between receives ref_count holds the number of bytes still awaited, not a count of
        // owners.
        EXPECT_EQ(now->ref_count.load(), t.follow_up);
        if (t.keep_first) {
            ASSERT_EQ(handler.kept, own);
            EXPECT_NE(now, own);
            // Its own copy: the lent bytes may be scribbled over once the receive is done.
            EXPECT_EQ(std::string(own->const_data(), own->data_len()), t.messages[0]);
            MessageImpl::DeleteMessage(own);
        } else {
            EXPECT_EQ(now, own);
            if (now->capacity <= 8192) EXPECT_EQ(now->buffer, own_buffer) << "own buffer back";
        }
        // Drops what the case left behind; otherwise the 30 held bytes of c would be put before
        // the next case's first buffer.
        now->start = now->end = 0;
        now->ref_count.store(0);
    }
}

// A peer announcing a message above the maximum ends the connection and nothing more of the
// receive is delivered.
TEST_F(ZcDeliveryTest, OverlongAnnouncementRefusesTheRest) {
    LentHandler handler;
    LengthTemplate framing;
    h_->message_handler.store(&handler);
    h_->decode_template.store(&framing);
    std::string huge(8, '\0');
    // One above the maximum is the smallest length that must be refused. It fills the first four
    // bytes; the other four are body.
    const uint32_t len = h_->engine->max_message_length + 1;
    memcpy(&huge[0], &len, 4);
    LentBufferDelivery deliver{h_};
    deliver(huge.data(), static_cast<uint32_t>(huge.size()));
    // This frame is well formed, so its absence from the messages shows that the refusal lasts
    // beyond the buffer that caused it.
    const std::string a = Frame("after");
    deliver(a.data(), static_cast<uint32_t>(a.size()));
    EXPECT_TRUE(deliver.refused);
    EXPECT_TRUE(handler.messages.empty());
    auto events = f_.TakeEvents();
    // Two buffers were delivered, but the refusal raises a single event.
    EXPECT_EQ(events.size(), 1u);
    for (auto& e : events) delete e.event;
}

}  // namespace zc_delivery_test
}  // namespace io_engine
}  // namespace tuk_impl
