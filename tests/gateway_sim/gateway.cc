/*
 * Plays the gateway's side of the protocol from a Script. Attach gives a peer an id, OnBytes cuts
 * its stream into frames, and OnFrame records each one, asks Answer for the reply and lets a
 * scripted fault replace, delay or suppress it. Everything to be sent is gathered as Actions while
 * mutex_ is held and carried out by Run after it is released, because peers call back into the
 * simulator. Deviations by the client go to problems_, refusals and drops to log_, for tests to
 * read afterwards.
 */
#include "tests/gateway_sim/gateway.h"

#include <openssl/evp.h>

#include <utility>

#include "client/wire/anony_sync_messages.h"
#include "client/wire/codec.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/framing.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor_test::gateway_sim {
namespace gateway {

// Expected in the first type 3 frame of a link; the gateway and session logins must name
// kClientVersion instead. A mismatch is noted as a problem but does not refuse the login.
constexpr const char* kNegotiationVersion = "1.5.0";
constexpr const char* kClientVersion = "ZovuvOri_V2.2.2.4";

// The version answer's text for the script's software version.
std::string VobVersionText(const std::string& software_version) {
    // A text with an underscore is taken as the full answer; a bare "1.2.3" becomes
    // "VOB_SIM_1.2.3".
    if (software_version.find('_') != std::string::npos) return software_version;
    return "VOB_SIM_" + software_version;
}

// The gateway's own digest of the configured password, to compare with what the client sent.
std::string Sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    // Built with an explicit length of 32 bytes, since a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

// Reads a whole frame as message class M. Nothing here checks that the frame is of that type: the
// caller picks M by msg_type.
template <class M>
M Wrap(const std::string& frame) {
    return M(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Whether a customer login names the gateway's customer: by cust_id (login mode 1) or by one of
// its fund accounts (2). A gateway given no customer, or no fund accounts, takes any; another
// login mode is the client's fault, not the customer's.
bool NamesCustomer(const CustomerAnswer& customer, const zor::vob::VobMsgCustLoginReq_v8& r) {
    if (r.GetLoginMode() != 1 && r.GetLoginMode() != 2) return true;
    if (r.GetLoginMode() == 2) {
        const std::string fund(r.GetFundAccountId());
        // The customer's main fund account matches even when it is not in the list.
        if (customer.fund_accounts.empty() || fund == customer.fund_account_id) return true;
        for (const FundAccount& f : customer.fund_accounts) {
            if (f.fund_account_id == fund) return true;
        }
        return false;
    }
    return customer.cust_id.empty() || std::string(r.GetCustId()) == customer.cust_id;
}

}  // namespace gateway

GatewaySimulator::GatewaySimulator(Script script) : script_(std::move(script)) {
    // The first digest of a process sets the crypto library up (its configuration, its error
    // texts): under a sanitizer on a busy machine that can take seconds. Here, not in the
    // answer to a login that waits three heartbeat intervals at most.
    gateway::Sha256(std::string());
}

uint64_t GatewaySimulator::Attach(Peer* peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_) {
        log_.push_back("refused a connection");
        return 0;
    }
    // Ids count up and are not used again, so a late call with an old id finds no link instead of
    // a newer connection.
    uint64_t id = next_id_++;
    links_[id].peer = peer;
    return id;
}

void GatewaySimulator::Detach(uint64_t connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing an id that is already gone does nothing, so a close may follow a drop.
    links_.erase(connection);
}

// Takes any piece of the stream: one call may complete several frames or none. Bytes for a link
// that has ended are ignored.
void GatewaySimulator::OnBytes(uint64_t connection, const char* data, size_t len) {
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = links_.find(connection);
        if (it == links_.end()) return;
        Link& link = it->second;
        bool whole = link.reader.Feed(data, len, [&](const std::string& frame) {
            // Once a fault has dropped the link, the rest of the same chunk is ignored: of three
            // frames with the drop on the second, the third is neither recorded nor answered.
            if (!link.dropped) OnFrame(connection, link, frame, actions);
        });
        // The link is erased here and not inside the callback, because Feed is still working on
        // the link's own reader. This case is tested first, so a stream broken after a drop is not
        // logged a second time.
        if (link.dropped) {
            links_.erase(it);
        } else if (!whole) {
            log_.push_back("connection " + std::to_string(connection) +
                           ": a frame announced an impossible length; dropped");
            // Goes behind the answers to the frames before the bad one, so those are handed to the
            // peer first.
            actions.push_back({link.peer, {}, {}, true});
            links_.erase(it);
        }
    }
    Run(actions);
}

