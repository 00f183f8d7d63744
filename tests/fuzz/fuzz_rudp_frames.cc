// Fuzzes what a reliable-UDP engine takes from the network: control messages as the manager
// thread hands them on, and datagrams from the data port as the receive thread does, into an
// engine over fake sockets with one established connection.
//
// Input: byte 0 picks the path (bit 0: data port, else control port) and, with bit 1, points
// the id field at the established connection (a lite word's too), so frames reach its
// sequencing, reorder ring and reassembly without guessing a 64-bit id. Byte 1 on is the
// datagram. The engine is rebuilt every so many inputs, so connections that syncs open and
// frames kept for later do not pile up.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/fake_socket.h"

namespace {

using namespace tuk_impl::rudp;

// Reads every byte it is given, so an overrun shows.
class Reader : public tuk::rudp::MessageHandler,
               public tuk::rudp::ConnectHandler,
               public tuk::rudp::EventHandler {
public:
    void OnMessage(tuk::rudp::Endpoint*, void* data, int len) override {
        const auto* p = static_cast<const unsigned char*>(data);
        for (int i = 0; i < len; ++i) sum_ += p[i];
    }
    void OnConnect(tuk::rudp::Endpoint*, tuk::Property&) override {}
    void OnEvent(tuk::rudp::Endpoint*, tuk::rudp::Event* ev) override { sum_ += ev->type(); }

private:
    unsigned sum_ = 0;
};

constexpr int kInputsPerEngine = 128;

struct Harness {
    testing::FakeSockets fake;
    Reader reader;
    std::unique_ptr<UdpEngineImpl> engine;
    EndpointImpl* ep = nullptr;
    int uses = 0;

    void Renew() {
        engine.reset();
        tuk::Property p;
        p.SetValue("MessageIp", "127.0.0.1");
        p.SetValue("TransportType", "NORMAL");
        p.SetValue("ControlPort", 41000);
        p.SetValue("DataPort", 42000);
        p.SetValue("CommandQueueSize", 64);
        p.SetValue("TxRingBufferNum", 8u);
        p.SetValue("HistoryMsgPoolNum", 1);
        p.SetValue("HistoryMsgPoolSize", 8192);
        p.SetValue("HistoryMsgPoolReserveSize", 4096);
        p.SetValue("AcceptHandler", tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(&reader)));
        p.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(&reader)));
        p.SetValue("MessageHandler",
                   tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(&reader)));
        engine = std::make_unique<UdpEngineImpl>();
        if (engine->Init(p) != 0) abort();
        // Never started: a full command queue gives up instead of waiting for the ack thread.
        engine->running_.store(false);
        Connection* c = engine->BuildConnDataStructure();
        ep = engine->NewEndpoint();
        c->ctrl_socket = engine->ctrl_socket_;
        c->ack_socket = engine->ack_socket_;
        c->data_socket = engine->data_socket_;
        c->peer_conn_id = 12345;
        c->peer_ip = 0x0100007f;
        c->peer_ctrl_port = 0x2823;
        c->event_handler = &reader;
        c->message_handler = &reader;
        ep->conn_id = c->conn_id.load();
        ep->peer_conn_id = c->peer_conn_id;
        ep->now_send_sqn = 64;  // some acks are for frames it sent
        ep->connection = c;
        ep->data_socket = engine->data_socket_;
        c->endpoint = ep;
        c->state.store(kEstablished);
        uses = 0;
    }
};

Harness* g_harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_harness = new Harness();
    g_harness->Renew();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Harness& h = *g_harness;
    // A close from the peer ends the connection the inputs aim at: start afresh then too.
    if (++h.uses > kInputsPerEngine || h.ep->connection->conn_id.load() != h.ep->conn_id ||
        h.ep->connection->state.load() != kEstablished)
        h.Renew();
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool data_port = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        uint32_t word = 0;
        if (bytes.size() >= 4) std::memcpy(&word, bytes.data(), 4);
        if (data_port && IsLiteWord(word)) {
            const uint32_t lite = LiteWord(h.ep->conn_id);
            std::memcpy(&bytes[0], &lite, 4);
        } else if (bytes.size() >= 16) {
            std::memcpy(&bytes[8], &h.ep->conn_id, 8);
        }
    }
    // The sockets hand out a buffer of their own; here, one of exactly the datagram's size.
    std::unique_ptr<char[]> datagram(new char[bytes.size() + 1]);
    std::memcpy(datagram.get(), bytes.data(), bytes.size());
    const uint32_t len = static_cast<uint32_t>(bytes.size());
    if (data_port) {
        h.engine->HandleDataFrame(datagram.get(), len, h.ep->peer_data_ip, h.ep->peer_data_port);
    } else if (IsControlMessage(datagram.get(), len)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = h.ep->connection->peer_ip;
        from.sin_port = (data[0] & 4) ? 0 : h.ep->connection->peer_ctrl_port;
        h.engine->ProcessCtrlMessage(datagram.get(), len, from);
    }
    return 0;
}
