// The login steps against the gateway simulator: what each step sends, which answer, logout,
// connection event or refusal ends its wait with which result, what the handlers keep of the
// answers and pass on, and that no credential reaches the log.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/crypto/encrypt.h"
#include "client/session/time_stamp.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/rsa_test_keys.h"
#include "tests/support/time_scale.h"

namespace zor::zovuv_ori {
namespace session_base_function_test {

using api::Connection;
using zor_test::LoginRig;
using zor_test::LoginSteps;
using namespace zor_test::gateway_sim;

// Tests the login steps one by one and then as a whole login. A step sends its request and waits
// on its own flag, and the handlers set that flag from answers, logouts and connection events: 1
// for an answer, a negative value for a failure, other values for special endings. The LoginRig
// tests run this against the simulated gateway and compare results, frames and log lines, while
// HandlerTest feeds frames straight to the handlers and reads the flags. The last test needs its
// steps in order, because later ones use what earlier answers left behind.
std::string Sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    // EVP_Digest has set size to the digest's true length, 32 for SHA-256, so the unused rest of
    // the buffer stays out.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: a negative char would index before the start of the digit
    // table. The high half comes first, so the byte 0x4d becomes "4d".
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Finds the text anywhere in what the sink has captured so far. An empty text is found in any log,
// so a caller has to pass a real fragment.
bool Logged(const zor_test::CaptureLogSink& log, const std::string& text) {
    return log.All().find(text) != std::string::npos;
}

// The time stamp the client core would keep, for the scope.
class ScopedTimeStamp {
public:
    // Keeps the old value for the destructor, which puts it back even when a failed assert leaves
    // the test early.
    explicit ScopedTimeStamp(int64_t value) : saved_(api::g_time_stamp.load()) {
        api::g_time_stamp.store(value);
    }
    ~ScopedTimeStamp() { api::g_time_stamp.store(saved_); }

private:
    int64_t saved_;
};

// --- What the steps send -----------------------------------------------------------------

TEST(LoginStepsTest, StepInputsGoOutAsTheTableSays) {
    // One row feeds three steps, the login, the sync and the customer login, and lists what their
    // frames must carry.
    struct Row {
        uint32_t heartbeat_milli;
        uint8_t user_type;
        // Goes into one of the two id fields by user_type: 1 fills the customer id, 2 the fund
        // account id, and 3 neither.
        std::string user_name;
        std::string order_way;
        uint8_t retransmit_mode;
        // The milliseconds cut down to whole seconds: 2999 gives 2, 999 gives 0.
        int32_t heart_bt_int;
        std::string cust_id, fund_account_id;
        // Set when order_way has exactly one character before its first NUL, otherwise blank:
        // "7\0x" gives '7', while "ABCD" and the empty text give ' '.
        char order_way_char;
        std::string order_way_ext;
        // retransmit_mode 1 puts one record into the sync, for partition 0 with the index
        // 0xFFFFFFFF. Mode 0 sends the sync without records.
        uint32_t sync_records;
    };
    const Row rows[] = {
        {2999, 1, "C001", "5", 0, 2, "C001", "", '5', "5", 0},
        {999, 2, "F001", "ABCD", 1, 0, "", "F001", ' ', "ABCD", 1},
        {5000, 3, "X001", "", 0, 5, "", "", ' ', "", 0},
        // A text of the login data ends at its first NUL.
        {3000, 1, std::string("C00\0junk", 8), std::string("7\0x", 3), 1, 3, "C00", "", '7', "7",
         1},
    };
    // Fixes the time stamp, so that the time field of the customer login can be compared exactly
    // further down.
    ScopedTimeStamp now(20240102030405006);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order_way + "/" + std::to_string(row.user_type));
        LoginRig rig;
        rig.user.user_type = row.user_type;
        rig.user.user_name = row.user_name;
        rig.user.order_way = row.order_way;
        rig.user.retransmit_mode = row.retransmit_mode;
        // The simulator checks the heartbeat against its script, so the script has to expect this
        // row's value.
        rig.gateway.script().heart_bt_int = row.heart_bt_int;
        EXPECT_EQ(rig.Run([&] {
            return rig.steps.VobMsgLogin(&rig.state, rig.user, row.heartbeat_milli);
        }),
                  0);
        EXPECT_EQ(rig.Run([&] { return rig.steps.SendSyncFunc(&rig.state, rig.user); }), 0);
        EXPECT_EQ(rig.Run([&] { return rig.steps.CustLogin(&rig.state, rig.user); }), 0);
        // The gateway's own checks: user, SHA-256 of the password, client version, heartbeat.
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];

        // The gateway may hold more than one message of type 3, as the list in the whole-login
        // test shows. The last one is the login that this step sent.
        const std::string login = rig.Received(3).back();
        vob::VobMsgLogin l(login.data(), login.size());
        EXPECT_EQ(l.GetSenderCompId(), "gw-user");
        EXPECT_EQ(l.GetTargetCompId(), "");
        EXPECT_EQ(l.GetHeartBtInt(), row.heart_bt_int);
        // The raw digest fills the 32 bytes at offset 84. It is compared as bytes of the frame,
        // since a digest may contain zeros that would end a text.
        EXPECT_EQ(login.substr(84, 32), Sha256("gw-pass"));
        EXPECT_EQ(l.GetDefaultAppVerId(), "ZovuvOri_V2.2.2.4");