// Takes one whole record per call, with no stream to cut. Scripted faults do not apply here; a
// record is answered by its responder or not at all.
void GatewaySimulator::OnRecord(uint64_t connection, const char* data, size_t len) {
    constexpr uint32_t kNewOrderType = 1107001;  // the tag 00 10 E4 39 read big-endian
    constexpr uint32_t kCancelType = 19107001;   // 01 23 8C B9
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = links_.find(connection);
        if (it == links_.end()) return;
        const std::string record(data, len);
        // A record too short for its type or version reads as 0 there, and is still recorded
        // before being reported as a problem.
        const uint32_t type = len >= 4 ? zor::vob::LoadBE<uint32_t>(data) : 0;
        const uint16_t ver = len >= 6 ? zor::vob::LoadBE<uint16_t>(data + 4) : 0;
        received_.push_back({connection, type, ver, record, std::chrono::steady_clock::now()});
        ++seen_[type];
        // The length must match the type exactly: a new order of 106 bytes is a problem, as is any
        // other type, for which 0 is expected.
        const size_t expected = type == kNewOrderType ? 127 : type == kCancelType ? 106 : 0;
        if (expected == 0 || len != expected) {
            Problem("FPGA record of type " + std::to_string(type) + " came with " +
                    std::to_string(len) + " bytes");
            return;
        }
        auto responder = script_.responders.find(type);
        if (responder != script_.responders.end()) {
            // Runs with mutex_ held, so a responder must not call the simulator's own locking
            // methods, such as received() or Push, or it would deadlock.
            std::vector<std::string> answer = responder->second(record);
            if (!answer.empty()) actions.push_back({it->second.peer, std::move(answer), {}, false});
        }
    }
    Run(actions);
}

// Sends a frame the client did not ask for, exactly as given. It is neither recorded nor subject
// to faults.
void GatewaySimulator::Push(uint64_t connection, std::string frame) {
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = links_.find(connection);
        if (it == links_.end()) return;
        actions.push_back({it->second.peer, {std::move(frame)}, {}, false});
    }
    Run(actions);
}

void GatewaySimulator::Disconnect(uint64_t connection) {
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = links_.find(connection);
        if (it == links_.end()) return;
        log_.push_back("connection " + std::to_string(connection) + ": dropped by the gateway");
        actions.push_back({it->second.peer, {}, {}, true});
        // Erased before Run reaches the peer, so the peer has no link left to detach.
        links_.erase(it);
    }
    Run(actions);
}

// Must be called without mutex_: Deliver and Drop run the peer's code on this thread, and that may
// come back to the gateway. Actions keep their order, and within one the frames go before the
// drop.
void GatewaySimulator::Run(std::vector<Action>& actions) {
    for (Action& a : actions) {
        for (std::string& frame : a.frames) a.peer->Deliver(std::move(frame), a.delay);
        if (a.drop) a.peer->Drop();
    }
}

// Runs with mutex_ held, from inside the reader's Feed, so it may neither send nor erase the link;
// it adds to out or sets link.dropped.
void GatewaySimulator::OnFrame(uint64_t id, Link& link, const std::string& frame,
                               std::vector<Action>& out) {
    zor::vob::FrameCut cut = zor::vob::CutFrame(frame.data(), frame.size());
    received_.push_back({id, cut.msg_type, cut.msg_version, frame, std::chrono::steady_clock::now()});
    // Counted per type over all connections, starting at 1: if a client logs in, reconnects and
    // logs in again, the frames of the second connection continue the count of the first.
    uint32_t occurrence = ++seen_[cut.msg_type];
    // Types below 1000000 must carry version 0 and the others 8, so 33 expects 0 and 8000013
    // expects 8. A wrong version is noted and the frame still answered.
    const uint16_t expected_version = cut.msg_type < 1000000 ? 0 : 8;
    if (cut.msg_version != expected_version) {
        Problem("type " + std::to_string(cut.msg_type) + " came with version " +
                std::to_string(cut.msg_version));
    }

    // Asked for before the fault is looked up, so the checks and the change of link state happen
    // even when the reply is then thrown away.
    std::vector<std::string> answer = Answer(link, cut.msg_type, frame);
    const Fault* fault = FaultFor(cut.msg_type, occurrence);
    if (fault == nullptr) {
        if (!answer.empty()) out.push_back({link.peer, std::move(answer), {}, false});
        return;
    }
    switch (fault->kind) {
        case Fault::kSilence:
            break;
        case Fault::kLogout:
            out.push_back({link.peer, {LogoutAnswer(fault->logout_status)}, {}, false});
            break;
        case Fault::kDisconnect:
            log_.push_back("connection " + std::to_string(id) + ": dropped on type " +
                           std::to_string(cut.msg_type));
            out.push_back({link.peer, {}, {}, true});
            link.dropped = true;
            break;
        case Fault::kReply:
            // The fault's own frames go out in place of the normal answer.
            out.push_back({link.peer, fault->frames, {}, false});
            break;
        case Fault::kDelay:
            // The one delay applies to every frame of the answer.
            out.push_back({link.peer, std::move(answer), fault->delay, false});
            break;
    }
}

