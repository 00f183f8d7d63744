/*
 * Tests the single steps that the TCP actors are built from: one receive with its delivery to the
 * handler, and one gathering write of queued messages. A receive reads into the endpoint's receive
 * message, then either a framing template or the handler itself cuts that into whole messages, and
 * what is left waits for the next read. While a message is incomplete, the receive message's
 * `ref_count` holds the number of bytes still missing, which is why the tests read it between
 * receives. A send takes messages from the endpoint's queue, may ask a hook about them, and
 * releases those that are fully written. Errors on the receive side reach the control actor as
 * events.
 */
#include "kit/tcp_engine/actor_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "tests/kit/tcp_engine/engine_fixture.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/kit/tcp_engine/scripted_socket.h"

namespace tuk_impl {
namespace io_engine {
namespace actor_steps_test {

using test::CountingMessageHandler;
using test::EngineFixture;
using test::Frame;
using test::LengthTemplate;
using test::ScriptedSocket;

// One endpoint of the fixture engine whose socket follows a script, and an actor arena as the
// receive actor's thread has one.
class ActorStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ep_ = f_.NewEndpoint(EngineFixture::ConnectProperty());
        ASSERT_NE(ep_, nullptr);
        h_ = ep_->hdr();
        // The socket made with the endpoint is destroyed before the scripted one replaces it; from
        // then on the header holds `socket_`, and the fixture's pointer is just for scripting.
        verbs::ITcpEndpoint::Destroy(h_->socket);
        socket_ = new ScriptedSocket();
        h_->socket = socket_;
        ASSERT_EQ(rx_pool_.Init(8192, 8), 0);
        arena_.rx_pool = &rx_pool_;
        // Handlers reach the arena through this static pointer, which a receive actor would have
        // set for its thread. TearDown clears it because `arena_` ends with the fixture.
        IOActor::s_actor_arena_ = &arena_;
    }
    void TearDown() override {
        IOActor::s_actor_arena_ = nullptr;
        // The test body may leave events queued, and whoever takes them has to free them.
        for (auto& e : f_.TakeEvents()) delete e.event;
        // The receive message may be a block of this test's pool: give it back first.
        MessageImpl::DeleteMessage(h_->rx_message);
        h_->rx_message = nullptr;
    }
    // With no framing, the handler has to find the message boundaries itself.
    void Use(MessageHandler* handler, DecodeTemplate* framing = nullptr) {
        h_->message_handler.store(handler);
        h_->decode_template.store(framing);
    }
    // The receive message as a new connection has it.
    void Empty() {
        h_->rx_message->start = h_->rx_message->end = 0;
        // The missing-byte count must go as well as the bytes, or the next read would be measured
        // against an old message.
        h_->rx_message->ref_count.store(0);
    }
    // One receive step: a single read from the script and the deliveries that follow from it.
    IoResult Receive() {
        return RecvAndDeliverMessage<false, ScriptedSocket>(&f_.drive, h_, &arena_);
    }
    // `PreSend` turns on the hook, and `Multi` the private copy made for messages shared between
    // endpoints.
    template <bool PreSend = false, bool Multi = false>
    SendResult Send() {
        return SendQueuedMessages<PreSend, Multi, ScriptedSocket>(h_);
    }
    void Queue(TcpEndpoint* ep, const std::string& bytes) {
        Message* m = ep->NewMessage(static_cast<uint32_t>(bytes.size()));
        memcpy(m->data(), bytes.data(), bytes.size());
        m->set_data_len(static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(ep->SendMsgBlock(m), 0);
    }

    EngineFixture f_;
    TcpEndpoint* ep_ = nullptr;
    EndpointHeader* h_ = nullptr;
    ScriptedSocket* socket_ = nullptr;
    // Declared after `f_` and therefore destroyed before it. A block of this pool still held by
    // the endpoint would then outlive its pool, so TearDown gives it back.
    RxMessagePool rx_pool_;
    RecvActorArena arena_;
};

// Cuts 4-byte-length frames itself and asks for what it misses.
class FramingHandler : public MessageHandler {
public:
    int OnMessage(Message* m) override {
        ++calls;
        const uint32_t held = m->data_len();
        if (held < 4) {
            // The first argument is how many bytes were consumed, the second how many more are
            // needed before another call is worthwhile. With 1 byte held this asks for 3.
            m->set_follow_up(0, static_cast<int32_t>(4 - held));
            return 1;
        }
        // The length counts its own 4 bytes, so a 96-byte body has a total of 100. It is copied
        // out because the data need not be aligned for a direct read.
        uint32_t total = 0;
        memcpy(&total, m->data(), 4);
        if (held < total) {
            m->set_follow_up(0, static_cast<int32_t>(total - held));
            return 1;
        }
        frames.emplace_back(m->data(), total);
        // The whole frame is consumed, and -1 says that no particular number of bytes is awaited.
        m->set_follow_up(total, -1);
        return 1;
    }
    int calls = 0;
    std::vector<std::string> frames;
};

// Records each message and what the arena says follows it.
class SavedLenHandler : public MessageHandler {
public:
    int OnMessage(Message* m) override {
        messages.emplace_back(m->data(), m->data_len());
        // The arena's values are copied during the call because they change from one message to
        // the next.
        saved.push_back(IOActor::s_actor_arena_->saved_len);
        in_delivery.push_back(IOActor::s_actor_arena_->in_delivery);
        if (keep_first && kept == nullptr) {
            // ASSERT_EQ can't be used here, since it returns without a value and OnMessage returns
            // an int. Once acquired, the message belongs to the handler and must be deleted by the
            // test.
            EXPECT_EQ(m->forward_acquire(), 0);
            kept = m;
        }
        return 0;
    }
    std::vector<std::string> messages;
    std::vector<uint32_t> saved;
    std::vector<uint8_t> in_delivery;
    bool keep_first = false;
    Message* kept = nullptr;
};

TEST_F(ActorStepsTest, MessageInTwoHalvesIsDeliveredWhole) {
    FramingHandler handler;
    Use(&handler);
    // The frame has 4 + 96 = 100 bytes and arrives as 40, 30 and 30.
    const std::string frame = Frame(std::string(96, 'x'));
    socket_->reads = {ScriptedSocket::Bytes(frame.substr(0, 40)),
                      ScriptedSocket::Bytes(frame.substr(40, 30)),
                      ScriptedSocket::Bytes(frame.substr(70))};
    EXPECT_EQ(Receive(), IoResult::kReceived);
    EXPECT_EQ(handler.calls, 1);  // it saw a part and asked for the 60 bytes it misses
    EXPECT_EQ(h_->rx_message->ref_count.load(), 60);
    EXPECT_EQ(Receive(), IoResult::kReceived);
    EXPECT_EQ(handler.calls, 1) << "30 of 60 bytes: not worth a call";
    EXPECT_EQ(h_->rx_message->ref_count.load(), 30);
    EXPECT_EQ(Receive(), IoResult::kReceived);
    EXPECT_EQ(handler.calls, 2);
    EXPECT_EQ(handler.frames, std::vector<std::string>{frame});
    EXPECT_EQ(h_->rx_bytes.load(), frame.size());
    EXPECT_EQ(h_->rx_callback_seq.load(), 4u);  // two calls, even again
}

TEST_F(ActorStepsTest, ReceiveAsksForHalfTheBufferOrTheFollowUpWhenLarger) {
    FramingHandler handler;
    Use(&handler);
    // The frame has 20004 bytes. After the first 8, the handler asks for the other 19996, which is
    // more than half the buffer.
    const std::string big = Frame(std::string(20000, 'b'));
    socket_->reads = {ScriptedSocket::Bytes(big.substr(0, 8)),
                      ScriptedSocket::Bytes(big.substr(8))};
    Receive();
    EXPECT_EQ(socket_->asked, h_->rx_message->capacity / 2);
    Receive();
    EXPECT_EQ(socket_->asked, big.size() - 8) << "the follow-up count is larger";
    EXPECT_EQ(handler.frames, std::vector<std::string>{big});
}

TEST_F(ActorStepsTest, ThreeMessagesInOneReadEachSeeTheBytesAfterThem) {
    SavedLenHandler handler;
    LengthTemplate framing;
    Use(&handler, &framing);
    // The frames take 9, 18 and 5 bytes, so the handler should see 23, then 5, then 0 bytes behind
    // the current message.
    const std::string a = Frame("first"), b = Frame("second message"), c = Frame("3");
    socket_->reads = {ScriptedSocket::Bytes(a + b + c)};
    EXPECT_EQ(Receive(), IoResult::kReceived);
    EXPECT_EQ(handler.messages, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(handler.saved, (std::vector<uint32_t>{static_cast<uint32_t>(b.size() + c.size()),
                                                    static_cast<uint32_t>(c.size()), 0u}));
    EXPECT_EQ(handler.in_delivery, (std::vector<uint8_t>{1, 1, 1}));
    // The mark is set during the callbacks only and must be cleared once the receive step is over.
    EXPECT_EQ(arena_.in_delivery, 0);
    EXPECT_EQ(h_->rx_message->data_len(), 0u);
}

TEST_F(ActorStepsTest, HandlerThatConsumesNothingStopsTheDelivery) {
    int calls = 0;
    std::vector<uint32_t> seen;
    // A local struct can't use the function's automatic variables, hence the pointers.
    struct Stubborn : MessageHandler {
        int* calls;
        std::vector<uint32_t>* seen;
        int OnMessage(Message* m) override {
            ++*calls;
            seen->push_back(m->data_len());
            // Nothing consumed and no count requested: calling again with the same bytes would
            // loop forever, so delivery has to stop until more data comes.
            m->set_follow_up(0, -1);
            return 1;
        }
    } handler;
    handler.calls = &calls;
    handler.seen = &seen;
    Use(&handler);
    socket_->reads = {ScriptedSocket::Bytes("abc"), ScriptedSocket::Bytes("def")};
    Receive();
    EXPECT_EQ(calls, 1);
    Receive();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 6})) << "the held bytes wait for the next ones";
}