        const std::string sync = rig.Received(5).at(0);
        vob::VobMsgSync s(sync.data(), sync.size());
        // An assert, because record 0 is read next.
        ASSERT_EQ(s.GetNoPartitionArrayCount(), row.sync_records);
        if (row.sync_records == 1) {
            EXPECT_EQ(s.GetPartition(0), 0);
            EXPECT_EQ(static_cast<uint32_t>(s.GetIndex(0)), 0xFFFFFFFFu);
        }

        const std::string cust = rig.Received(8000013).at(0);
        vob::VobMsgCustLoginReq_v8 c(cust.data(), cust.size());
        EXPECT_EQ(c.GetCustId(), row.cust_id);
        EXPECT_EQ(c.GetFundAccountId(), row.fund_account_id);
        EXPECT_EQ(c.GetOrderWay(), row.order_way_char);
        EXPECT_EQ(c.GetOrderWayExt(), row.order_way_ext);
        EXPECT_EQ(c.GetLoginMode(), row.user_type);
        EXPECT_EQ(c.GetPassword(), "cust-pass");  // no transform installed: as given
        EXPECT_EQ(c.GetBranchId(), "B01");
        EXPECT_EQ(c.GetClientFeatureCode(), "CFC-1");
        EXPECT_EQ(c.GetExtraData(), "extra");
        EXPECT_EQ(c.GetTime(), 20240102030405006);
        EXPECT_EQ(rig.context.tx_session_msg_nr.load(), 3u);
    }
}

// --- How each wait ends ------------------------------------------------------------------

struct Outcome {
    // Passed to SCOPED_TRACE, so that a failure inside the shared loop tells which outcome it
    // belongs to.
    const char* name;
    std::function<int32_t(LoginRig&)> step;
    // Null stands for a gateway that behaves normally.
    std::function<void(LoginRig&)> arrange;  // before the step
    int32_t result;
    // Must not be null: unlike arrange and check it is turned into a std::string without a test.
    const char* line;                      // a log line the outcome writes
    std::function<void(LoginRig&)> check;  // more to expect afterwards
};

// These wrappers give all steps one signature, so that the tables below can hold them side by side
// although the steps take different arguments.
int32_t Login(LoginRig& r) { return r.steps.VobMsgLogin(&r.state, r.user, 5000); }
int32_t Config(LoginRig& r) { return r.steps.RqeVobConfig(&r.state, r.user); }
int32_t Token(LoginRig& r) { return r.steps.SubToken(&r.state); }
int32_t Subscribe(LoginRig& r) { return r.steps.Subscript(&r.state, r.user); }
int32_t Function(LoginRig& r) { return r.steps.VobFunctionFlag(&r.state); }
int32_t Sync(LoginRig& r) { return r.steps.SendSyncFunc(&r.state, r.user); }
int32_t Customer(LoginRig& r) { return r.steps.CustLogin(&r.state, r.user); }
int32_t Accounts(LoginRig& r) { return r.steps.FPGAQueryAccountInfo(&r.state); }
int32_t Securities(LoginRig& r) { return r.steps.FPGAQuerySecurityInfo(&r.state); }
int32_t Register(LoginRig& r) { return r.steps.FPGARegisterConnect(&r.state); }
int32_t Fpga(LoginRig& r) { return r.steps.ConnectFPGA(&r.state); }

// The fault is copied into the returned function, which runs only when the loop has built the rig
// for that case.
std::function<void(LoginRig&)> Faulted(Fault fault) {
    return [fault](LoginRig& r) { r.gateway.script().faults.push_back(fault); };
}
std::function<void(LoginRig&)> Scripted(std::function<void(Script&)> edit) {
    return [edit](LoginRig& r) { edit(r.gateway.script()); };
}
// Scripts a single result, so just the next send fails.
std::function<void(LoginRig&)> SendFails() {
    return [](LoginRig& r) { r.connection.ScriptSends({ZORErrorCode::kConnectionError}); };
}
// Takes a pointer to member, because the table is built before any rig exists. The flag is looked
// up in the case's own rig, after its step has returned.
std::function<void(LoginRig&)> FlagIs(std::atomic<int32_t> LoginSteps::*flag, int32_t value) {
    return [flag, value](LoginRig& r) { EXPECT_EQ((r.steps.*flag).load(), value); };
}

// A frame cut `cut` bytes short, its body length corrected: a gateway that sends less.
std::string Cut(std::string frame, uint32_t cut) {
    frame.resize(frame.size() - cut);
    // The body length sits at offset 12 and leaves 20 bytes of the frame out: a frame of 40 bytes
    // states 20. Without the correction the frame would claim more bytes than it has, which is a
    // different error from a short body.
    vob::StoreBE<uint32_t>(frame.data() + 12, static_cast<uint32_t>(frame.size() - 20));
    return frame;
}