// Composes the frames that answer one message, empty for none. It also checks the client's fields,
// and most mismatches only add a problem while the normal reply still goes out. Runs with mutex_
// held.
std::vector<std::string> GatewaySimulator::Answer(Link& link, uint32_t msg_type,
                                                  const std::string& frame) {
    const Script& s = script_;
    auto responder = s.responders.find(msg_type);
    // A scripted responder replaces the built-in case entirely, with its checks and its effect on
    // link.negotiated. An empty function counts as no responder.
    if (responder != s.responders.end() && responder->second) return responder->second(frame);
    switch (msg_type) {
        case 3: {
            auto login = gateway::Wrap<zor::vob::VobMsgLogin>(frame);
            // The same type serves two steps: the first such frame on a link is the negotiation,
            // the next ones are the gateway login with user and password.
            if (!link.negotiated) {
                link.negotiated = true;
                if (login.GetDefaultAppVerId() != gateway::kNegotiationVersion) {
                    Problem("negotiation offers " + std::string(login.GetDefaultAppVerId()));
                }
                if (s.refuse_negotiation) return {LogoutAnswer(1, "negotiation refused")};
                // A granted version of "1.0.0" is expressed as a logout with status 0 and not as a
                // login answer.
                if (s.granted_version == "1.0.0") return {LogoutAnswer(0)};
                return {LoginAnswer(s.granted_version)};
            }
            bool accepted = !s.refuse_login;
            if (login.GetSenderCompId() != s.vob_user) {
                Problem("gateway login of user " + std::string(login.GetSenderCompId()));
                accepted = false;
            }
            // The raw 32 bytes: a digest may end in bytes the text reader trims.
            constexpr size_t kPasswordAt = 84;
            // A frame shorter than 116 bytes gives an empty password, which cannot equal a 32-byte
            // digest and so is refused.
            std::string password = frame.size() >= kPasswordAt + 32 ? frame.substr(kPasswordAt, 32)
                                                                     : std::string();
            if (password != gateway::Sha256(s.vob_password)) {
                Problem("gateway login password is not SHA-256 of the gateway password");
                accepted = false;
            }
            if (login.GetDefaultAppVerId() != gateway::kClientVersion) {
                Problem("gateway login names version " + std::string(login.GetDefaultAppVerId()));
            }
            // A negative value in the script switches this check off.
            if (s.heart_bt_int >= 0 && login.GetHeartBtInt() != s.heart_bt_int) {
                Problem("gateway login heart_bt_int " + std::to_string(login.GetHeartBtInt()));
            }
            if (!accepted) return {LogoutAnswer(1, "login refused")};
            return {LoginAnswer(s.granted_version)};
        }
        // Needs no earlier negotiation and has no password check; only refuse_login turns it down.
        case 12: {
            auto login = gateway::Wrap<zor::vob::VobMsgSessionLogin>(frame);
            if (login.GetDefaultAppVerId() != gateway::kClientVersion) {
                Problem("session login names version " + std::string(login.GetDefaultAppVerId()));
            }
            if (s.heart_bt_int >= 0 && login.GetHeartBtInt() != s.heart_bt_int) {
                Problem("session login heart_bt_int " + std::to_string(login.GetHeartBtInt()));
            }
            if (s.refuse_login) return {LogoutAnswer(1, "login refused")};
            return {LoginAnswer(s.granted_version)};
        }
        case 8000024:
            if (!s.answer_version_query) return {};
            return {VersionQueryAnswer(gateway::VobVersionText(s.software_version))};
        case 8000025:
            return {ConfigInfoAnswer(s.config)};
        case 33: {
            auto request = gateway::Wrap<zor::vob::VobMsgReqSubscTokenMsg>(frame);
            if (request.GetTokenRetentionFlag() != 1) {
                Problem("token request with token_retention_flag " +
                        std::to_string(request.GetTokenRetentionFlag()));
            }
            std::vector<std::string> out;
            // The token goes ahead of the answer to the request, and either can be switched off:
            // with both off the client hears nothing.
            if (s.push_token) out.push_back(TokenPush(s.token_msg, s.signature));
            if (s.answer_token_request) out.push_back(SubscTokenAnswer(s.subsc_ret));
            return out;
        }
        case 8000022:
            return {SubscriptionAnswer(s.sub_ret)};
        case 5:
            return {SyncAnswer()};
        case 30:
            return {AnonySyncFinish(0)};
        case 8000013: {
            auto request = gateway::Wrap<zor::vob::VobMsgCustLoginReq_v8>(frame);
            const bool by_cust = !request.GetCustId().empty();
            const bool by_fund = !request.GetFundAccountId().empty();
            // Mode 1 must carry the cust_id alone and mode 2 the fund account alone. Mode 2 with
            // both filled in is noted as a problem, yet the login goes on.
            if ((request.GetLoginMode() == 1 && (!by_cust || by_fund)) ||
                (request.GetLoginMode() == 2 && (by_cust || !by_fund))) {
                Problem("customer login mode " + std::to_string(request.GetLoginMode()) +
                        " with cust_id '" + std::string(request.GetCustId()) +
                        "' and fund_account_id '" + std::string(request.GetFundAccountId()) + "'");
            }
            std::string password(request.GetPassword());
            // The decoder turns what was sent into the form that customer_password is written in,
            // before the two are compared.
            if (s.customer_password_decoder) password = s.customer_password_decoder(password);
            // The customer's own mistakes, not the client's: refused as a gateway refuses them.
            const char* refusal = nullptr;
            if (s.refuse_unknown_customers && !gateway::NamesCustomer(s.customer, request)) {
                refusal = "unknown customer";
            } else if (!s.customer_password.empty() && password != s.customer_password) {
                refusal = "wrong password";
            }
            if (refusal != nullptr) {
                log_.push_back("customer login of '" +
                               std::string(by_cust ? request.GetCustId()
                                                   : request.GetFundAccountId()) +
                               "' refused: " + refusal);
                return {LogoutAnswer(1, "customer login refused")};
            }
            if (s.cust_reject_code != 0) {
                Rejection r;
                r.reject_reason_code = s.cust_reject_code;
                // The client's own sequence id is returned, in a rejection as in an acceptance, so
                // the reply can be matched to its request.
                r.client_seq_id = request.GetClientSeqId();
                return {BizRejection(r)};
            }
            CustomerAnswer answer = s.customer;
            answer.client_seq_id = request.GetClientSeqId();
            return {CustLoginAnswer(answer)};
        }
        case 8000037: {
            auto request = gateway::Wrap<zor::vob::VobMsgPlatformStatusSubscribe_v8>(frame);
            // Two frames in this order: the answer to the subscription, then the states
            // themselves, both with the request's sequence id.
            return {PlatformStateAnswer(request.GetClientSeqId()),
                    PlatformStatePush(request.GetClientSeqId(), s.platform_states)};
        }
        case 3000061:
            return {FpgaAccountAnswer(s.fpga_accounts)};
        case 3000060:
            return {FpgaSecurityAnswer(s.customer.cust_id, 0, s.fpga_securities)};
        case 38:
            return {HardwareRegisterAnswer(s.hardware_reason_code)};
        case 35: {
            auto recovery = gateway::Wrap<zor::vob::VobMsgTokenRecoveryMsg>(frame);
            // Set even if the recovery is then refused; a later type 3 frame on this link is
            // therefore taken as the gateway login.
            link.negotiated = true;  // a recovery has no negotiation
            if (recovery.GetTokenMsg() != s.token_msg || recovery.GetSignature() != s.signature) {
                Problem("token recovery with a token the gateway did not issue");
                return {LogoutAnswer(2, "token refused")};
            }
            // A negative status means the recovery is accepted; 0 or more is sent back as the
            // logout status.
            if (s.recovery_logout_status >= 0) return {LogoutAnswer(s.recovery_logout_status)};
            return {LoginAnswer(s.granted_version)};
        }
        default:
            return {};  // heartbeats (0), the function-flag registration (40), business frames
    }
}