// A framing that answers 0 discards what is held, and the discard is logged; the engine's
// blank framing of a closed endpoint drops what still comes without a word.
TEST_F(ActorStepsTest, TemplateAnsweringZeroDiscardsTheBytes) {
    test::KitLogRecorder log;
    SavedLenHandler handler;
    struct Refuse : DecodeTemplate {
        int MessageLength(const char*, uint32_t) override { return 0; }
    } framing;
    // The log is shared by both passes. The counts of 1 below therefore show that the first
    // framing logged its 7 bytes of "garbage" and the blank one added nothing.
    for (DecodeTemplate* t :
         {static_cast<DecodeTemplate*>(&framing), f_.engine.blank_decode_template}) {
        Use(&handler, t);
        socket_->reads = {ScriptedSocket::Bytes("garbage")};
        EXPECT_EQ(Receive(), IoResult::kReceived);
        EXPECT_TRUE(handler.messages.empty());
        EXPECT_EQ(h_->rx_message->data_len(), 0u);
    }
    EXPECT_EQ(log.Count("framing discarded the bytes held"), 1u);
    EXPECT_EQ(log.Count("7 bytes"), 1u);
}

// A length above "MaxMessageLength", announced by the framing or by the handler's follow-up,
// ends the receive side before any room is made for it: the buffer keeps its size, the bytes
// held are dropped and an error event says why.
TEST_F(ActorStepsTest, LengthAboveTheMaximumFailsBeforeAnyRoomIsMade) {
    test::KitLogRecorder log;
    // Lowered so that 1000 and 1001 fall on either side of the limit.
    f_.engine.max_message_length = 1000;
    LengthTemplate framing;
    FramingHandler handler;
    SavedLenHandler messages;
    struct Case {
        const char* name;
        bool framed;
        uint32_t length;
        IoResult result;
    };
    for (const Case& c :
         std::vector<Case>{{"framed, at the maximum", true, 1000, IoResult::kReceived},
                           {"framed, above", true, 1001, IoResult::kFailure},
                           {"follow-up, at the maximum", false, 1000, IoResult::kReceived},
                           {"follow-up, above", false, 1001, IoResult::kFailure}}) {
        SCOPED_TRACE(c.name);
        if (c.framed) {
            Use(&messages, &framing);
        } else {
            Use(&handler);
        }
        // An accepted case leaves 8 bytes held and a count of missing ones; without this the next
        // case would be read as their continuation.
        Empty();
        const uint32_t capacity = h_->rx_message->capacity;
        // The read carries the 4-byte length and 4 bytes of body. Of an accepted 1000-byte message
        // 8 bytes are held, while 1001 is refused as soon as the length is known.
        std::string head(4, '\0');
        memcpy(&head[0], &c.length, 4);
        socket_->reads = {ScriptedSocket::Bytes(head + "abcd")};
        EXPECT_EQ(Receive(), c.result);
        EXPECT_EQ(h_->rx_message->capacity, capacity);
        std::vector<ControlActor::EventEntry> events = f_.TakeEvents();
        if (c.result == IoResult::kReceived) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(h_->rx_message->data_len(), 8u) << "held for the rest";
            continue;
        }
        EXPECT_EQ(h_->rx_message->data_len(), 0u);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event->type(), Event::kSocketError);
        EXPECT_EQ(events[0].event->what(), "RecvActor, message length 1001 above the maximum 1000");
        delete events[0].event;
    }
    // One line for the framed case and one for the follow-up case that went over the limit.
    EXPECT_EQ(log.Count("message length 1001 above the maximum 1000"), 2u);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_TRUE(handler.frames.empty());
}

