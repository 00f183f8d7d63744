#pragma once

// The gateway simulator: a broker gateway written from the wire messages and the session
// procedures, for the session layer's tests. It is transport-independent: an adapter attaches
// each client connection as a Peer and feeds it the bytes the client writes. It answers by
// script, records every frame it receives, and checks what it receives against what a real
// gateway would accept (the problems list), so a test finds a client that sends the wrong
// thing even when the login goes through.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/gateway_sim/frame_reader.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test::gateway_sim {

// One client connection as the simulator sees it. Called outside the simulator's lock.
class Peer {
public:
    virtual ~Peer() = default;
    // Sends `frame` to the client after `delay`.
    virtual void Deliver(std::string frame, std::chrono::milliseconds delay) = 0;
    // Ends the connection from the gateway's side.
    virtual void Drop() = 0;
};

// Instead of its scripted answer, what the simulator does with a received message type.
struct Fault {
    enum Kind {
        kSilence,     // no answer
        kLogout,      // a VobMsgLogout with `logout_status`
        kDisconnect,  // drops the connection
        kReply,       // `frames` instead of the answer
        kDelay,       // the scripted answer, after `delay`
    };
    uint32_t msg_type = 0;
    Kind kind = kSilence;
    uint32_t occurrence = 0;  // the Nth message of that type (from 1); 0 every one
    int32_t logout_status = 0;
    std::vector<std::string> frames;
    std::chrono::milliseconds delay{0};

    static Fault Silence(uint32_t type, uint32_t nth = 0) { return Make(type, kSilence, nth); }
    static Fault Logout(uint32_t type, int32_t status, uint32_t nth = 0) {
        Fault f = Make(type, kLogout, nth);
        f.logout_status = status;
        return f;
    }
    static Fault Disconnect(uint32_t type, uint32_t nth = 0) {
        return Make(type, kDisconnect, nth);
    }
    static Fault Reply(uint32_t type, std::vector<std::string> frames, uint32_t nth = 0) {
        Fault f = Make(type, kReply, nth);
        f.frames = std::move(frames);
        return f;
    }
    static Fault Delay(uint32_t type, std::chrono::milliseconds delay, uint32_t nth = 0) {
        Fault f = Make(type, kDelay, nth);
        f.delay = delay;
        return f;
    }

private:
    static Fault Make(uint32_t type, Kind kind, uint32_t nth) {
        Fault f;
        f.msg_type = type;
        f.kind = kind;
        f.occurrence = nth;
        return f;
    }
};

// The gateway's answer to one received frame of a business type, built from that frame (see
// responders.h). It runs under the simulator's lock: it must not call the simulator.
using Responder = std::function<std::vector<std::string>(const std::string& frame)>;

