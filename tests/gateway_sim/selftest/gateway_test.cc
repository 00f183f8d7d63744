// The simulator on its own, driven frame by frame: stream cutting, the answers of the login
// procedures, the checks of what the client sends, and scripted faults.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "client/wire/anony_sync_messages.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {
namespace gateway_test {

using namespace zor::vob;

// Keeps what the gateway sends it.
class TestPeer : public Peer {
public:
    // Nothing waits here: the delay is only recorded. Both vectors grow together, so delays[i]
    // belongs to frames[i].
    void Deliver(std::string frame, std::chrono::milliseconds delay) override {
        frames.push_back(std::move(frame));
        delays.push_back(delay);
    }
    void Drop() override { ++drops; }

    // The type is read from the first four bytes, high byte first, so every kept frame must hold
    // at least four.
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> types;
        for (const std::string& f : frames) types.push_back(LoadBE<uint32_t>(f.data()));
        return types;
    }

    std::vector<std::string> frames;
    std::vector<std::chrono::milliseconds> delays;
    int drops = 0;
};

std::string Bytes(const ExternalMessageBase& m) { return std::string(m.Data(), m.Size()); }

// The result is the 32 raw bytes, not hex text. It is built from a pointer and a size because a
// digest may contain zero bytes.
std::string Digest(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), out, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(out), size);
}

// The opening login carries neither a sender nor a password. It shares type 3 with the gateway
// login, so a full login shows 3 twice among the received types.
std::string Negotiation(const char* version = "1.5.0") {
    VobMsgLogin m;
    m.SetHeartBtInt(5);
    m.SetDefaultAppVerId(version, static_cast<uint32_t>(std::string(version).size()));
    return Bytes(m);
}

std::string GatewayLogin(const std::string& user, const std::string& password) {
    VobMsgLogin m;
    m.SetSenderCompId(user.data(), static_cast<uint32_t>(user.size()));
    m.SetHeartBtInt(5);
    std::string digest = Digest(password);
    // The length is given outright because a zero byte inside the digest must not end the
    // password.
    m.SetPassword(digest.data(), 32);
    m.SetDefaultAppVerId("ZovuvOri_V2.2.2.4", 17);
    return Bytes(m);
}

// A message of class M with its fields as constructed, for steps where the test needs nothing but
// the type.
template <class M>
std::string Default() {
    M m;
    return Bytes(m);
}

// SetUp fills in a script that accepts the usual logins. A test changes the script first and calls
// Start afterwards, because Start builds the gateway from it.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        script.vob_user = "gw-user";
        script.vob_password = "gw-pass";
        script.customer.cust_id = "C0001";
    }
    // May be called again within a test: a new gateway replaces the old one, so its log, problems
    // and received types begin empty and id names the new connection. Attach gives 0 when it
    // refuses a peer.
    void Start() {
        gateway = std::make_unique<GatewaySimulator>(script);
        id = gateway->Attach(&peer);
        ASSERT_NE(id, 0u);
    }
    // The bytes go over in one call, so a test can join several frames into one string to have
    // them arrive together.
    void Send(const std::string& frame) { gateway->OnBytes(id, frame.data(), frame.size()); }

    Script script;
    std::unique_ptr<GatewaySimulator> gateway;
    TestPeer peer;
    uint64_t id = 0;
};

