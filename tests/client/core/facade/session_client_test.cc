// The login side of an API object over a session state that records its logins: the checks and
// their order, the locations, the customer cache and the masked password.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/core/facade/session_client.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/session/capture_log_sink.h"

namespace zor_test {
namespace session_client_test {

using zor::api::LogLevel;
using namespace zor::zovuv_ori;

// Each test builds its own ProxyRig and calls the API through `rig.proxy`. The rig's session state
// returns whatever result the test put into it and keeps a record of the logins it was given, so a
// test can tell a refused login from one that was passed on. The log sink is created before the
// call under test, because the log lines are part of what is compared. The cache tests feed
// customer answers in with Keep and then read them back through the proxy.
TEST(SessionClientLocations, PiecesUpToTheFirstWithoutAPortAndNoneUnusable) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, uint16_t>> expected;
        int32_t code;
    };
    const int32_t kInvalid = ZORErrorCode::kInvalidLocation;
    const std::vector<Case> cases = {
        {"10.0.0.1:8001;10.0.0.2:8002", {{"10.0.0.1", 8001}, {"10.0.0.2", 8002}}, 0},
        {"10.0.0.1:8001;10.0.0.2", {{"10.0.0.1", 8001}}, 0},
        {"10.0.0.1:8001;;10.0.0.2:8002", {{"10.0.0.1", 8001}}, 0},
        {"10.0.0.1:8001:9", {{"10.0.0.1", 8001}}, 0},
        {"10.0.0.1:65535", {{"10.0.0.1", 65535}}, 0},
        {"10.0.0.1", {}, 0},
        {"", {}, 0},
        // Never cut to 16 bits, never kept to be tried: the whole list is refused.
        {"10.0.0.1:70000", {}, kInvalid},
        {"10.0.0.1:65536", {}, kInvalid},
        {"10.0.0.1:8001;10.0.0.2:70000", {}, kInvalid},
        {"10.0.0.1:abc", {}, kInvalid},
        {"10.0.0.1:0", {}, kInvalid},
        {"10.0.0.1:-8001", {}, kInvalid},
        {"10.0.0.1:", {}, kInvalid},
        {"not-an-address:abc", {}, kInvalid},
        {"not-an-address:8001", {}, kInvalid},
        {"10.0.0.256:8001", {}, kInvalid},
        {"localhost:8001", {}, kInvalid},
        {":8001", {}, kInvalid},
    };
    for (const Case& c : cases) {
        // A fresh sink for each row, so that a refusal logged for an earlier row cannot satisfy
        // the check of a later one.
        CaptureLogSink log;
        std::vector<zor::api::Location> locations;
        EXPECT_EQ(ParseLocations(c.text, &locations), c.code) << c.text;
        std::vector<std::pair<std::string, uint16_t>> got;
        for (const auto& l : locations) got.emplace_back(l.ip, l.port);
        EXPECT_EQ(got, c.expected) << c.text;
        // The refusal names the piece that caused it.
        const bool named = log.All().find("Invalid location [") != std::string::npos &&
                           log.All().find(c.text.substr(c.text.rfind(';') + 1)) !=
                               std::string::npos;
        // Checked both ways: a refused list must be named and an accepted one must not. The piece
        // looked for is the text after the last ';', so a refused row must have its bad piece
        // last. Without a ';', npos + 1 wraps to 0 and the whole text is looked for.
        EXPECT_EQ(named, c.code != 0) << c.text << ": " << log.All();
    }
}

