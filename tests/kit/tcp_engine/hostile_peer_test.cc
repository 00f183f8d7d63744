// Peers that announce more than they should: a length header claiming gigabytes, on its own
// connection, while another client of the same engine (and of the same actor) goes on
// exchanging small messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace io_engine {
namespace hostile_peer_test {

using test::AcceptScript;
using test::Frame;
using test::KitLogRecorder;
using test::LengthTemplate;
using test::ListenOn;
using test::ReadFor;
using test::RecordingHandler;
using test::ResidentKiB;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;
using test::WriteAll;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTwoGiB = 0x7FFFFFFF;  // the most a framing's int can announce
constexpr uint32_t kMax = TcpEngineImpl::kDefaultMaxMessageLength;

// WaitFor and ReadFor scale it.
constexpr std::chrono::milliseconds kBound(10000);
// The longest the other client's message may wait (scaled): a moment of scheduling on a loaded
// machine. An actor that stops for the claim (room set aside or cleared for it, a wait for its
// bytes) holds that message far longer.
constexpr std::chrono::milliseconds kServedWithin(250);

// A plain blocking client on 127.0.0.1.
int ConnectPlain(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A message head announcing `total` bytes (head included), then `body` bytes of it.
std::string Announce(uint32_t total, size_t body) {
    std::string out(4, '\0');
    memcpy(&out[0], &total, 4);
    return out + std::string(body, 'h');
}

// Frames by the same 4-byte length as LengthTemplate, through set_follow_up: asks for the
// rest of a message until it is held whole, then records it.
class FollowUpFraming : public MessageHandler {
public:
    int OnMessage(Message* m) override {
        const uint32_t held = m->data_len();
        if (held < 4) {
            m->set_follow_up(0, static_cast<int32_t>(4 - held));
            return 1;
        }
        uint32_t total = 0;
        memcpy(&total, m->const_data(), 4);
        if (total > held) {
            m->set_follow_up(0, static_cast<int32_t>(total - held));
            return 1;
        }
        ++messages;
        m->set_follow_up(total, 0);
        return 1;
    }
    std::atomic<int> messages{0};
};

// The server's user: records the events, closes what ended.
struct ServerEvents : EventHandler {
    void OnEvent(Endpoint* ep, Event* e) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(e->what());
        }
        if (e->level() == Event::kError) {
            ++errors;
            ep->Close(0);
        }
    }
    size_t Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const std::string& t : texts) n += t.find(text) != std::string::npos;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
    std::atomic<int> errors{0};
};

// A server engine with one duplex actor: every connection's bytes go through the same thread.
class HostilePeerTest : public ::testing::Test {
protected:
    void Start(bool framed, Property p = TestEngineProperty()) {
        p.SetValue("UseDuplexIOActor", true);
        accept_.body = [this, framed](Endpoint*, Property& q) {
            if (framed) {
                q.SetValue("MessageHandler", static_cast<void*>(&messages_));
                q.SetValue("DecodeTemplate", static_cast<void*>(&framing_));
            } else {
                q.SetValue("MessageHandler", static_cast<void*>(&follow_up_));
            }
        };
        server_ = std::make_unique<TcpEngineImpl>();
        ASSERT_EQ(server_->Init(p), 0);
        port_ = UnusedPort();
        ASSERT_NE(server_->ToAccept(ListenOn(port_, &accept_, &events_)), nullptr);
    }
    void TearDown() override {
        if (server_) server_->Exit();
    }
    int Delivered() { return static_cast<int>(messages_.count()) + follow_up_.messages.load(); }
    // A small message from a well-behaved client, delivered promptly: how long it took.
    double SmallMessageMillis(int fd) {
        const int before = Delivered();
        const auto sent = Clock::now();
        WriteAll(fd, Frame("ping"));
        EXPECT_TRUE(WaitFor([&] { return Delivered() == before + 1; }, kBound));
        const double millis = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        EXPECT_LT(millis, static_cast<double>(zor_test::Scaled(kServedWithin).count()));
        return millis;
    }

    KitLogRecorder log_;  // outlives the engine's threads
    LengthTemplate framing_;
    RecordingHandler messages_;
    FollowUpFraming follow_up_;
    AcceptScript accept_;
    ServerEvents events_;
    std::unique_ptr<TcpEngineImpl> server_;
    uint16_t port_ = 0;
};