TEST_F(GatewayTest, TheUserLoginOf150IsAnsweredStepByStep) {
    script.config.is_supported_function_flag = 1;
    Start();
    VobMsgCustLoginReq_v8 cust;
    cust.SetCustId("C0001", 5);
    cust.SetLoginMode(1);
    VobMsgReqSubscTokenMsg token;
    // A request with this flag at 0 is recorded as a problem, which would fail the check for no
    // problems below.
    token.SetTokenRetentionFlag(1);
    const std::vector<std::string> steps = {
        Negotiation(), Default<VobMsgVOBVersionQuery_v8>(), GatewayLogin("gw-user", "gw-pass"),
        Default<VobMsgReqVobConfigInfo_v8>(), Bytes(token), Default<VobMsgSubscriptMsg_v8>(),
        Default<VobMsgFunctionFlagRegister>(), Default<VobMsgSync>(), Bytes(cust)};
    for (const std::string& step : steps) Send(step);

    // The answers are compared as one sequence, so a missing, extra or swapped one shows here. The
    // frame numbers used further down are places in this list.
    EXPECT_EQ(peer.Types(), (std::vector<uint32_t>{3, 8100024, 3, 8100025, 32, 34, 8000023, 6,
                                                   8000014}));
    EXPECT_EQ(gateway->received_types(),
              (std::vector<uint32_t>{3, 8000024, 3, 8000025, 33, 8000022, 40, 5, 8000013}));
    // The text after << is evaluated only when the check fails, so problems()[0] is not reached
    // while the list is empty.
    EXPECT_TRUE(gateway->problems().empty()) << gateway->problems()[0];

    VobMsgLogin granted(peer.frames[0].data(), static_cast<uint32_t>(peer.frames[0].size()));
    EXPECT_EQ(granted.GetDefaultAppVerId(), "1.5.0");
    // The software version as a gateway gives it: the third piece between underscores.
    VobMsgVOBVersionQueryResult_v8 version(peer.frames[1].data(),
                                           static_cast<uint32_t>(peer.frames[1].size()));
    EXPECT_EQ(version.GetVobVersion(), "VOB_SIM_V3.2.3.3");
    VobMsgVobConfigInfoResult_v8 config(peer.frames[3].data(),
                                        static_cast<uint32_t>(peer.frames[3].size()));
    EXPECT_EQ(config.GetIsSupportedFunctionFlag(), 1);
    VobMsgTokenMsg issued(peer.frames[4].data(), static_cast<uint32_t>(peer.frames[4].size()));
    EXPECT_EQ(issued.GetTokenMsg(), "session-token");
    VobMsgCustLoginResp_v8 answer(peer.frames[8].data(),
                                  static_cast<uint32_t>(peer.frames[8].size()));
    EXPECT_EQ(answer.GetCustId(), "C0001");
    EXPECT_EQ(answer.GetPermissonErrorCode(), 0);
}

TEST_F(GatewayTest, TheNegotiationGrantsTheScriptedVersionOrRefuses) {
    struct Row {
        const char* granted;
        bool refuse;
        uint32_t type;
        int32_t status;  // of a logout
        const char* version;
    };
    // The client offers 1.5.0 in every row, so 1.3.0 and 1.6.0 show that the answer follows the
    // script and not the offer. A scripted 1.0.0 ends in a logout with status 0, while
    // refuse_negotiation gives a logout with status 1 even for 1.5.0.
    const Row rows[] = {{"1.3.0", false, 3, 0, "1.3.0"},
                        {"1.6.0", false, 3, 0, "1.6.0"},
                        {"1.0.0", false, 4, 0, ""},
                        {"1.5.0", true, 4, 1, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.granted);
        script.granted_version = row.granted;
        script.refuse_negotiation = row.refuse;
        // Assigning a fresh peer empties its frames but keeps its address, so the pointer handed
        // to Attach in Start is that of the same object.
        peer = TestPeer();
        Start();
        Send(Negotiation());
        ASSERT_EQ(peer.Types(), std::vector<uint32_t>{row.type});
        const std::string& f = peer.frames[0];
        // The type decides which class may read the frame: a login carries the version, a logout
        // the status. The other column of the row is not looked at.
        if (row.type == 3) {
            EXPECT_EQ(VobMsgLogin(f.data(), static_cast<uint32_t>(f.size())).GetDefaultAppVerId(),
                      row.version);
        } else {
            EXPECT_EQ(VobMsgLogout(f.data(), static_cast<uint32_t>(f.size())).GetSessionStatus(),
                      row.status);
        }
    }
}