TEST_F(ActorStepsTest, UnknownLengthDropsAFollowUpCountLeftFromTheMessageBefore) {
    SavedLenHandler handler;
    LengthTemplate framing;
    Use(&handler, &framing);
    // A has 100 bytes and B has 20. The first read brings 60, so 40 are missing; the second brings
    // those 40 and 3 of B. If the count of 40 survived, the last 17 bytes would not be enough to
    // trigger a delivery.
    const std::string a = Frame(std::string(96, 'a')), b = Frame(std::string(16, 'b'));
    // A in two parts, the second ending with 3 bytes of B: too few to read B's length.
    socket_->reads = {ScriptedSocket::Bytes(a.substr(0, 60)),
                      ScriptedSocket::Bytes(a.substr(60) + b.substr(0, 3)),
                      ScriptedSocket::Bytes(b.substr(3))};
    Receive();
    EXPECT_EQ(h_->rx_message->ref_count.load(), 40);
    Receive();
    EXPECT_EQ(handler.messages, std::vector<std::string>{a});
    Receive();  // the 17 bytes that complete B, fewer than A's old count of 40
    EXPECT_EQ(handler.messages, (std::vector<std::string>{a, b}));
}

TEST_F(ActorStepsTest, ForwardAcquireKeepsTheMessageAndMovesTheTailOn) {
    SavedLenHandler handler;
    handler.keep_first = true;
    LengthTemplate framing;
    Use(&handler, &framing);
    // A 100-byte frame, followed in the same read by the first 50 bytes of the next one.
    const std::string first = Frame(std::string(96, 'k'));
    const std::string next = Frame(std::string(76, 'n'));  // 80 bytes, 50 of them arrive
    socket_->reads = {ScriptedSocket::Bytes(first + next.substr(0, 50))};
    Message* own = h_->rx_message;
    EXPECT_EQ(Receive(), IoResult::kReceived);
    ASSERT_EQ(handler.kept, own);
    // The kept message is trimmed to its own frame. The 50 bytes behind it were moved to a fresh
    // message, which the endpoint now receives into.
    EXPECT_EQ(std::string(own->const_data(), own->data_len()), first);
    Message* fresh = h_->rx_message;
    ASSERT_NE(fresh, own);
    EXPECT_EQ(std::string(fresh->const_data(), fresh->data_len()), next.substr(0, 50));
    // The missing count moved along with the tail: 80 - 50 = 30.
    EXPECT_EQ(fresh->ref_count.load(), 30);
    MessageImpl::DeleteMessage(own);  // now the handler's
    socket_->reads = {ScriptedSocket::Bytes(next.substr(50))};
    Receive();
    EXPECT_EQ(handler.messages.back(), next);
}

