#include "kit/tcp_engine/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "tests/kit/tcp_engine/engine_fixture.h"

namespace tuk_impl {
namespace io_engine {
namespace message_test {

using test::EngineFixture;

std::string Text(const Message* m) { return std::string(m->const_data(), m->data_len()); }

class MessageEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ep_ = f_.NewEndpoint(EngineFixture::ConnectProperty());
        ASSERT_NE(ep_, nullptr);
        rx_ = MessageImpl::From(ep_->hdr()->rx_message);
        memcpy(rx_->buffer, "hello", 5);
        rx_->end = 5;
    }
    // The endpoint's receive message came from a test pool: it goes before the pool does.
    void DropReceiveMessage() {
        MessageImpl::DeleteMessage(ep_->hdr()->rx_message);
        ep_->hdr()->rx_message = nullptr;
        IOActor::s_actor_arena_ = nullptr;
    }
    // Takes what the endpoint queued.
    std::vector<Message*> Queued() {
        std::vector<Message*> out;
        Message* m = nullptr;
        while (ep_->hdr()->tx_queue->Pop(&m) == 0) out.push_back(m);
        return out;
    }

    EngineFixture f_;
    TcpEndpoint* ep_ = nullptr;
    MessageImpl* rx_ = nullptr;
};

TEST_F(MessageEndpointTest, AReceivedMessageKnowsItsEstablishedEndpoint) {
    Message* tx = ep_->NewMessage(4);
    EXPECT_EQ(tx->endpoint(), nullptr);
    EXPECT_EQ(tx->endpoint_share_ctx(), nullptr);
    EXPECT_EQ(tx->forward_acquire(), 1);
    EXPECT_EQ(rx_->endpoint(), nullptr);  // still connecting
    EXPECT_EQ(rx_->ReplyBlock("x", 1), 1);
    ASSERT_EQ(ep_->OnConnect(), 0);
    EXPECT_EQ(rx_->endpoint(), ep_);
    int ctx = 0;
    ep_->set_share_ctx(&ctx);
    EXPECT_EQ(rx_->endpoint_share_ctx(), &ctx);
    ep_->DeleteMessage(tx);
}

TEST_F(MessageEndpointTest, RepliesGoOutOnTheArrivalEndpoint) {
    ASSERT_EQ(ep_->OnConnect(), 0);
    EXPECT_EQ(rx_->ReplyBlock("ab", 2), 0);
    EXPECT_EQ(rx_->ReplyUnBlock("cd", 2), 0);
    Message* own = ep_->NewMessage(2);
    memcpy(own->data(), "ef", 2);
    own->set_data_len(2);
    EXPECT_EQ(rx_->ReplyBlock(own), 0);    // a transmit message goes itself
    EXPECT_EQ(rx_->ReplyUnBlock(rx_), 0);  // a received one is copied
    std::vector<Message*> sent = Queued();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(Text(sent[0]), "ab");
    EXPECT_EQ(Text(sent[1]), "cd");
    EXPECT_EQ(sent[2], own);
    EXPECT_EQ(Text(sent[3]), "hello");
    EXPECT_NE(sent[3], rx_);
    for (Message* m : sent) MessageImpl::DeleteMessage(m);

    ep_->hdr()->tx_queue->set_closed(true);
    EXPECT_EQ(rx_->ReplyBlock("zz", 2), 1);  // the copy is freed again (ASan)
}

// A handler keeps a received message while 50 more bytes follow it in the buffer: the
// endpoint goes on with a fresh message holding those bytes.
TEST_F(MessageEndpointTest, ForwardAcquireDuringAKernelDelivery) {
    RxMessagePool pool;
    ASSERT_EQ(pool.Init(8192, 4), 0);
    RecvActorArena arena;
    arena.rx_pool = &pool;
    arena.in_delivery = 1;
    EXPECT_EQ(rx_->forward_acquire(), 1);  // not on an actor thread
    IOActor::s_actor_arena_ = &arena;

    std::string tail(50, 't');
    memcpy(rx_->buffer + 5, tail.data(), tail.size());
    arena.saved_len = 50;
    rx_->set_follow_up(0, 9);
    EXPECT_EQ(rx_->forward_acquire(), 0);
    auto* fresh = MessageImpl::From(ep_->hdr()->rx_message);
    EXPECT_NE(fresh, rx_);
    EXPECT_EQ(Text(fresh), tail);
    EXPECT_EQ(fresh->owner, rx_->owner);
    EXPECT_EQ(fresh->ref_count.load(), 9);
    EXPECT_EQ(fresh->capacity, 8192u);
    EXPECT_EQ(Text(rx_), "hello");  // the kept message keeps its bytes
    MessageImpl::DeleteMessage(rx_);

    // A tail larger than a pool block gets a chunk of its own.
    MessageImpl* kept = fresh;
    kept->end = 0;
    std::vector<char> big(9000, 'b');
    ASSERT_NE(kept->AllocBuffer(9000 + 10), nullptr);
    memcpy(kept->buffer + kept->end, big.data(), big.size());
    arena.saved_len = 9000;
    EXPECT_EQ(kept->forward_acquire(), 0);
    auto* large = MessageImpl::From(ep_->hdr()->rx_message);
    EXPECT_EQ(large->capacity, 9000u);
    EXPECT_EQ(large->data_len(), 9000u);
    EXPECT_EQ(large->data()[8999], 'b');
    MessageImpl::DeleteMessage(kept);
    DropReceiveMessage();
}

// During a zero-copy delivery the bytes lie in a lent buffer: keeping the message copies them
// into its own buffer, grown when too small.
TEST_F(MessageEndpointTest, ForwardAcquireDuringAZeroCopyDelivery) {
    RxMessagePool pool;
    ASSERT_EQ(pool.Init(64, 4), 0);
    RecvActorArena arena;
    arena.rx_pool = &pool;
    IOActor::s_actor_arena_ = &arena;
    std::vector<char> lent(100, 'z');
    arena.saved_len = rx_->capacity;
    arena.saved_buffer = rx_->buffer;
    rx_->buffer = lent.data();
    rx_->start = 0;
    rx_->end = 100;
    rx_->capacity = 100;
    EXPECT_EQ(rx_->forward_acquire(), 0);
    EXPECT_EQ(rx_->buffer, rx_->inline_area());  // 100 bytes fit its own 8192
    EXPECT_EQ(Text(rx_), std::string(100, 'z'));
    auto* fresh = MessageImpl::From(ep_->hdr()->rx_message);
    EXPECT_EQ(fresh->capacity, 64u);
    EXPECT_EQ(fresh->data_len(), 0u);
    MessageImpl::DeleteMessage(rx_);
    DropReceiveMessage();
}

TEST_F(MessageEndpointTest, CloneCopiesTheUnconsumedBytes) {
    Message* m = ep_->NewMessage(16);
    memcpy(m->data(), "0123456789", 10);
    m->set_data_len(10);
    m->set_follow_up(4, 0);
    m->owner = 0x40;
    m->set_fanout(3);
    MessageImpl* copy = MessageImpl::From(m)->TxMessageClone(&f_.engine);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy), "456789");
    EXPECT_EQ(copy->capacity, 6u);
    EXPECT_EQ(copy->ref_count.load(), 1);
    EXPECT_EQ(copy->owner, 0x40u);
    MessageImpl::DeleteMessage(copy);
    m->set_fanout(1);
    MessageImpl::DeleteMessage(m);
}

}  // namespace message_test
}  // namespace io_engine
}  // namespace tuk_impl