// Rows with two faults fix the order of the checks: with user and password both missing and mode
// 3, the user error is the one returned.
TEST(SessionClientLogin, ChecksRunInOrderAndEstablishGetsTheSettings) {
    struct Case {
        bool user;
        bool password;
        uint8_t mode;
        int32_t expected;
        // True when the login must reach the session state, false when it must be refused before
        // that.
        bool establishes;
    };
    const std::vector<Case> cases = {
        {false, true, 1, ZORErrorCode::kUserIdNullError, false},
        {false, false, 3, ZORErrorCode::kUserIdNullError, false},
        {true, false, 1, ZORErrorCode::kPasswordNullError, false},
        {true, true, 3, ZORErrorCode::kLoginModeError, false},
        {true, true, 0, ZORErrorCode::kLoginModeError, false},
        {true, true, 1, 77, true},
        {true, true, 2, 77, true},
    };
    for (const Case& c : cases) {
        ProxyRig rig(255, "10.0.0.1:8001;10.0.0.2:8002");
        // The rows with modes 1 and 2 expect this same 77, which shows that Login hands back the
        // session's own result unchanged.
        rig.state.establish_result = 77;
        CaptureLogSink log;
        LoginPropertyPtr p(ZORLoginProperty::NewMessage());
        if (c.user) p->SetUserId("C001");
        if (c.password) p->SetPassword("pw-1");
        p->SetLoginMode(c.mode);
        p->SetBranchId("B01");
        p->SetExtraData("extra");
        p->SetConnectChannel(1);
        const std::string what = "mode " + std::to_string(c.mode) + " user " +
                                 std::to_string(c.user) + " password " + std::to_string(c.password);
        EXPECT_EQ(rig.proxy.Login(p.get()), c.expected) << what;
        EXPECT_EQ(log.All().find("Unknown login_mode! login_mode:" + std::to_string(c.mode)) !=
                      std::string::npos,
                  c.expected == ZORErrorCode::kLoginModeError)
            << what;
        const auto logins = rig.state.logins();
        // Zero logins proves that a refusal never touched the session. It has to be an ASSERT
        // because `logins[0]` is read further down.
        ASSERT_EQ(logins.size(), c.establishes ? 1u : 0u) << what;
        const zor::api::UserInfo& user = rig.proxy.session_client()->user_info();
        // The rows refused for a missing user or password are left out, so nothing is promised
        // about the stored user in those cases.
        if (c.expected == ZORErrorCode::kLoginModeError || c.establishes) {
            // Overwritten before the mode is checked.
            EXPECT_EQ(user.user_name, "C001");
            EXPECT_EQ(user.user_type, c.mode);
            EXPECT_EQ(user.user_ext_data, "B01");
            EXPECT_EQ(user.extra_data, "extra");
            EXPECT_EQ(user.connect_channel, 1);
        }
        if (!c.establishes) continue;
        const EstablishState::Login& l = logins[0];
        ASSERT_EQ(l.locations.size(), 2u);
        EXPECT_EQ(l.locations[1].ip, "10.0.0.2");
        EXPECT_EQ(l.locations[1].port, 8002);
        // These numbers, the gateway user and password, the order way and the feature code are not
        // set on the login property; they come from the rig's settings. The password comes from
        // the property.
        EXPECT_EQ(l.numbers, (std::vector<uint32_t>{7, 11, 13, 17}));
        EXPECT_EQ(l.user.vob_user, "gw-user");
        EXPECT_EQ(l.user.vob_password, "gw-secret");
        EXPECT_EQ(l.user.password, "pw-1");
        EXPECT_EQ(l.user.order_way, "5");
        EXPECT_EQ(l.user.client_feature_code, "CFC");
        EXPECT_EQ(l.user.multi_channel_flag, 255);
    }
}

// This login has two faults, port 70000 and mode 3, and the location error must win.
TEST(SessionClientLogin, AnUnusableLocationIsRefusedBeforeTheModeAndNothingIsTried) {
    ProxyRig rig(255, "10.0.0.1:8001;10.0.0.2:70000");
    rig.state.establish_result = 77;
    CaptureLogSink log;
    LoginPropertyPtr p(ZORLoginProperty::NewMessage());
    p->SetUserId("C001");
    p->SetPassword("pw-1");
    p->SetLoginMode(3);
    EXPECT_EQ(rig.proxy.Login(p.get()), ZORErrorCode::kInvalidLocation);
    // The first location is usable, yet it must not be tried on its own.
    EXPECT_TRUE(rig.state.logins().empty());
    EXPECT_NE(log.All().find("Invalid location [10.0.0.2:70000]"), std::string::npos) << log.All();
}