// A peer announces a message longer than the maximum ("MaxMessageLength", 64 MiB by default):
// its connection alone is closed, with an error event and a log line that say why, before any
// memory is set aside for the message; the other client is served at once meanwhile.
TEST_F(HostilePeerTest, AClaimAboveTheMaximumClosesOnlyThatConnection) {
    struct Case {
        const char* name;
        uint32_t claim;
        bool framed;  // by a DecodeTemplate, else by the handler's follow-up
    };
    for (const Case& c : std::vector<Case>{{"2 GiB, framed", kTwoGiB, true},
                                           {"one byte above, framed", kMax + 1, true},
                                           {"2 GiB, handler's follow-up", kTwoGiB, false}}) {
        SCOPED_TRACE(c.name);
        const std::string why = "message length " + std::to_string(c.claim) +
                                " above the maximum " + std::to_string(kMax);
        const size_t events_before = events_.Count(why);
        const size_t lines_before = log_.Count(why);
        Start(c.framed);
        const int good = ConnectPlain(port_);
        ASSERT_GE(good, 0);
        SmallMessageMillis(good);  // accepted and served
        const long kib_before = ResidentKiB();
        const int hostile = ConnectPlain(port_);
        ASSERT_GE(hostile, 0);
        // The head, then (once a small message went round, so the head is surely read) more
        // bytes of the announced message: the receive that takes them is the one that would
        // make room for the whole claim.
        WriteAll(hostile, Announce(c.claim, 16));
        SmallMessageMillis(good);
        WriteAll(hostile, std::string(4096, 'h'));
        const double millis = SmallMessageMillis(good);
        const long grown_kib = ResidentKiB() - kib_before;
        printf("%s: the other client's message took %.1f ms, resident memory grew %ld KiB\n",
               c.name, millis, grown_kib);
        ASSERT_TRUE(WaitFor([&] { return events_.errors.load() == 1; }, kBound));
        EXPECT_EQ(events_.Count(why), events_before + 1);
        EXPECT_EQ(log_.Count(why), lines_before + 1);
        // The server closed the hostile connection; the good one goes on.
        EXPECT_EQ(ReadFor(hostile, 1, kBound), "");
        SmallMessageMillis(good);
        EXPECT_EQ(events_.errors.load(), 1);
        EXPECT_LT(grown_kib, 64 * 1024) << "resident memory grew by " << grown_kib << " KiB";
        close(hostile);
        close(good);
        server_->Exit();
        server_.reset();
        events_.errors = 0;
    }
}

// A claim up to the maximum is taken, but costs memory only as its bytes arrive: the buffer
// set aside for it is not cleared in full, so the peer that announces 64 MiB and sends a few
// bytes holds up nobody and keeps little.
TEST_F(HostilePeerTest, AClaimUpToTheMaximumCostsMemoryOnlyAsBytesArrive) {
    Start(true);
    const int good = ConnectPlain(port_);
    ASSERT_GE(good, 0);
    SmallMessageMillis(good);
    const long kib_before = ResidentKiB();
    const int slow = ConnectPlain(port_);
    ASSERT_GE(slow, 0);
    WriteAll(slow, Announce(kMax, 16));
    SmallMessageMillis(good);  // the head is surely read by now
    WriteAll(slow, std::string(4096, 's'));
    const double millis = SmallMessageMillis(good);
    SmallMessageMillis(good);  // and so are the bytes after it
    const long grown_kib = ResidentKiB() - kib_before;
    EXPECT_EQ(events_.errors.load(), 0);
    EXPECT_LT(grown_kib, 32 * 1024) << "resident memory grew by " << grown_kib << " KiB";
    printf("the other client's message took %.1f ms, resident memory grew %ld KiB\n", millis,
           grown_kib);
    close(slow);
    close(good);
}

// "MaxMessageLength" sets the bound: a message of exactly that length is delivered, one byte
// more ends the connection.
TEST_F(HostilePeerTest, MaxMessageLengthIsTheLongestMessageTaken) {
    Property p = TestEngineProperty();
    p.SetValue("MaxMessageLength", 4096u);
    Start(true, p);
    const int fd = ConnectPlain(port_);
    ASSERT_GE(fd, 0);
    WriteAll(fd, Frame(std::string(4096 - 4, 'a')));
    ASSERT_TRUE(WaitFor([&] { return messages_.count() == 1; }, kBound));
    EXPECT_EQ(messages_.Messages()[0].size(), 4096u);
    WriteAll(fd, Frame(std::string(4097 - 4, 'b')));
    ASSERT_TRUE(WaitFor([&] { return events_.errors.load() == 1; }, kBound));
    EXPECT_EQ(events_.Count("message length 4097 above the maximum 4096"), 1u);
    EXPECT_EQ(messages_.count(), 1u);
    close(fd);
}

}  // namespace hostile_peer_test
}  // namespace io_engine
}  // namespace tuk_impl