// Where a step has both a logout and a drop case, the two give the same result, except for the
// token step: it returns kVobLoginFail after a logout and kFailure after a drop. This is why the
// handlers give its flag -2 for a logout and -1 for a disconnect.
TEST(LoginStepsTest, EachWaitEndsWithTheResultOfWhatEndedIt) {
    const int32_t kEstablish = ZORErrorCode::kEstablishFailure;
    const int32_t kCust = ZORErrorCode::kCustLoginFail;
    const int32_t kFail = ZORErrorCode::kFailure;
    const int32_t kConn = ZORErrorCode::kConnectionError;
    Rejection rejected_0;
    Rejection rejected_5;
    // Expected as 300005: the reason code is added to 300000.
    rejected_5.reject_reason_code = 5;
    CustomerAnswer refused_0xff;
    refused_0xff.permisson_error_code = -1;
    // A result of 0 does not mean that the request was granted. Without an FPGA account, or over
    // the connection limit, the step still returns 0, and a caller has to read the flag for
    // kNoFpgaAccount or kLimitReached. A refused subscription also counts as answered.
    const std::vector<Outcome> outcomes = {
        {"login", Login, nullptr, 0, "Vob login success!",
         FlagIs(&LoginSteps::g_vob_login_flag, 1)},
        {"login refused", Login, Scripted([](Script& s) { s.refuse_login = true; }), kEstablish,
         "Vob login fail!", nullptr},
        {"login dropped", Login, Faulted(Fault::Disconnect(3)), kEstablish, "Vob login fail!",
         nullptr},
        {"login send fails", Login, SendFails(), kConn, "Send vob login msg fail!", nullptr},
        {"config", Config, nullptr, 0, "req vob config info success!", nullptr},
        {"config logout", Config, Faulted(Fault::Logout(8000025, 0)), kFail,
         "req vob config info fail!", nullptr},
        {"config dropped", Config, Faulted(Fault::Disconnect(8000025)), kFail,
         "req vob config info fail!", nullptr},
        {"token", Token, nullptr, 0, "subscribe token success!", nullptr},
        {"token pushed only", Token, Scripted([](Script& s) { s.answer_token_request = false; }), 0,
         "subscribe token success!", nullptr},
        {"token refused", Token, Scripted([](Script& s) {
             // The push has to be off as well, because a pushed token releases this wait with
             // success.
             s.push_token = false;
             s.subsc_ret = 0;
         }),
         kFail, "subscribe token fail!", nullptr},
        {"token logout", Token, Faulted(Fault::Logout(33, 0)), ZORErrorCode::kVobLoginFail,
         "Receive VobMsgLogout, stop subscribe token. ", nullptr},
        {"token dropped", Token, Faulted(Fault::Disconnect(33)), kFail, "subscribe token fail!",
         nullptr},
        {"subscription", Subscribe, nullptr, 0, "Subscript success!", nullptr},
        {"subscription refused still answers", Subscribe,
         Scripted([](Script& s) { s.sub_ret = 1; }), 0, "Subscript success!", nullptr},
        {"subscription logout", Subscribe, Faulted(Fault::Logout(8000022, 0)), kConn,
         "Subscript fail!", nullptr},
        {"subscription dropped", Subscribe, Faulted(Fault::Disconnect(8000022)), kConn,
         "Subscript fail!", nullptr},
        {"function flag", Function, nullptr, 0, "Send message: VobMsgFunctionFlagRegister",
         [](LoginRig& r) { EXPECT_EQ(r.Received(40).size(), 1u); }},
        {"function flag send fails", Function, SendFails(), kConn,
         "Send vob function_flag register msg fail!", nullptr},
        {"sync", Sync, nullptr, 0, "Vob sync success!", nullptr},
        {"sync logout", Sync, Faulted(Fault::Logout(5, 0)), kEstablish, "Vob sync fail!", nullptr},
        {"sync dropped", Sync, Faulted(Fault::Disconnect(5)), kEstablish, "Vob sync fail!",
         nullptr},
        {"sync send fails", Sync, SendFails(), kConn, "Send vob sync msg fail!", nullptr},
        {"customer", Customer, nullptr, 0, "Cust login success!", nullptr},
        {"customer logout", Customer, Faulted(Fault::Logout(8000013, 0)), kCust,
         "Receive VobMsgLogout or connection error, stop cust login!", nullptr},
        {"customer dropped", Customer, Faulted(Fault::Disconnect(8000013)), kCust,
         "Receive VobMsgLogout or connection error, stop cust login!", nullptr},
        {"customer rejected", Customer, Faulted(Fault::Reply(8000013, {BizRejection(rejected_5)})),
         300005, "Cust login fail!", nullptr},
        // A rejection is never a login, even with a code that maps to 0.
        {"customer rejected with 0", Customer,
         Faulted(Fault::Reply(8000013, {BizRejection(rejected_0)})), kCust, "Cust login fail!",
         nullptr},
        {"customer refused 5", Customer,
         Scripted([](Script& s) { s.customer.permisson_error_code = 5; }), 5, "Cust login fail!",
         nullptr},
        {"customer refused 0xff", Customer,
         Faulted(Fault::Reply(8000013, {CustLoginAnswer(refused_0xff)})), -1, "Cust login fail!",
         nullptr},
        // Cut before permisson_error_code, the answer would read as accepted.
        {"customer answer cut short", Customer,
         Faulted(Fault::Reply(8000013, {Cut(CustLoginAnswer(CustomerAnswer()), 306)})), kCust,
         "Cust login fail!",
         [](LoginRig& r) {
             // A short answer must leave nothing behind: no account ids are kept and the frame is
             // not passed on.
             EXPECT_TRUE(r.steps.account_ids().empty());
             EXPECT_TRUE(r.dispatch.messages().empty());
         }},
        {"accounts", Accounts, nullptr, 0, "Query FPGA account info success!", nullptr},
        {"no FPGA account", Accounts, Scripted([](Script& s) { s.fpga_accounts.is_fpga_mode = 0; }),
         0, "No FPGA Account!",
         FlagIs(&LoginSteps::g_fpga_account_info_query_flag, LoginSteps::kNoFpgaAccount)},
        {"accounts logout", Accounts, Faulted(Fault::Logout(3000061, 0)), kEstablish,
         "query fpga account info failure!", nullptr},
        {"accounts dropped", Accounts, Faulted(Fault::Disconnect(3000061)), kEstablish,
         "query fpga account info failure!", nullptr},
        {"securities", Securities, nullptr, 0, "Query FPGA security info success!",
         [](LoginRig& r) { EXPECT_EQ(r.dispatch.messages().at(0).msg_type, 3100060u); }},
        {"securities logout", Securities, Faulted(Fault::Logout(3000060, 0)), kEstablish,
         "query fpga security info failure!", nullptr},
        {"securities dropped", Securities, Faulted(Fault::Disconnect(3000060)), kEstablish,
         "query fpga security info failure!", nullptr},
        {"register", Register, nullptr, 0, "Hardware connection register success!",
         FlagIs(&LoginSteps::g_fpga_connect_limits_flag, 1)},
        {"register over the limit", Register,
         Scripted([](Script& s) { s.hardware_reason_code = 3; }), 0,
         "Hardware connections outride limit!",
         FlagIs(&LoginSteps::g_fpga_connect_limits_flag, LoginSteps::kLimitReached)},
        // Cut before reason_code, the answer would read as admitted.
        {"register answer cut short", Register,
         Faulted(Fault::Reply(38, {Cut(HardwareRegisterAnswer(0), 6)})), 0,
         "Hardware connections outride limit!",
         FlagIs(&LoginSteps::g_fpga_connect_limits_flag, LoginSteps::kLimitReached)},
        {"register logout", Register, Faulted(Fault::Logout(38, 0)), kEstablish,
         "hardware connection register failure!", nullptr},
        {"register dropped", Register, Faulted(Fault::Disconnect(38)), kEstablish,
         "hardware connection register failure!", nullptr},
        {"FPGA connect", Fpga, nullptr, 0, "Connect FPGA success!", nullptr},
        {"FPGA connect refused", Fpga, [](LoginRig& r) { r.fpga_gateway.set_accepting(false); },
         ZORErrorCode::kConnectFailed, "Connect FPGA fail!", nullptr},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        zor_test::CaptureLogSink log;
        LoginRig rig;
        // Has to run before the step, since the gateway answers from the script while the step
        // waits.
        if (o.arrange) o.arrange(rig);
        EXPECT_EQ(rig.Run([&] { return o.step(rig); }), o.result);
        EXPECT_TRUE(Logged(log, o.line)) << log.All();
        if (o.check) o.check(rig);
    }
}

