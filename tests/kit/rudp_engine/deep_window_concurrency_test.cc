// A window as deep as a burst, on 127.0.0.1: one engine sends thousands of messages as fast as
// the calls return, its peer takes them at a fraction of that pace and answers each (as a
// gateway answers orders, so acknowledgements flow both ways); in one case the peer's engine
// stands still for three heartbeat intervals mid-burst, as a process stopped by a signal
// would, then goes on. Whatever the sockets drop meanwhile: neither end takes the other for
// silent, every message is answered once, the sender's heartbeats leave on time, and its resends
// follow what the peer lost instead of storming.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/cache_aligned.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/socket_factory.h"
#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/rudp_test_config.h"

namespace tuk_impl {
namespace rudp {
namespace deep_window_concurrency_test {

using testing::RecordingHandler;
using testing::ScaledMs;

constexpr int kEventEndOfStream = 0;
constexpr int kEventHeartbeatTimeout = 2;
constexpr int kEventClosed = 3;
constexpr uint32_t kHeartbeatType = 5;

// When the sender's engine put a heartbeat on its control socket: a kernel socket that notes
// them, made for the sender's engine alone.
std::mutex g_beats_mutex;
std::vector<uint64_t> g_beats;
// While set, each socket notes the widest gap between two reads of it.
std::atomic<bool> g_noting_reads{false};

class alignas(64) BeatNotingSocket : public StackUdpSocket {
public:
    int CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) override {
        uint32_t type = 0;
        if (len >= sizeof type) std::memcpy(&type, data, sizeof type);
        if (type == kHeartbeatType) {
            std::lock_guard<std::mutex> lock(g_beats_mutex);
            g_beats.push_back(MonotonicNs());
        }
        return StackUdpSocket::CtrlUnsafeSend(data, len, dest);
    }
    // The manager thread reads the control socket every turn, and looks at the heartbeats as
    // often: the widest gap between its reads is how long the machine (or a turn) kept it from
    // them.
    int Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) override {
        const uint64_t now = MonotonicNs();
        const uint64_t last = last_read_ns_.exchange(now, std::memory_order_relaxed);
        if (last != 0 && g_noting_reads.load(std::memory_order_relaxed) &&
            now - last > widest_read_gap_ns_.load(std::memory_order_relaxed)) {
            widest_read_gap_ns_.store(now - last, std::memory_order_relaxed);
        }
        return StackUdpSocket::Receive(data, len, src_ip, src_port);
    }
    uint64_t widest_read_gap_ns() const {
        return widest_read_gap_ns_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> last_read_ns_{0};
    std::atomic<uint64_t> widest_read_gap_ns_{0};
};
IUdpSocket* MakeBeatNoting() { return cache_aligned_new<BeatNotingSocket>(); }

// The peer's engine, which stands still on request: its manager thread at its next history
// phase, its receive thread at its next frame, its ack thread at its next command, until let go.
class StoppableEngine : public UdpEngineImpl {
public:
    ~StoppableEngine() override {
        Resume();
        Stop();
    }
    void Halt() { halted_.store(true); }
    void Resume() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            halted_.store(false);
        }
        resumed_.notify_all();
    }
    void ProcessHistory(uint16_t count) override {
        Hold();
        UdpEngineImpl::ProcessHistory(count);
    }
    void ProcessCommand(Command* cmd) override {
        Hold();
        UdpEngineImpl::ProcessCommand(cmd);
    }
    void HandleDataFrame(char* data, uint32_t len, uint32_t ip, uint16_t port) override {
        Hold();
        UdpEngineImpl::HandleDataFrame(data, len, ip, port);
    }

private:
    void Hold() {
        if (!halted_.load()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        resumed_.wait(lock, [&] { return !halted_.load(); });
    }
    std::atomic<bool> halted_{false};
    std::mutex mutex_;
    std::condition_variable resumed_;
};

// The peer's answers leave from a thread of their own, as the gateway simulator's do: an engine
// thread never waits for room in the window.
class Answerer {
public:
    ~Answerer() { Stop(); }
    // Before the peer's engine goes; answers asked for later are dropped.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Start(EndpointImpl* ep) {
        ep_ = ep;
        thread_ = std::thread([this] { Run(); });
    }
    void Answer(std::string frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(frame));
        }
        wake_.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::string frame = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            while (ep_->send_msg(frame.data(), static_cast<unsigned>(frame.size())) == 5 &&
                   !Stopping())
                std::this_thread::yield();
            lock.lock();
        }
    }
    bool Stopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }
    EndpointImpl* ep_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

