#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/fake_socket.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// An engine whose loops hand their work to recorders instead of the connection, timer and
// receive processing, over fake sockets. Made with Init like a real engine; a test that starts
// it stops it before it goes, while the overrides still exist.
class RecordingEngine : public UdpEngineImpl {
public:
    struct CtrlMessage {
        std::string bytes;
        uint32_t ip;
        uint16_t port;
    };

    ~RecordingEngine() override { Stop(); }

    void ProcessCtrlMessage(const char* message, uint32_t len, const sockaddr_in& sender) override {
        std::lock_guard<std::mutex> lock(mutex);
        ctrl.push_back({std::string(message, len), sender.sin_addr.s_addr, sender.sin_port});
    }
    void ProcessCommand(Command* cmd) override {
        if (on_command) on_command(*cmd);
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(*cmd);
    }
    void ProcessHistory(uint16_t count) override {
        history_calls.fetch_add(1);
        history_count.store(count);
    }
    void ProcessTimer(uint16_t count) override {
        timer_calls.fetch_add(1);
        timer_count.store(count);
    }
    void HandleDataFrame(char* data, uint32_t len, uint32_t, uint16_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.emplace_back(data, len);
    }

    FakeSocket* ctrl_fake() { return static_cast<FakeSocket*>(ctrl_socket_); }
    FakeSocket* data_fake() { return static_cast<FakeSocket*>(data_socket_); }

    std::mutex mutex;
    std::vector<CtrlMessage> ctrl;
    std::vector<Command> commands;
    std::vector<std::string> frames;
    std::function<void(const Command&)> on_command;  // runs on the ack thread
    std::atomic<uint64_t> history_calls{0}, timer_calls{0};
    std::atomic<uint16_t> history_count{0}, timer_count{0};
};

// A real engine whose manager leaves the history records to the test that reads them.
class HistoryKeepingEngine : public UdpEngineImpl {
public:
    ~HistoryKeepingEngine() override { Stop(); }
    void ProcessHistory(uint16_t) override {}
};

// A connection as the handshake leaves it, built straight into `engine`'s table: peer
// `peer_id` at 127.0.0.1, control port 9000 and data port 9001.
inline EndpointImpl* AddEstablished(UdpEngineImpl& engine, uint64_t peer_id,
                                    tuk::rudp::EventHandler* events,
                                    tuk::rudp::MessageHandler* messages) {
    Connection* c = engine.BuildConnDataStructure();
    EndpointImpl* ep = engine.NewEndpoint();
    c->ctrl_socket = engine.ctrl_socket_;
    c->ack_socket = engine.ack_socket_;
    c->data_socket = engine.data_socket_;
    c->peer_conn_id = peer_id;
    c->peer_ip = htonl(INADDR_LOOPBACK);
    c->peer_ctrl_port = htons(9000);
    c->event_handler = events;
    c->message_handler = messages;
    ep->conn_id = c->conn_id.load();
    ep->peer_conn_id = peer_id;
    ep->peer_data_ip = htonl(INADDR_LOOPBACK);
    ep->peer_data_port = htons(9001);
    ep->connection = c;
    ep->data_socket = engine.data_socket_;
    c->endpoint = ep;
    c->state.store(kEstablished);
    return ep;
}

// A bag for fake sockets: nothing is bound, so any port will do.
inline Property FakeEngineBag() {
    Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("ControlPort", 41000);
    p.SetValue("DataPort", 42000);
    p.SetValue("CommandQueueSize", 64);
    p.SetValue("TxRingBufferNum", 8u);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 8192);
    p.SetValue("HistoryMsgPoolReserveSize", 4096);
    return p;
}

// A recording engine initialised from `props` over fake sockets (the scope must outlive it).
inline std::unique_ptr<RecordingEngine> MakeRecordingEngine(Property props) {
    auto engine = std::make_unique<RecordingEngine>();
    EXPECT_EQ(engine->Init(props), 0) << UdpEngine::GetLastError();
    return engine;
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