// Takes nine steps that wait for an answer; Function and Fpga are not among them. All return
// kEstablishFailure here, even Token and Customer, whose other failures have codes of their own.
TEST(LoginStepsTest, AWaitEndsWhenTheSessionLeavesEstablishing) {
    for (auto step :
         {Login, Config, Token, Subscribe, Sync, Customer, Accounts, Securities, Register}) {
        zor_test::CaptureLogSink log;
        LoginRig rig;
        // The gateway answers nothing: only the move can end the wait.
        for (uint32_t type : {3u, 8000025u, 33u, 8000022u, 5u, 8000013u, 3000061u, 3000060u, 38u})
            rig.gateway.script().faults.push_back(Fault::Silence(type));
        // The step blocks, so it needs a thread of its own. With launch::async it starts at once;
        // a deferred call would not run at all, and wait_for would report that instead of a
        // timeout.
        std::future<int32_t> done = std::async(std::launch::async, [&] { return step(rig); });
        // After 30 ms the step must still be waiting, which shows that nothing else ended it
        // before the state change.
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
        rig.LeaveEstablishing();
        // If this fails, the test returns early, but the future of std::async joins its thread
        // when destroyed. As it is declared after the rig, the step cannot outlive the objects it
        // uses.
        ASSERT_EQ(done.wait_for(zor_test::Scaled(std::chrono::seconds(5))),
                  std::future_status::ready);
        EXPECT_EQ(done.get(), ZORErrorCode::kEstablishFailure);
        EXPECT_TRUE(Logged(log, "the session left the Establishing state")) << log.All();
    }
}