TEST_F(GatewayTest, WhatTheClientSendsIsCheckedNotEchoed) {
    script.customer_password = "cust-pass";
    // Equals the interval Negotiation and GatewayLogin send, so the heartbeat adds nothing to the
    // problems counted below.
    script.heart_bt_int = 5;
    Start();
    Send(Negotiation("1.4.0"));
    // The digest has the right length but is made from another text, so only comparing it with the
    // scripted password can find the mistake.
    Send(GatewayLogin("gw-user", "wrong-pass"));
    VobMsgReqSubscTokenMsg token;  // token_retention_flag left at 0
    Send(Bytes(token));
    VobMsgCustLoginReq_v8 cust;
    cust.SetFundAccountId("F0001", 5);
    cust.SetLoginMode(1);  // a customer-id login naming a fund account
    cust.SetPassword("other", 5);
    Send(Bytes(cust));

    const std::vector<std::string> problems = gateway->problems();
    // Four messages, one problem each. The wrong customer password adds no fifth, since a refused
    // customer goes to the log instead. The assertion also guards the indexing below.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "negotiation offers 1.4.0");
    EXPECT_EQ(problems[1], "gateway login password is not SHA-256 of the gateway password");
    EXPECT_EQ(problems[2], "token request with token_retention_flag 0");
    // rfind with position 0 matches only at the start, so this checks a prefix and leaves the rest
    // of the wording free.
    EXPECT_EQ(problems[3].rfind("customer login mode 1", 0), 0u);
    // The wrong passwords are refused as a real gateway would.
    ASSERT_GE(peer.frames.size(), 2u);
    EXPECT_EQ(LoadBE<uint32_t>(peer.frames[1].data()), 4u);
    // The customer login came last, so its logout is the last frame. It is not found by a fixed
    // index, because the token request in between may have answers of its own. Both later messages
    // were still checked after the first logout.
    EXPECT_EQ(peer.Types().back(), 4u);
}

TEST_F(GatewayTest, ACustomerLoginOfAnotherCustomerOrPasswordIsRefusedWithALogout) {
    script.customer_password = "cust-pass";
    // With this set, the id must be one the script knows: C0001 as the customer or F0001 as a fund
    // account. C0002 is refused even with the right password.
    script.refuse_unknown_customers = true;
    script.customer.fund_accounts = {{"F0001", "B01", {{"A0001", 101, 1, 1}}}};
    struct Row {
        uint8_t login_mode;
        const char* id;
        const char* password;
        uint32_t answer;  // 8000014 accepted, 4 refused
        const char* refusal;
    };
    const Row rows[] = {{1, "C0001", "cust-pass", 8000014, nullptr},
                        {1, "C0001", "other", 4, "customer login of 'C0001' refused: wrong password"},
                        {1, "C0002", "cust-pass", 4,
                         "customer login of 'C0002' refused: unknown customer"},
                        {2, "F0001", "cust-pass", 8000014, nullptr},
                        {2, "F0009", "cust-pass", 4,
                         "customer login of 'F0009' refused: unknown customer"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id + std::string(" ") + row.password);
        peer = TestPeer();
        // Each row gets its own gateway, so the log compared below holds this row's refusal and no
        // earlier one.
        Start();
        VobMsgCustLoginReq_v8 cust;
        const uint32_t length = static_cast<uint32_t>(std::string(row.id).size());
        // The login mode says which field names the customer: 1 the customer id, 2 the fund
        // account. Filling the other field would be recorded as a problem of the client.
        if (row.login_mode == 1) {
            cust.SetCustId(row.id, length);
        } else {
            cust.SetFundAccountId(row.id, length);
        }
        cust.SetLoginMode(row.login_mode);
        cust.SetPassword(row.password, static_cast<uint32_t>(std::string(row.password).size()));
        Send(Bytes(cust));
        EXPECT_EQ(peer.Types(), std::vector<uint32_t>{row.answer});
        const std::vector<std::string> log = gateway->log();
        // A null refusal means an accepted login and an empty log. The choice is made before any
        // string is built, because a std::string must not be made from a null pointer.
        EXPECT_EQ(log, row.refusal ? std::vector<std::string>{row.refusal}
                                   : std::vector<std::string>{});
        // A refusal is the customer's mistake, not the client's.
        EXPECT_TRUE(gateway->problems().empty()) << gateway->problems()[0];
    }
}