TEST(SessionClientLogin, NoPasswordInAnyLine) {
    ProxyRig rig;
    CaptureLogSink log;
    // Mode 1 is passed on to the session and mode 3 is refused, so the log of both paths is
    // searched.
    for (uint8_t mode : {1, 3}) {
        LoginPropertyPtr p(ZORLoginProperty::NewMessage());
        p->SetUserId("C001");
        p->SetPassword("S3cr3t-pw");
        p->SetLoginMode(mode);
        rig.proxy.Login(p.get());
    }
    ASSERT_EQ(rig.state.logins().size(), 1u);
    // Only the start of the password is searched for, so a shortened copy in the log would be
    // caught too.
    EXPECT_EQ(log.All().find("S3cr3t"), std::string::npos) << log.All();
    // The mask has six stars for a password of nine characters, so it does not give the length
    // away. Finding this line also shows that the property was really logged.
    EXPECT_NE(log.All().find("Message from client: ZORLoginProperty: <user_id=C001|branch_id=|"
                             "password=******|login_mode=1|"),
              std::string::npos)
        << log.All();
}

TEST(SessionClientLogin, LogoutClosesAndKeepsTheCache) {
    ProxyRig rig;
    rig.state.close_result = 5;
    Keep(rig.proxy, CustomerAnswer("C1"));
    EXPECT_EQ(rig.proxy.Logout(), 5);
    EXPECT_EQ(rig.state.closes(), 1);
    EXPECT_NE(rig.proxy.GetCustomerInfo("C1"), nullptr);
}

TEST(SessionClientCache, LastCustomerReplacementAndChannel) {
    ProxyRig rig;
    EXPECT_EQ(rig.proxy.GetCustomerInfo(""), nullptr);
    Keep(rig.proxy, CustomerAnswer("C1", 1));
    Keep(rig.proxy, CustomerAnswer("C2", 1));
    const ZORCustomerInfo* first = rig.proxy.GetCustomerInfo("C1");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetCustId(), "C1");
    // An empty id asks for the customer kept last, here C2.
    EXPECT_STREQ(rig.proxy.GetCustomerInfo("")->GetCustId(), "C2");
    EXPECT_EQ(rig.proxy.GetCustomerInfo("C3"), nullptr);

    // A newer answer for C1 replaces the entry; the old object stays readable.
    Keep(rig.proxy, CustomerAnswer("C1", 3));
    const ZORCustomerInfo* second = rig.proxy.GetCustomerInfo("C1");
    // The replacement must be a new object: an application may still hold `first`, whose single
    // account must not turn into three.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetAccountCount(0), 3u);
    EXPECT_STREQ(first->GetCustId(), "C1");
    EXPECT_EQ(first->GetAccountCount(0), 1u);
    // Replacing C1 also makes it the latest customer again, ahead of C2.
    EXPECT_STREQ(rig.proxy.GetCustomerInfo("")->GetCustId(), "C1");
    // Two, not three: the replaced object is no longer announced.
    EXPECT_EQ(rig.proxy.AnnounceAllCustomers().size(), 2u);

    // The channel is stamped on every read.
    EXPECT_EQ(second->GetConnectChannel(), 0);
    rig.context.fpga_connected = 1;
    EXPECT_EQ(second->GetConnectChannel(), 0);
    EXPECT_EQ(rig.proxy.GetCustomerInfo("C1")->GetConnectChannel(), 1);
    // C1 was already stamped by the lookup above. C2 has not been read since the flag changed, so
    // it is the one that shows that announcing stamps the channel as well.
    for (const auto& customer : rig.proxy.AnnounceAllCustomers()) {
        EXPECT_EQ(customer.info->GetConnectChannel(), 1);
    }

    rig.proxy.SetSubscribeResult(1);
    const ZORConnectionInfo* connection = rig.proxy.GetConnectionInfo();
    EXPECT_EQ(connection->GetInstanceId(), 9);
    EXPECT_EQ(connection->GetMultiChannelResult(), 1);
    EXPECT_EQ(connection->GetConnectChannel(), 1);
}

}  // namespace session_client_test
}  // namespace zor_test
