// The fake gateway's answers read back through the client's own classes.

#include "tests/gateway_sim/session_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/client/wire/wire_test_util.h"

namespace zor_test::gateway_sim {
namespace session_answers_test {

using zor::vob::VobMsgLogin;
using zor::vob::VobMsgLogout;
using zor::vob::VobMsgReqSubscTokenResultMsg;
using zor::vob::VobMsgSubscriptMsgResult_v8;
using zor::vob::VobMsgTokenMsg;

// Reads the fake gateway's answers back by building the client's message class over each returned
// string. The helper compares type, version and size with what the class declares, and answers
// held in a variable pass it before their fields or bytes are examined. The big-endian length at
// offset 12 leaves out 20 bytes, the 16 up to its own end and the frame's last four, so a 25-byte
// frame states 5.
template <class M>
void ExpectExactFrame(const std::string& frame) {
    M m(frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_EQ(m.MsgType(), M::kMsgType);
    EXPECT_EQ(m.MsgVersion(), M::kMsgVersion);
    EXPECT_EQ(zor::vob::LoadBE<uint32_t>(frame.data() + 12) + 20, frame.size());
}

TEST(SessionAnswersTest, AnswersCarryWhatTheClientReads) {
    const std::string login = LoginAnswer("1.3.0");
    ExpectExactFrame<VobMsgLogin>(login);
    VobMsgLogin accepted(login.data(), static_cast<uint32_t>(login.size()));
    EXPECT_EQ(accepted.GetDefaultAppVerId(), "1.3.0");
    EXPECT_EQ(accepted.GetHeartBtInt(), 5);
    // The temporary string lives until the whole comparison is done, so the pointer stays valid
    // while the getter runs.
    EXPECT_EQ(VobMsgLogin(LoginAnswer().data(), 152).GetDefaultAppVerId(), "1.5.0");

    const std::string logout = LogoutAnswer(1, "password wrong");
    ExpectExactFrame<VobMsgLogout>(logout);
    VobMsgLogout refused(logout.data(), static_cast<uint32_t>(logout.size()));
    EXPECT_EQ(refused.GetSessionStatus(), 1);
    EXPECT_EQ(refused.GetText(), "password wrong");

    // The explicit length keeps the leading zero byte; without it the string would end there and
    // be empty.
    const std::string binary_token("\x00\x01tok\xff", 6);
    const std::string token = TokenPush(binary_token, "sig", "tier");
    ExpectExactFrame<VobMsgTokenMsg>(token);
    VobMsgTokenMsg pushed(token.data(), static_cast<uint32_t>(token.size()));
    EXPECT_EQ(pushed.GetYebInfo(), "tier");
    EXPECT_EQ(pushed.GetTokenMsg(), binary_token);
    EXPECT_EQ(pushed.GetSignature(), "sig");

    for (uint8_t ret : {0, 1}) {
        const std::string granted = SubscTokenAnswer(ret);
        ExpectExactFrame<VobMsgReqSubscTokenResultMsg>(granted);
        EXPECT_EQ(Hex(granted), Hex(Unhex("00000022 0000 0000 00000000 00000005 00000000" +
                                          std::string(ret ? "01" : "00") + "00000000")));
    }

    const std::string subscribed = SubscriptionAnswer(7, "y");
    ExpectExactFrame<VobMsgSubscriptMsgResult_v8>(subscribed);
    // The body is the result byte, a four-byte length and one character, 1 + 4 + 1 = 6, which
    // makes a 26-byte frame.
    EXPECT_EQ(Hex(subscribed),
              Hex(Unhex("007a1217 0008 0000 00000000 00000006 07 00000001 79 00000000")));
}

}  // namespace session_answers_test
}  // namespace zor_test::gateway_sim