// --- What the handlers keep and pass on --------------------------------------------------

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() {
        // Only the context and the dispatch are real, since these tests open no connection. Frames
        // are handled on the test's own thread, so flags can be read right after Deliver returns.
        state.Bind(&context, nullptr, nullptr, &dispatch, nullptr);
        context.Init(&state, "Establishing");
    }
    // Takes the type from the first four bytes and the version from the next two, both big-endian,
    // and hands the whole frame to the handler, which has to accept it with 0.
    void Deliver(const std::string& frame) {
        const uint32_t type = vob::LoadBE<uint32_t>(frame.data());
        const uint16_t ver = vob::LoadBE<uint16_t>(frame.data() + 4);
        EXPECT_EQ(steps.HandleMessageHelper(&state, ver, type, frame.data(),
                                            static_cast<uint32_t>(frame.size())),
                  0);
    }
    // The types given to dispatch, in the order they were passed on.
    std::vector<uint32_t> Passed() const {
        std::vector<uint32_t> types;
        for (const auto& m : dispatch.messages()) types.push_back(m.msg_type);
        return types;
    }

    zor_test::CaptureLogSink log;
    zor_test::RecordingDispatch dispatch;
    LoginSteps steps;
    // Holds on to steps, so steps must be declared before it. The context may follow, because it
    // is bound in the constructor's body, when all members exist.
    zor_test::StepState state{steps};
    api::SessionStateContext context;
};

// The flag follows the latest message: the push sets 1, an answer of 0 turns that into -1, and an
// answer of 1 sets 1 again. The three count as session messages and none goes to dispatch.
TEST_F(HandlerTest, ATokenIsKeptWholeAndReleasesTheTokenWaitOnItsOwn) {
    const std::string token("tok\0en", 6), signature("si\0g", 4);
    Deliver(TokenPush(token, signature));
    EXPECT_EQ(steps.g_subscribe_token_flag.load(), 1);
    std::string kept_token, kept_signature;
    context.GetToken(kept_token, kept_signature);
    EXPECT_EQ(kept_token, token);
    EXPECT_EQ(kept_signature, signature);
    Deliver(SubscTokenAnswer(0));
    EXPECT_EQ(steps.g_subscribe_token_flag.load(), -1);
    Deliver(SubscTokenAnswer(1));
    EXPECT_EQ(steps.g_subscribe_token_flag.load(), 1);
    EXPECT_EQ(context.rx_session_msg_nr.load(), 3u);
    EXPECT_TRUE(Passed().empty());
}

