#pragma once

// An in-memory reliable-UDP engine for the session tests: what the kit engine does on a network
// is fired by the test (handshake, events, messages), on a thread of its own as the engine's
// threads would, and the sends record their bytes and answer as scripted.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/rudp_kit.h"

namespace zor_test {

// One connection the fake engine made. The three handlers are those the connect bag named.
class FakeEndpoint : public tuk_impl::rudp::Endpoint {
public:
    FakeEndpoint() = default;
    ~FakeEndpoint() = default;

    tuk::Property connect_props;
    tuk::rudp::ConnectHandler* connect_handler = nullptr;
    tuk::rudp::EventHandler* event_handler = nullptr;
    tuk::rudp::MessageHandler* message_handler = nullptr;
    uint16_t local_ctrl_port = 41000;
    uint16_t local_data_port = 41001;
    uint16_t remote_data_port = 42001;
};

class FakeRudpKit;

class FakeUdpEngine : public tuk_impl::rudp::UdpEngine {
public:
    FakeUdpEngine(FakeRudpKit& kit, const tuk::Property& props)
        : create_props(props), kit_(kit) {}

    tuk_impl::rudp::Endpoint* Connect(tuk::Property& props) override;
    void Start(tuk::Property) override { ++starts; }
    void Stop() override { ++stops; }
    int CollectIndicator(std::string& out) override;
    unsigned GetTxRingBufNum() override { return 16; }
    unsigned GetRxRingBufNum() override { return 32; }
    char* NewBuffer(unsigned size) override { return NewLiteBuffer(size); }
    char* NewLiteBuffer(unsigned size) override;
    void DeleteBuffer(char* buf) override;

    const tuk::Property create_props;
    int starts = 0;
    int stops = 0;
    std::vector<std::unique_ptr<FakeEndpoint>> endpoints;
    std::vector<std::unique_ptr<char[]>> buffers;  // handed out
    std::vector<char*> deleted_buffers;

private:
    FakeRudpKit& kit_;
};

class FakeRudpKit : public zor::api::impl::RudpKit {
public:
    ~FakeRudpKit() override;

    Engine* Create(tuk::Property& props) override;
    const char* GetLastError() override;
    int GetStackType(std::string& ip) override;
    int SendMsg(Endpoint* ep, const char* data, uint32_t len) override;
    int SendLiteMsg(Endpoint* ep, const char* data, uint32_t len) override;
    int SendLiteMsgInPlace(Endpoint* ep, const char* buf, uint32_t len) override;
    void Close(Endpoint* ep, int reason) override;
    // The fake acknowledges every frame at once.
    int64_t Unacknowledged(Endpoint*) override { return 0; }
    std::string LocalIp(Endpoint* ep) override { return "127.0.0.1"; }
    uint16_t LocalCtrlPort(Endpoint* ep) override;
    uint16_t LocalDataPort(Endpoint* ep) override;
    std::string RemoteIp(Endpoint* ep) override { return "127.0.0.2"; }
    uint16_t RemoteCtrlPort(Endpoint* ep) override { return 42000; }
    uint16_t RemoteDataPort(Endpoint* ep) override;

    // What a send path answers next; 0 once its script is used up.
    enum SendPath { kCopy, kLite, kZeroCopy };
    void Script(SendPath path, std::vector<int> results);
    struct Sent {
        SendPath path;
        std::string bytes;
    };
    std::vector<Sent> sent();         // the sends that answered 0
    int attempts(SendPath path);      // every call, whatever it answered
    std::vector<int> closes();        // the reasons of every endpoint close

    // The handlers' side, each called on a thread of its own that the call waits for. Fire
    // the handshake: the bag the connection filled in OnConnect comes back.
    tuk::Property FireConnect(FakeEndpoint* ep);
    void FireEvent(FakeEndpoint* ep, int type);
    void FireMessage(FakeEndpoint* ep, const std::string& bytes);
    // The engine-like thread of the last Fire call.
    std::thread::id last_fire_thread();

    // Scripted answers of the engine.
    bool fail_create = false;
    bool refuse_connect = false;
    std::map<std::string, int> stack_types;  // by address; 1 for any other
    std::string error_text = "fake engine error";
    // Sends that began while another send was inside the engine.
    int overlapping_sends() const { return overlapping_sends_.load(); }
    // A buffer sent without copying is the engine's: it reuses it at once.
    bool recycle_sent_buffers = false;

    // Engines made so far (owned by whoever holds them: the UDPEngine wrapper deletes its
    // own). The last endpoint of the last engine.
    std::vector<FakeUdpEngine*> engines;
    FakeEndpoint* last_endpoint();

private:
    friend class FakeUdpEngine;
    class OverlapCheck;
    std::atomic<int> sends_inside_{0};
    std::atomic<int> overlapping_sends_{0};
    void SetError(const std::string& text);

    std::mutex mutex_;
    std::map<SendPath, std::deque<int>> scripts_;
    std::map<SendPath, int> attempts_;
    std::vector<Sent> sent_;
    std::vector<int> closes_;
    std::thread::id last_fire_thread_;
};

}  // namespace zor_test