TEST_F(GatewayTest, FramesAreCutAcrossWritesAndAnImpossibleLengthDropsTheConnection) {
    Start();
    const std::string two = Negotiation() + Default<VobMsgVOBVersionQuery_v8>();
    // One byte per call: the gateway has to keep an unfinished frame between calls and still find
    // where the first ends and the second begins.
    for (char c : two) gateway->OnBytes(id, &c, 1);
    EXPECT_EQ(gateway->received_types(), (std::vector<uint32_t>{3, 8000024}));

    std::string bad = Default<VobMsgSync>();
    // The length stands at bytes 12 to 15. 0xFFFFFFF0 is 16 below 2^32, so adding 16 to it in 32
    // bits would wrap to 0 and make the frame look tiny.
    StoreBE<uint32_t>(bad.data() + 12, 0xFFFFFFF0u);
    // Just enough bytes to contain the length: the connection must be dropped on reading it,
    // without waiting for a body.
    Send(bad.substr(0, 16));
    EXPECT_EQ(peer.drops, 1);
    EXPECT_EQ(gateway->open_connections(), 0u);
    ASSERT_EQ(gateway->log().size(), 1u);
    EXPECT_NE(gateway->log()[0].find("impossible length"), std::string::npos);
    Send(Default<VobMsgSync>());  // nothing is read from a dropped connection
    EXPECT_EQ(gateway->received_types().size(), 2u);
}

TEST_F(GatewayTest, FaultsReplaceTheAnswerOnTheirOccurrence) {
    // The last argument of Logout is the occurrence: the first sync gets its normal 6 and the
    // second gets the logout, 4. The silenced version query leaves no frame, which gives 3, 6, 4,
    // then the delayed 8100025 and the two scripted 8000023.
    script.faults = {Fault::Silence(8000024), Fault::Logout(5, 1, 2),
                     Fault::Delay(8000025, std::chrono::milliseconds(30)),
                     Fault::Reply(8000022, {SubscriptionAnswer(9), SubscriptionAnswer(8)})};
    Start();
    Send(Negotiation());
    Send(Default<VobMsgVOBVersionQuery_v8>());
    Send(Default<VobMsgSync>());
    Send(Default<VobMsgSync>());
    Send(Default<VobMsgReqVobConfigInfo_v8>());
    Send(Default<VobMsgSubscriptMsg_v8>());
    EXPECT_EQ(peer.Types(), (std::vector<uint32_t>{3, 6, 4, 8100025, 8000023, 8000023}));
    // Frame 3 is the configuration answer. The gateway hands the delay to the peer along with the
    // frame, so the test does not have to wait.
    EXPECT_EQ(peer.delays[3], std::chrono::milliseconds(30));
    VobMsgSubscriptMsgResult_v8 first(peer.frames[4].data(),
                                      static_cast<uint32_t>(peer.frames[4].size()));
    EXPECT_EQ(first.GetSubRet(), 9);

    script.faults = {Fault::Disconnect(8000013)};
    peer = TestPeer();
    Start();
    VobMsgCustLoginReq_v8 cust;
    cust.SetCustId("C0001", 5);
    cust.SetLoginMode(1);
    // Both frames arrive in one call, so the disconnect must also stop the reading of bytes
    // already handed over.
    Send(Bytes(cust) + Default<VobMsgSync>());  // the sync behind it is never read
    EXPECT_EQ(peer.drops, 1);
    EXPECT_TRUE(peer.frames.empty());
    EXPECT_EQ(gateway->received_types(), std::vector<uint32_t>{8000013});
}

TEST_F(GatewayTest, TokenRecoveryIsAcceptedOnlyWithTheIssuedToken) {
    Start();
    VobMsgTokenRecoveryMsg recovery;
    recovery.SetTokenMsg("session-token", 13);
    recovery.SetSignature("token-signature", 15);
    Send(Bytes(recovery));
    // The token stays as set above and only the signature changes, so the logout and the single
    // problem come from the signature alone.
    recovery.SetSignature("forged", 6);
    Send(Bytes(recovery));
    EXPECT_EQ(peer.Types(), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(gateway->problems().size(), 1u);

    // Once accepting is off, a new peer gets 0 instead of a connection id, the value Start checks
    // for.
    gateway->set_accepting(false);
    TestPeer refused;
    EXPECT_EQ(gateway->Attach(&refused), 0u);
}

}  // namespace gateway_test
}  // namespace zor_test::gateway_sim