struct Script {
    // Negotiation: the version granted ("1.0.0" is answered with a logout of status 0), or a
    // refusal (a logout of status 1).
    std::string granted_version = "1.5.0";
    bool refuse_negotiation = false;
    // Gateway user and its password: the gateway login must carry SHA-256 of this password.
    std::string vob_user;
    std::string vob_password;
    bool refuse_login = false;  // gateway or session login answered by a logout
    int32_t heart_bt_int = -1;  // the heart_bt_int the logins must carry; -1 not checked
    // Version query: the software version, or silence. Sent as a gateway sends it, behind two
    // pieces naming the gateway ("VOB_SIM_V3.2.3.3": the client reads the third piece between
    // underscores); a text with underscores of its own is sent as it is.
    bool answer_version_query = true;
    std::string software_version = "V3.2.3.3";
    ConfigSwitches config;
    // Token subscription: a token push (32) and/or the answer (34).
    bool push_token = true;
    std::string token_msg = "session-token";
    std::string signature = "token-signature";
    bool answer_token_request = true;
    uint8_t subsc_ret = 1;
    uint8_t sub_ret = 0;  // subscription answer
    // Customer login: the clear password it must carry when not empty, and the answer: a
    // rejection when `cust_reject_code` is not 0, else the customer answer. A login with
    // another password, and with `refuse_unknown_customers` one of another customer than
    // `customer` (by cust_id, or by one of its fund accounts), is refused as a gateway refuses
    // it, with a logout (the client's login fails with kCustLoginFail). With encrypted customer
    // passwords, the decoder is the gateway's decryption of what the client sent.
    std::string customer_password;
    std::function<std::string(std::string_view)> customer_password_decoder;
    uint16_t cust_reject_code = 0;
    bool refuse_unknown_customers = false;
    CustomerAnswer customer;
    // FPGA tables and the hardware-connection registration.
    FpgaAccountTable fpga_accounts;
    std::vector<FpgaSecurity> fpga_securities;
    uint16_t hardware_reason_code = 0;
    // Platform-state subscription: granted, then one push of these states.
    std::vector<PlatformState> platform_states = {{101, 1, 2}, {102, 1, 2}};
    // Token recovery: accepted (-1), or answered by a logout of this status.
    int32_t recovery_logout_status = -1;
    std::vector<Fault> faults;
    // Answers by received msg_type, instead of the built-in answer (business frames have none).
    std::map<uint32_t, Responder> responders;
};

// One frame the client sent.
struct Received {
    uint64_t connection = 0;
    uint32_t msg_type = 0;
    uint16_t msg_ver = 0;
    std::string bytes;
    std::chrono::steady_clock::time_point time;
};

class GatewaySimulator {
public:
    explicit GatewaySimulator(Script script = {});

    // A client connected: its connection id (from 1), or 0 while the gateway refuses
    // connections.
    uint64_t Attach(Peer* peer);
    // The client closed the connection.
    void Detach(uint64_t connection);
    // Bytes the client wrote; they may hold part of a frame or several.
    void OnBytes(uint64_t connection, const char* data, size_t len);
    // One whole record on the FPGA channel (each reliable-UDP message is one): kept with the
    // type its first four bytes read as, checked for the size of that type (127 for a new order,
    // 106 for a cancel), and answered by the script's responder of that type.
    void OnRecord(uint64_t connection, const char* data, size_t len);
    // A push of the gateway's own (a logout, a function-code list, a business message).
    void Push(uint64_t connection, std::string frame);
    // Drops the connection from the gateway's side.
    void Disconnect(uint64_t connection);

    void set_accepting(bool accepting);
    Script& script() { return script_; }  // change only while no client talks

    std::vector<Received> received() const;
    std::vector<uint32_t> received_types() const;
    // Failed checks of what the client sent; empty for a client that behaves.
    std::vector<std::string> problems() const;
    // What the gateway did of its own (drops and refusals), one line each.
    std::vector<std::string> log() const;
    // Connections attached and not yet detached or dropped.
    size_t open_connections() const;

private:
    struct Link {
        Peer* peer = nullptr;
        FrameReader reader;
        bool negotiated = false;
        bool dropped = false;  // by a fault, while its bytes are being read
    };
    struct Action {
        Peer* peer;
        std::vector<std::string> frames;
        std::chrono::milliseconds delay{0};
        bool drop = false;
    };

    void OnFrame(uint64_t id, Link& link, const std::string& frame, std::vector<Action>& out);
    std::vector<std::string> Answer(Link& link, uint32_t msg_type, const std::string& frame);
    const Fault* FaultFor(uint32_t msg_type, uint32_t occurrence) const;
    void Problem(const std::string& text);
    static void Run(std::vector<Action>& actions);

    mutable std::mutex mutex_;
    Script script_;
    bool accepting_ = true;
    uint64_t next_id_ = 1;
    std::map<uint64_t, Link> links_;
    std::map<uint32_t, uint32_t> seen_;  // by message type, over all connections
    std::vector<Received> received_;
    std::vector<std::string> problems_;
    std::vector<std::string> log_;
};

}  // namespace zor_test::gateway_sim