TEST_F(ActorStepsTest, EndOfStreamAndErrorsArePostedWouldBlockIsNot) {
    struct Case {
        ScriptedSocket::Read read;
        IoResult result;
        int event_type;  // -1: no event
        std::string what;
    };
    const std::vector<Case> cases = {
        {ScriptedSocket::Error(EAGAIN), IoResult::kWouldBlock, -1, ""},
        {ScriptedSocket::EndOfStream(), IoResult::kEndOfStream, Event::kSocketError,
         "end of stream"},
        {ScriptedSocket::Error(ECONNRESET), IoResult::kFailure, Event::kSocketError,
         std::string("RecvActor, ") + strerror(ECONNRESET)},
    };
    CountingMessageHandler handler;
    Use(&handler);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error cases clear this flag, so it is set again to make each case start alike.
        h_->tx_enabled.store(1);
        socket_->reads = {c.read};
        EXPECT_EQ(Receive(), c.result);
        std::vector<ControlActor::EventEntry> events = f_.TakeEvents();
        if (c.event_type < 0) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(h_->tx_enabled.load(), 1) << "nothing for the send side to give up";
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].header, h_);
        EXPECT_TRUE(events[0].rx_side);
        EXPECT_EQ(events[0].event->type(), c.event_type);
        EXPECT_EQ(events[0].event->what(), c.what);
        EXPECT_EQ(h_->tx_enabled.load(), 0) << "an error tells the send side to give up";
        delete events[0].event;
    }
    EXPECT_EQ(handler.calls, 0);
}

