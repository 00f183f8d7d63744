#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kit/rudp_engine/rudp_socket.h"
#include "kit/rudp_engine/socket_factory.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// A socket the engine makes through the socket factory while a FakeSockets scope is active:
// Init follows a script, Receive hands out queued datagrams, sends are counted. Nothing
// touches the network.
class alignas(64) FakeSocket : public IUdpSocket {
public:
    struct InitCall {
        std::string ip;
        uint16_t port;
        bool unbound;
    };
    struct Datagram {
        std::string bytes;
        uint32_t ip = 0;
        uint16_t port = 0;
    };

    FakeSocket();
    ~FakeSocket() override;

    int OpenDriver(std::string& local_ip) override;
    int Init(std::string ip, uint16_t port, Property& props, std::string& error,
             bool unbound) override;
    int InitTxRingBuf(sockaddr_in&, uint64_t) override { return 0; }
    int Close() override { return 0; }
    int Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) override;
    int Receive(char*& data, uint32_t& len) override;
    // Kept in `sent`, and answered 0.
    int CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) override;
    void SendPrivate(const char*, uint32_t, uint32_t&, HistoryMessage&, const char*, sockaddr_in&,
                     int) override {}
    void SendZeroCopy(pkt_buf*, uint32_t, uint32_t&, int, int) override {}
    void SendLoopMemZeroCopy(pkt_buf*, uint32_t, uint32_t&, int) override {}
    void RegisterQueue(DataCopyQueue* queue) override { queue_ = queue; }
    char* GetPrivateBuf(HistoryMessage&, uint32_t, sockaddr_in&, int) override { return nullptr; }
    char* AllocPrivateMemory(uint32_t, int) override { return nullptr; }
    char* AllocMemory(uint32_t, int) override { return nullptr; }
    void DoTxEventPoll() override { tx_event_polls.fetch_add(1); }
    void CheckAndRefillRxRingBuf() override {}
    void RecycleRingBuf(pkt_buf*) override { recycles.fetch_add(1); }
    uint32_t GetTxRingBufNum() override { return 8; }
    uint32_t GetRxRingBufNum() override { return 8; }
    void OnIdle() override {}
    bool IsNicSwitch() override { return nic_switch.load(); }

    // Queued for Receive; any thread.
    void Push(const std::string& bytes, uint32_t ip = 0, uint16_t port = 0);
    // Receive reports "nothing" this many times before it looks at the queue again.
    void PushEmpty(uint32_t polls);

    // What CtrlUnsafeSend was given, in order.
    std::vector<Datagram> Sent();

    DataCopyQueue* queue_ = nullptr;
    std::atomic<bool> nic_switch{false};
    std::atomic<uint64_t> receive_calls{0};
    std::atomic<uint64_t> tx_event_polls{0};
    std::atomic<uint64_t> recycles{0};

private:
    std::mutex mutex_;
    // Each entry is a datagram or, with `empty` > 0, that many empty polls.
    struct Step {
        Datagram datagram;
        uint32_t empty = 0;
    };
    std::deque<Step> script_;
    std::vector<Datagram> sent_;
    std::string current_;
};

// Puts FakeSocket in for the kernel transport (and, when asked, the ef_vi one) for its scope.
class FakeSockets {
public:
    explicit FakeSockets(bool efvi_too = false);
    ~FakeSockets();

    // errno for an Init call to fail with; 0 lets it succeed. Default: every call succeeds.
    static std::function<int(const FakeSocket::InitCall&)> init_errno;
    // Result of OpenDriver. Default: 0.
    static int open_driver_result;
    // Every Init call, in order.
    static std::vector<FakeSocket::InitCall> calls;
    // When set, engine threads alive at each socket deletion are summed here.
    static bool count_threads_at_delete;
    static int threads_alive_at_delete;
    // The sockets alive now, in creation order (the engine makes control, ack, data).
    static std::vector<FakeSocket*> live;

private:
    SocketMaker saved_kernel_;
    SocketMaker saved_efvi_;
};

// Names of this process's threads, from /proc/self/task/*/comm, leaving out those already
// exiting.
std::vector<std::string> ThreadNames();
// Threads named as the four engine threads.
int CountEngineThreads();

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