TEST_F(HandlerTest, AnAcceptedCustomerReplacesTheAccountIdsARefusedOneKeepsThem) {
    CustomerAnswer accepted;
    // The ids of all fund accounts end up in one list, in order. F2 has none and adds nothing, so
    // A1, A2 and A3 remain.
    accepted.fund_accounts = {
        {"F1", "B", {{"A1"}, {"A2"}}}, {"F2", "B", {}}, {"F3", "B", {{"A3"}}}};
    Deliver(CustLoginAnswer(accepted));
    EXPECT_EQ(steps.g_cust_login_flag.load(), 1);
    EXPECT_EQ(steps.cust_login_result.load(), 0);
    EXPECT_EQ(steps.account_ids(), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(Passed(), std::vector<uint32_t>{8000014});

    for (int8_t code : {int8_t{5}, int8_t{-1}}) {
        // Clears the flag of the delivery before, so that the 1 below can only come from this
        // answer.
        steps.ClearFlags();
        CustomerAnswer refused;
        refused.permisson_error_code = code;
        refused.fund_accounts = {{"F9", "B", {{"A9"}}}};
        Deliver(CustLoginAnswer(refused));
        // The flag says only that an answer came; whether it was a refusal is in
        // cust_login_result. A reader needs both.
        EXPECT_EQ(steps.g_cust_login_flag.load(), 1);
        EXPECT_EQ(steps.cust_login_result.load(), code);
        EXPECT_EQ(steps.account_ids(), (std::vector<std::string>{"A1", "A2", "A3"}));
    }
    EXPECT_EQ(Passed(), std::vector<uint32_t>{8000014});  // refusals are not passed on

    // A count of four billion: no more records are read than the bytes can hold.
    std::string claims = CustLoginAnswer(accepted);
    // Overwrites the record count at offset 49 and leaves the frame's length alone, so the count
    // promises far more than follows it.
    vob::StoreBE<uint32_t>(claims.data() + 49, 0xFFFFFFFFu);
    Deliver(claims);
    // The inflated count does not turn the answer into a refusal: the login still counts as
    // accepted.
    EXPECT_EQ(steps.cust_login_result.load(), 0);
    EXPECT_LE(steps.account_ids().size(), claims.size() / 20);
}

TEST_F(HandlerTest, RejectionsEndTheCustomerWaitOnlyForTheCustomerLogin) {
    struct Row {
        uint32_t rejected_type;
        uint16_t code;
        int32_t flag;
        int32_t result;
    };
    // The code is added to 300000, so 100 gives 300100. With 0 that sum is not used and the result
    // is kCustLoginFail.
    const Row rows[] = {
        {1000001, 5, 0, 0},  // another request: no flag changes
        {8000013, 5, 1, 300005},
        {8000013, 100, 1, 300100},
        {8000013, 0, 1, ZORErrorCode::kCustLoginFail},
    };
    for (const Row& row : rows) {
        // Takes back the 1 a row before may have set, so the flag shows what this rejection did.
        steps.ClearFlags();
        Rejection r;
        r.rejected_type = row.rejected_type;
        r.reject_reason_code = row.code;
        Deliver(BizRejection(r));
        EXPECT_EQ(steps.g_cust_login_flag.load(), row.flag) << row.rejected_type;
        EXPECT_EQ(steps.cust_login_result.load(), row.result) << row.code;
    }
    // The prefix names the user login's state although another state class runs here: it is fixed
    // text, not taken from the current state.
    EXPECT_TRUE(Logged(log,
                       "[SessionEstablishingStateUser.OnMessage.VobMsgBizRejection_v8] "
                       "unknown msg_type:1000001"));
    EXPECT_TRUE(Passed().empty());
}

TEST_F(HandlerTest, TheFpgaEndpointIsTheFirstAccountsWhenTaggedElseTheTables) {
    // The first account gets its own endpoint from the start while its tag stays 0. The first
    // delivery thus shows that an address without the tag is ignored.
    FpgaAccountTable table;
    table.fpga_ip = "10.0.0.1";
    table.fpga_port = 7000;
    table.accounts.resize(2);
    table.accounts[0].sec_account_id = "A1";
    table.accounts[1].sec_account_id = "A2";
    table.accounts[0].fpga_ip = "10.0.0.9";
    table.accounts[0].fpga_port = 7009;
    Deliver(FpgaAccountAnswer(table));  // fpga_tag 0: the table's, kept here
    EXPECT_EQ(steps.g_fpga_account_info_query_flag.load(), 1);
    EXPECT_EQ(steps.fpga_ip(), "10.0.0.1");
    EXPECT_EQ(steps.fpga_port(), 7000);
    // The endpoint is kept twice, in the steps and in the session context, and both copies have to
    // agree.
    EXPECT_EQ(context.fpga_ip, "10.0.0.1");
    EXPECT_EQ(context.fpga_port, 7000);
    EXPECT_TRUE(Passed().empty());

    steps.ClearFlags();
    table.accounts[0].fpga_tag = 1;
    Deliver(FpgaAccountAnswer(table));
    EXPECT_EQ(steps.fpga_ip(), "10.0.0.9");
    EXPECT_EQ(steps.fpga_port(), 7009);
    EXPECT_EQ(context.fpga_port, 7009);
    // Only the tagged table is passed on, under the type 3100061; the delivery before left
    // dispatch empty.
    EXPECT_EQ(Passed(), std::vector<uint32_t>{3100061});

    // No FPGA account: the wait ends, the endpoint stays.
    steps.ClearFlags();
    // The first account is still tagged here. The switch comes first, so its endpoint is not taken
    // again.
    table.is_fpga_mode = 0;
    Deliver(FpgaAccountAnswer(table));
    EXPECT_EQ(steps.g_fpga_account_info_query_flag.load(), LoginSteps::kNoFpgaAccount);
    EXPECT_EQ(steps.fpga_ip(), "10.0.0.9");
    EXPECT_TRUE(Logged(log, "No FPGA Account!"));
}

TEST_F(HandlerTest, SwitchesCountersAndWhatGoesToDispatch) {
    // The three ones are the switches read by the checks that follow.
    ConfigSwitches on{0, 1, 1, 1};
    Deliver(ConfigInfoAnswer(on));
    EXPECT_TRUE(steps.is_fpga_mode.load());
    EXPECT_TRUE(steps.is_supported_fpga_upper_limit.load());
    EXPECT_TRUE(steps.is_supported_function_flag.load());
    // The FPGA switch is copied to the context too, where code outside the steps can read it.
    EXPECT_TRUE(context.is_fpga_mode.load());
    EXPECT_EQ(steps.g_req_vob_info_flag.load(), 1);
    Deliver(SubscriptionAnswer(7));  // whatever sub_ret says
    EXPECT_EQ(steps.g_subscript_flag.load(), 1);
    Deliver(SyncAnswer());
    EXPECT_EQ(steps.g_vob_sync_flag.load(), 1);
    Deliver(HardwareRegisterAnswer(0));
    EXPECT_EQ(steps.g_fpga_connect_limits_flag.load(), 1);
    // The second answer overwrites the first: reason code 0 gave 1, while 3 gives 2, the value of
    // kLimitReached.
    Deliver(HardwareRegisterAnswer(3));
    EXPECT_EQ(steps.g_fpga_connect_limits_flag.load(), 2);
    Deliver(FpgaSecurityAnswer("C1", 0, {{"600000", 1}}));
    EXPECT_EQ(steps.g_fpga_security_info_query_flag.load(), 1);
    // A frame built by hand: the type at offset 0, the version at 4 and the body length at 12,
    // which is 20 for these 40 bytes. It answers no login step, so it counts as a business message
    // and goes to dispatch.
    std::string report(40, '\0');
    vob::StoreBE<uint32_t>(report.data(), 2000015);
    vob::StoreBE<uint16_t>(report.data() + 4, 8);
    vob::StoreBE<uint32_t>(report.data() + 12, 20);
    Deliver(report);
    // The sync answer and the two hardware answers are missing here: they only set flags.
    EXPECT_EQ(Passed(), (std::vector<uint32_t>{8100025, 8000023, 3100060, 2000015}));
    // Six: the config, subscription, sync and security answers and the two hardware ones.
    EXPECT_EQ(context.rx_session_msg_nr.load(), 6u);
    EXPECT_EQ(context.rx_business_msg_nr.load(), 1u);

    // A logout fails every step, the token step with its own value, and drops two switches.
    Deliver(LogoutAnswer(1, "bye"));
    for (auto flag :
         {&LoginSteps::g_vob_login_flag, &LoginSteps::g_vob_sync_flag,
          &LoginSteps::g_subscript_flag, &LoginSteps::g_cust_login_flag,
          &LoginSteps::g_req_vob_info_flag, &LoginSteps::g_fpga_account_info_query_flag,
          &LoginSteps::g_fpga_security_info_query_flag, &LoginSteps::g_fpga_connect_limits_flag}) {
        EXPECT_EQ((steps.*flag).load(), -1);
    }
    EXPECT_EQ(steps.g_subscribe_token_flag.load(), -2);
    EXPECT_FALSE(steps.is_fpga_mode.load());
    EXPECT_FALSE(steps.is_supported_function_flag.load());
    // A logout keeps this switch, whereas a disconnect event clears it.
    EXPECT_TRUE(steps.is_supported_fpga_upper_limit.load());
}

// Four types are taken with 0 and set all nine flags to -1, the token flag included. The connected
// event and the heartbeat timeout are refused with -1 and leave flags and switches as they were.
TEST_F(HandlerTest, DisconnectEventsFailEveryStepOthersAreErrors) {
    struct Row {
        Connection::EventType type;
        int32_t result;
    };
    const Row rows[] = {{Connection::kConnectFail, 0},     {Connection::EventType(2), 0},
                        {Connection::kConnectionError, 0}, {Connection::kDisconnected, 0},
                        {Connection::kConnected, -1},      {Connection::kHeartbeatTimeout, -1}};
    for (const Row& row : rows) {
        // Each row starts from cleared flags and set switches, so that both a change and its
        // absence can be seen.
        steps.ClearFlags();
        steps.is_fpga_mode = true;
        steps.is_supported_fpga_upper_limit = true;
        EXPECT_EQ(steps.HandleEventHelper(&state, row.type, "why"), row.result);
        const int32_t flag = row.result == 0 ? -1 : 0;
        for (auto f : {&LoginSteps::g_vob_login_flag, &LoginSteps::g_vob_sync_flag,
                       &LoginSteps::g_subscript_flag, &LoginSteps::g_cust_login_flag,
                       &LoginSteps::g_subscribe_token_flag, &LoginSteps::g_req_vob_info_flag,
                       &LoginSteps::g_fpga_account_info_query_flag,
                       &LoginSteps::g_fpga_security_info_query_flag,
                       &LoginSteps::g_fpga_connect_limits_flag}) {
            EXPECT_EQ((steps.*f).load(), flag) << int(row.type);
        }
        EXPECT_EQ(steps.is_fpga_mode.load(), row.result != 0);
        EXPECT_EQ(steps.is_supported_fpga_upper_limit.load(), row.result != 0);
    }
    // Type 6 is the heartbeat timeout and type 3 the connected event, the two that this helper
    // refuses.
    EXPECT_TRUE(Logged(log, "OnEvent Failure. what: Connection EventType[6] Description[why]"));
    EXPECT_TRUE(Logged(log, "OnEvent Failure. what: Connection EventType[3] Description[why]"));
}

// --- A whole login, and the log ----------------------------------------------------------

// Base64, then the raw RSA private-key operation, then the zero padding off: the gateway's
// side of the customer password, with OpenSSL alone.
std::string GatewayDecrypt(const std::string& private_pem, std::string_view text) {
    // Base64 text decodes to three quarters of its length, so a buffer as long as the text is
    // large enough.
    std::string raw(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return "";
    raw.resize(static_cast<size_t>(n));
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();  // Base64 padding
    // EVP_DecodeBlock counts the padding as zero bytes: 344 characters give 258 bytes for a block
    // of 256. The trimming above removes those two, but also any zeros that end the block itself,
    // and this puts the latter back.
    raw.resize(256, '\0');
    std::string block = zor_test::RawDecryptForTest(private_pem, raw);
    while (!block.empty() && block.back() == '\0') block.pop_back();
    return block;
}

// The process-wide customer-password transform, for the scope.
class ScopedTransform {
public:
    explicit ScopedTransform(api::Encrypt* transform) {
        // Stores the bare pointer without owning it, so the transform has to outlive this object.
        api::g_rsa_password_encrypt.store(transform);
    }
    // Resets to null, not to an earlier value, so these scopes must not be nested.
    ~ScopedTransform() { api::g_rsa_password_encrypt.store(nullptr); }
};

TEST(LoginStepsTest, AWholeLoginLogsNoCredential) {
    const zor_test::RsaTestKeys& keys = zor_test::RsaTestKeys::Get();
    // The secrets share the word "Marker", so one search below also finds a piece of any of them.
    const std::string vob_password = "Marker-Vob-Pw-51";
    const std::string password = "Marker-Cust-Pw-52";
    const std::string token = "Marker-Token-53";
    const std::string signature = "Marker-Signature-54";
    Script script = LoginRig::DefaultScript();
    script.vob_password = vob_password;
    script.customer_password = password;
    // Lets the gateway compare the decrypted password with the plain one from its script.
    script.customer_password_decoder = [&](std::string_view text) {
        return GatewayDecrypt(keys.private_2048, text);
    };
    script.token_msg = token;
    script.signature = signature;
    // The tag makes the first account's endpoint the one in use, which the connect to port 7200
    // confirms further down.
    script.fpga_accounts.accounts[0].fpga_tag = 1;
    script.fpga_accounts.accounts[0].fpga_ip = "127.0.0.1";
    script.fpga_accounts.accounts[0].fpga_port = 7200;
    script.fpga_accounts.accounts[0].token = 0x4D61726B6572ULL;

    zor_test::CaptureLogSink log;
    api::EncryptImplRsa2048 rsa;
    ASSERT_TRUE(rsa.Init(keys.public_2048));
    // Declared after rsa and so destroyed before it: the global pointer is cleared while the
    // transform still exists.
    ScopedTransform installed(&rsa);
    zor_test::ScopedEnv key_path("RSA_PUBLIC_KEY_PATH", keys.public_2048);
    LoginRig rig(script);
    // The user's passwords have to match those in the script, or the gateway would report a
    // problem.
    rig.user.vob_password = vob_password;
    rig.user.password = password;
    rig.context.function_flag = -2;
    LoginSteps& s = rig.steps;
    api::UserInfo& u = rig.user;
    auto* st = &rig.state;
    for (auto& step : std::vector<std::function<int32_t()>>{
             [&] { return s.VobMsgLogin(st, u, 3000); }, [&] { return s.RqeVobConfig(st, u); },
             [&] { return s.SubToken(st); }, [&] { return s.Subscript(st, u); },
             [&] { return s.VobFunctionFlag(st); }, [&] { return s.SendSyncFunc(st, u); },
             [&] { return s.CustLogin(st, u); }, [&] { return s.FPGAQueryAccountInfo(st); },
             [&] { return s.FPGAQuerySecurityInfo(st); }, [&] { return s.FPGARegisterConnect(st); },
             [&] { return s.ConnectFPGA(st); }}) {
        // An assert, since later steps build on earlier ones: the account query sends the ids from
        // the customer's answer, and the FPGA connect uses the endpoint from the query's answer.
        ASSERT_EQ(rig.Run(step), 0) << log.All();
    }
    // Waits until the connection is idle, so that the lists read below no longer change.
    ASSERT_TRUE(rig.connection.WaitIdle());

    // The gateway got what it checks: the digest of its password, the customer password.
    EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
    EXPECT_EQ(
        rig.gateway.received_types(),
        (std::vector<uint32_t>{3, 3, 8000025, 33, 8000022, 40, 5, 8000013, 3000061, 3000060, 38}));
    const std::string customer = rig.Received(8000013).at(0);
    // The encrypted block has 256 bytes; Base64 turns each started group of three into four
    // characters, so 86 groups make 344.
    EXPECT_EQ(vob::VobMsgCustLoginReq_v8(customer.data(), customer.size()).GetPassword().size(),
              344u);
    const std::string query = rig.Received(3000061).at(0);
    vob::VobMsgFPGAAccountInfoQuery_v8 q(query.data(), query.size());
    ASSERT_EQ(q.GetFPGAAcountIdArrayCount(), 3u);
    EXPECT_EQ(vob::VobFPGAAcountIdArray_v8::GetAccountId(q, 2), "A0003");
    EXPECT_EQ(q.GetClientFeatureCode(), "CFC-1");
    const std::string flag = rig.Received(40).at(0);
    // The flag of -2 travels as 64 bits in two's complement, hence FF in each byte but the last,
    // which is FE.
    EXPECT_EQ(vob::LoadBE<uint64_t>(flag.data() + 20), 0xFFFFFFFFFFFFFFFEull);
    std::string kept_token, kept_signature;
    rig.context.GetToken(kept_token, kept_signature);
    EXPECT_EQ(kept_token, token);
    EXPECT_EQ(kept_signature, signature);
    EXPECT_EQ(rig.fpga.connects().at(0).remote_port, 7200);
    // Ten, although the gateway received eleven messages: one of the two of type 3 is not counted
    // here.
    EXPECT_EQ(rig.context.tx_session_msg_nr.load(), 10u);
    std::vector<uint32_t> passed;
    for (const auto& m : rig.dispatch.messages()) passed.push_back(m.msg_type);
    // The token, sync and hardware answers do not show up here: the handlers keep them to
    // themselves.
    EXPECT_EQ(passed, (std::vector<uint32_t>{8100025, 8000023, 8000014, 3100061, 3100060}));
    EXPECT_TRUE(Logged(log, "Send  message: VobMsgReqVobConfigInfo_v8"));
    EXPECT_TRUE(Logged(log, "Send  message: VobMsgReqSubscTokenMsg"));
    EXPECT_TRUE(Logged(log, "Receive message: VobMsgTokenMsg"));

    const std::string all = log.All();
    const std::string digest = Sha256(vob_password);
    const std::string ciphertext(
        vob::VobMsgCustLoginReq_v8(customer.data(), customer.size()).GetPassword());
    // Searches in several forms: the digest raw and in hex, the account token in hex and in
    // decimal, and the first 24 characters of the encrypted password, which would also catch a
    // shortened dump.
    for (const std::string& secret :
         {vob_password, password, token, signature, digest, Hex(digest), std::string("Marker"),
          ciphertext.substr(0, 24), std::string("4d61726b6572"), std::string("85080926807410")}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

}  // namespace session_base_function_test
}  // namespace zor::zovuv_ori