TEST_F(ActorStepsTest, FullEventQueueDropsTheEventAndLeavesTheSendSide) {
    CountingMessageHandler handler;
    Use(&handler);
    // Events are pushed until the queue refuses one. The refused event still belongs to the caller
    // and is deleted here; the queued ones are freed by TearDown.
    for (;;) {
        auto* filler = new EventEndOfStream();
        if (f_.control.event_queue->PushConcurrent({h_, filler, true}) != 0) {
            delete filler;
            break;
        }
    }
    socket_->reads = {ScriptedSocket::EndOfStream()};
    EXPECT_EQ(Receive(), IoResult::kEndOfStream);
    // In the test before, a posted event went with `tx_enabled` being cleared. Here no event got
    // through, so the send side is left on, although the result still reports the end of stream.
    EXPECT_EQ(h_->tx_enabled.load(), 1);
}

TEST_F(ActorStepsTest, OneGatherWriteTakesAtMost128Messages) {
    // Every message is 2 bytes long, a letter and a digit, so the 200 of them add up to the 400
    // bytes checked at the end.
    for (int i = 0; i < 200; ++i) Queue(ep_, "m" + std::to_string(i % 10));
    EXPECT_EQ(Send(), SendResult::kWritten);
    EXPECT_EQ(socket_->gathered, std::vector<size_t>{128});
    // 200 - 128 = 72 messages wait for the next write.
    EXPECT_EQ(h_->tx_queue->Size(), 72u);
    EXPECT_EQ(Send(), SendResult::kWritten);
    EXPECT_EQ(socket_->gathered, (std::vector<size_t>{128, 72}));
    EXPECT_EQ(Send(), SendResult::kNothingQueued);
    EXPECT_EQ(h_->tx_bytes.load(), 400u);
}

TEST_F(ActorStepsTest, PartialWriteResumesInsideTheThirdMessage) {
    std::string all;
    for (char c : std::string("abcde")) {
        Queue(ep_, std::string(100, c));
        all += std::string(100, c);
    }
    // 250 bytes cover two messages of 100 and 50 of the third; the next 30 bring that one to 80.
    // The third send has no limit left in the script and writes the remaining 20 + 100 + 100.
    socket_->write_limits = {250, 30};
    EXPECT_EQ(Send(), SendResult::kWritten);
    EXPECT_EQ(h_->tx_queue->Size(), 3u) << "the first two are released";
    // The offset into the head message is kept between sends; without it the next write would
    // repeat these 50 bytes.
    EXPECT_EQ(h_->tx_head_sent, 50u);
    EXPECT_EQ(Send(), SendResult::kWritten);  // 30 more of the third
    EXPECT_EQ(h_->tx_head_sent, 80u);
    EXPECT_EQ(Send(), SendResult::kWritten);
    EXPECT_EQ(h_->tx_head_sent, 0u);
    EXPECT_EQ(h_->tx_queue->Size(), 0u);
    EXPECT_EQ(socket_->written, all);
}