// The first match in script order wins, and occurrence 0 matches every frame of the type. For a
// fault on the second frame next to a general one, the specific one must come first. The pointer
// returned refers into script_.faults.
const Fault* GatewaySimulator::FaultFor(uint32_t msg_type, uint32_t occurrence) const {
    for (const Fault& f : script_.faults) {
        if (f.msg_type == msg_type && (f.occurrence == 0 || f.occurrence == occurrence)) return &f;
    }
    return nullptr;
}

// Takes no lock itself: the caller must hold mutex_.
void GatewaySimulator::Problem(const std::string& text) { problems_.push_back(text); }

void GatewaySimulator::set_accepting(bool accepting) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Affects later Attach calls only; open links stay as they are.
    accepting_ = accepting;
}

std::vector<Received> GatewaySimulator::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy made under the lock, so a test can go through it while frames still arrive.
    return received_;
}

std::vector<uint32_t> GatewaySimulator::received_types() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> types;
    for (const Received& r : received_) types.push_back(r.msg_type);
    return types;
}

std::vector<std::string> GatewaySimulator::problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

std::vector<std::string> GatewaySimulator::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

size_t GatewaySimulator::open_connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Links that were detached or dropped have been erased and are not counted.
    return links_.size();
}

}  // namespace zor_test::gateway_sim