uint64_t KernelDrops(IUdpSocket* socket) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    const int fd = static_cast<StackUdpSocket*>(socket)->fd_;
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0) return 0;
    return info[SK_MEMINFO_DROPS];
}

std::string Numbered(uint32_t i) {
    std::string m(120, static_cast<char>('a' + i % 26));
    std::memcpy(&m[0], &i, sizeof i);
    return m;
}
uint32_t NumberOf(const char* data, int len) {
    uint32_t i = UINT32_MAX;
    if (len >= static_cast<int>(sizeof i)) std::memcpy(&i, data, sizeof i);
    return i;
}

// The application of either end. Its receive thread, which never sleeps while an engine-level
// handler is set, pauses on its idle callbacks, as the gateway simulator's does: the test's
// polling threads leave the processors to the engines' other threads.
class PausingHandler : public RecordingHandler {
public:
    void ExtraCallback() override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }
};

struct Case {
    const char* name;
    bool halt;  // the peer stands still for three heartbeat intervals once half are sent
};

class DeepWindow : public ::testing::TestWithParam<Case> {};

TEST_P(DeepWindow, StaysUpAnswersEachOnceBeatsOnTimeAndResendsOnlyWhatWasLost) {
    const Case run = GetParam();
    constexpr uint32_t kMessages = 8000;  // within the peer's reorder window (8192)
    // As the library and its gateway at a tenth of their times: heartbeats a second apart,
    // the gateway's silence limit five of them, the library's fifteen.
    const uint64_t beat_us = static_cast<uint64_t>(ScaledMs(100)) * 1000;
    const auto timers = [&](Property& p, uint64_t silence_beats) {
        p.SetValue("HeartbeatInvMicro", static_cast<unsigned long>(beat_us));
        p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(silence_beats * beat_us));
        p.SetValue("RetransTimeoutMicro", 500);
        p.SetValue("RetransThresholdMicro", 1000000UL);
    };

    // The peer: the engine's defaults for resends, receive buffers that hold the burst (as
    // far as net.core.rmem_max allows), reading 10 messages a millisecond at most (a tenth or
    // less of the sender's pace) and answering each.
    PausingHandler peer_h;
    peer_h.keep_messages = false;
    Answerer answers;
    std::atomic<uint32_t> taken{0};
    std::vector<std::atomic<uint8_t>> delivered(kMessages);
    auto tick_end = std::chrono::steady_clock::now();
    uint32_t in_tick = 0;
    peer_h.on_message = [&](EndpointImpl*, const char* data, int len) {
        if (++in_tick > 10) {
            std::this_thread::sleep_until(tick_end);
            tick_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            in_tick = 1;
        }
        const uint32_t i = NumberOf(data, len);
        if (i < kMessages) delivered[i].fetch_add(1);
        taken.fetch_add(1);
        answers.Answer(std::string(data, static_cast<size_t>(len)));
    };
    peer_h.on_event = [&](EndpointImpl* ep, int type) {
        // As the gateway does: a client it takes for silent is given up.
        if (type == kEventHeartbeatTimeout) ep->Close(1);
    };
    Property peer_props = zor_test::SmallEngineProperty();
    testing::PutQuickTimers(peer_props);
    testing::PatientConnects(peer_props);
    timers(peer_props, 5);
    peer_props.SetValue("RxRingBufferNum", 4096u);
    testing::PutHandlers(peer_props, peer_h, true);
    auto peer = std::make_unique<StoppableEngine>();
    ASSERT_EQ(peer->Init(peer_props), 0) << UdpEngine::GetLastError();
    peer->Start(Property());
    // The answers stop before the peer's engine goes, which they send on.
    struct StopAnswers {
        Answerer& answers;
        ~StopAnswers() { answers.Stop(); }
    } stop_answers{answers};

    // The sender: a window as deep as the burst, its control socket noting heartbeats.
    {
        std::lock_guard<std::mutex> lock(g_beats_mutex);
        g_beats.clear();
    }
    PausingHandler client_h;
    client_h.keep_messages = false;
    std::vector<std::atomic<uint8_t>> answered(kMessages);
    client_h.on_connect = [](EndpointImpl*, Property& bag) {
        bag.SetValue("ThresholdNum", static_cast<int>(kMessages + 1000));
    };
    client_h.on_message = [&](EndpointImpl*, const char* data, int len) {
        const uint32_t i = NumberOf(data, len);
        if (i < kMessages) answered[i].fetch_add(1);
    };
    const SocketMaker kernel = SetSocketMaker(kStackKernel, &MakeBeatNoting);
    testing::EnginePtr client = testing::StartEngine(client_h, false, [&](Property& p) {
        testing::PatientConnects(p);
        timers(p, 15);
        p.SetValue("TxRingBufferNum", 1024u);
        p.SetValue("HistoryMsgPoolSize", 8 << 20);
    });
    SetSocketMaker(kStackKernel, kernel);
    ASSERT_TRUE(client);
    EndpointImpl* ep = testing::ConnectTo(client, peer->ctrl_port_);
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(peer_h.WaitConnects(1));
    answers.Start(peer_h.connects()[0]);

    g_noting_reads.store(true);
    for (uint32_t i = 0; i < kMessages; ++i) {
        const std::string m = Numbered(i);
        ASSERT_EQ(ep->send_msg(m.data(), static_cast<unsigned>(m.size())), 0) << i;
        if (run.halt && i == kMessages / 2) peer->Halt();
    }
    if (run.halt) {
        std::this_thread::sleep_for(std::chrono::microseconds(3 * beat_us));
        peer->Resume();
    }
    const auto all_answered = [&] {
        for (auto& a : answered)
            if (a.load() == 0) return false;
        return true;
    };
    const bool done = client_h.WaitUntil(all_answered, 60000);
    g_noting_reads.store(false);
    const auto* ctrl = dynamic_cast<BeatNotingSocket*>(testing::Impl(client)->ctrl_socket_);
    ASSERT_NE(ctrl, nullptr);
    const uint64_t held_back_ns = ctrl->widest_read_gap_ns();
    const uint64_t resends = Read(testing::Impl(client)->process_retrans_timer_nr);
    const uint64_t peer_drops = KernelDrops(peer->data_socket_);
    std::vector<uint64_t> beats;
    {
        std::lock_guard<std::mutex> lock(g_beats_mutex);
        beats = g_beats;
    }

    ASSERT_TRUE(done) << taken.load() << " of " << kMessages << " taken by the peer";
    // Neither end took the other for silent, nor ended the connection.
    for (RecordingHandler* h : {&client_h, &peer_h}) {
        EXPECT_EQ(h->Count(kEventHeartbeatTimeout), 0);
        EXPECT_EQ(h->Count(kEventEndOfStream), 0);
        EXPECT_EQ(h->Count(kEventClosed), 0);
    }
    for (uint32_t i = 0; i < kMessages; ++i) {
        ASSERT_EQ(delivered[i].load(), 1) << i;
        ASSERT_EQ(answered[i].load(), 1) << i;
    }
    // Every heartbeat left within half an interval of its time, however many resends were due,
    // but for what a loaded machine kept the manager thread from its turns (twice the widest gap
    // between its reads of the control socket, which it looks at the heartbeats about as often
    // as: a few microseconds unloaded).
    ASSERT_GE(beats.size(), 2u);
    uint64_t widest = 0;
    for (size_t i = 1; i < beats.size(); ++i) widest = std::max(widest, beats[i] - beats[i - 1]);
    EXPECT_LE(widest, beat_us * 1500 + 2 * held_back_ns)
        << beats.size() << " heartbeats; the manager thread's turns up to " << held_back_ns / 1000
        << " us apart";
    // A frame the peer took is not sent again (but for a probe now and then), and one its
    // socket dropped about once (a resend dropped again takes another).
    const uint64_t taken_twice = Read(peer->receive_duplicate_msg_nr);
    EXPECT_LE(taken_twice, kMessages / 50) << resends << " resends";
    EXPECT_LE(resends, taken_twice + 2 * peer_drops)
        << peer_drops << " dropped at the peer, " << kMessages << " sent";
}

INSTANTIATE_TEST_SUITE_P(Bursts, DeepWindow,
                         ::testing::Values(Case{"PeerKeepsGoing", false},
                                           Case{"PeerStandsStill", true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace deep_window_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