TEST_F(ActorStepsTest, FullSocketWouldBlockOtherErrorsFail) {
    Queue(ep_, "payload");
    // Two scripted errors; once they are used up the third send goes through, which shows that the
    // message survived both.
    socket_->write_limits = {-EAGAIN, -EPIPE};
    EXPECT_EQ(Send(), SendResult::kWouldBlock);
    EXPECT_EQ(Send(), SendResult::kFailure);
    EXPECT_EQ(h_->tx_queue->Size(), 1u) << "nothing written, nothing released";
    EXPECT_EQ(Send(), SendResult::kWritten);
}

// Decides by the message's first byte: 'a' send and never ask again, 'b' send, else skip.
class FirstByteHook : public PreSendHandler {
public:
    int32_t OnPreSend(void* ctx, Message* m, EndpointHeader*) override {
        seen.push_back(m);
        contexts.push_back(ctx);
        const char c = m->data()[0];
        return c == 'a' ? 1 : c == 'b' ? 0 : 7;
    }
    // Receives what the write returned, such as 3 for the three bytes accepted in the test below.
    void OnPostSend(void*, int32_t result) override { results.push_back(result); }
    std::vector<Message*> seen;
    std::vector<void*> contexts;
    std::vector<int32_t> results;
};

TEST_F(ActorStepsTest, PreSendHookSendsSkipsAndIsAskedOnce) {
    FirstByteHook hook;
    // The engine keeps a plain pointer to this local hook and outlives it, so the test resets the
    // pointer at its end.
    f_.engine.pre_send_handler = &hook;
    int ctx = 0;
    h_->share_ctx.store(&ctx);
    Queue(ep_, "a-one");
    Queue(ep_, "c-skip");
    Queue(ep_, "b-two");
    // Three of the five bytes of "a-one" go out. The head stays queued, and with it the two
    // messages behind it, even the one to be skipped.
    socket_->write_limits = {3};
    EXPECT_EQ((Send<true>()), SendResult::kWritten);
    ASSERT_EQ(hook.seen.size(), 3u);
    EXPECT_EQ(hook.contexts[0], &ctx);
    EXPECT_EQ(hook.results, std::vector<int32_t>{3});
    EXPECT_EQ(h_->tx_queue->Size(), 3u);
    // The head is part way and answered 1: not asked again. The one that answered 0 is.
    EXPECT_EQ((Send<true>()), SendResult::kWritten);
    // Only one more question was asked: the partly sent head and the skipped message were both
    // settled by the first round.
    ASSERT_EQ(hook.seen.size(), 4u);
    EXPECT_EQ(hook.seen[3], hook.seen[2]);
    EXPECT_EQ(socket_->written, "a-oneb-two");

    Queue(ep_, "c-only");
    EXPECT_EQ((Send<true>()), SendResult::kWritten) << "all skipped: released unwritten";
    EXPECT_EQ(h_->tx_queue->Size(), 0u);
    // Still two gathering writes, so the socket was not touched for a send in which everything was
    // skipped.
    EXPECT_EQ(socket_->gathered.size(), 2u);
    f_.engine.pre_send_handler = nullptr;
}

TEST_F(ActorStepsTest, MultiGivesTheHookAPrivateCopyOfASharedMessage) {
    FirstByteHook hook;
    f_.engine.pre_send_handler = &hook;
    // The second endpoint's queue holds the other reference, which keeps `shared` valid for the
    // checks after the send.
    TcpEndpoint* other = f_.NewEndpoint(EngineFixture::ConnectProperty());
    ASSERT_NE(other, nullptr);
    Message* shared = ep_->NewMessage(8);
    memcpy(shared->data(), "b-shared", 8);
    shared->set_data_len(8);
    ASSERT_EQ(Endpoint::SendMsg({ep_, other}, shared), 0);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((Send<true, true>()), SendResult::kWritten);
    ASSERT_EQ(hook.seen.size(), 1u);
    // The hook gets a copy because the original is still queued on the other endpoint, where a
    // change made by the hook would show up too.
    EXPECT_NE(hook.seen[0], shared);
    EXPECT_EQ(shared->ref_count.load(), 1) << "this endpoint's reference went with the copy";
    EXPECT_EQ(socket_->written, "b-shared");
    f_.engine.pre_send_handler = nullptr;
}

}  // namespace actor_steps_test
}  // namespace io_engine
}  // namespace tuk_impl
