// The API object as an application uses it, against the gateway simulator on 127.0.0.1 over TCP
// and over reliable UDP: Init from the zor_zovuv_ori.xml beside the library, construct, log in,
// send a cash order whose acknowledgement reaches OnRspCashAuctionOrder with the request id, log
// out, release, stop; after Stop every call answers kIsStoped. The customer password's
// encryption does not depend on the transport and is tried over TCP.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/session/rsa_test_keys.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace api_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

// What the gateway saw of the order.
struct SeenOrder {
    // The gateway's responder fills the fields and the test body reads them, so both sides hold
    // this lock for the whole access.
    std::mutex mutex;
    // Counts rather than flags, so an order sent twice fails the test's expectation of exactly 1.
    int count = 0;
    int64_t client_seq_id = 0;
    std::string security_id;
    std::string cust_id;
    std::string account_id;
    uint16_t market_id = 0;
    char side = 0;
    // Scaled by 10000 on the wire: the 10.1 given to the API arrives as 101000.
    int64_t price = 0;
    // Scaled by 100 on the wire: 300 shares arrive as 30000.
    int64_t order_qty = 0;
};

// The responder keeps the raw pointer, so `seen` must outlive the gateway that runs the returned
// script.
sim::Script GatewayScript(SeenOrder* seen) {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};  // cash accounts, no FPGA channel
    s.responders[1001001] = sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>(
        [seen](const sim::OrderFacts& o) {
            std::lock_guard<std::mutex> hold(seen->mutex);
            ++seen->count;
            seen->client_seq_id = o.client_seq_id;
            seen->security_id = std::string(o.security_id);
            seen->cust_id = std::string(o.cust_id);
            seen->account_id = std::string(o.account_id);
            seen->market_id = o.market_id;
            seen->side = o.side;
            seen->price = o.price;
            seen->order_qty = o.order_qty;
            // One reply per order, the acknowledgement. Together with OnLogin it makes up the two
            // callbacks the test waits for.
            return std::vector<std::string>{sim::OrderStatusAck(o)};
        });
    return s;
}

// Runs the whole life of one object in a fixed order. It needs a process that has not called Init
// yet, since Init succeeds once per process and instance ids start at 1.
void InitLoginOrderAndStop(Transport transport) {
    // Declared before the rig and so destroyed after it: the gateway's responder writes here for
    // as long as the rig lives.
    SeenOrder seen;
    ApiRig rig(GatewayScript(&seen), transport);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start({{"log_level", "4"}}, {}));

    // Handler and properties come before the API object, so they are still there when its
    // destructor runs.
    RecordingQuantHandler app;
    zz::ZORProperties own;
    own.SetValue("vob_password", kLoopbackGatewayPassword);  // the secret stays out of the file
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(api.GetInstanceId(), 1);
    // The second version stays empty until a login fills it in; the same call is repeated after
    // LogIn below.
    EXPECT_STREQ(api.GetVersion(), "ZORZovuvORIVersion: ZovuvOri_V2.2.2.4, ZORVersion: .");
    // Refused although the object was built and has an id: this call also needs a login.
    EXPECT_EQ(api.ReqSubsPlatFormState(1), ZORErrorCode::kNotSuccessfullyConstructed);

    ASSERT_EQ(LogIn(api, {"B01"}), 0);
    EXPECT_STREQ(api.GetVersion(),
                 "ZORZovuvORIVersion: ZovuvOri_V2.2.2.4, ZORVersion: V3.2.3.3.");
    const zz::ZORCustomerInfo* customer = api.GetCustomerInfo("");
    ASSERT_NE(customer, nullptr);
    EXPECT_STREQ(customer->GetCustId(), "C001");

    // Side '2' in the API's terms reaches the gateway as '1', as checked below.
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 300, '2');
    EXPECT_EQ(api.ReqCashAuctionOrder(order, 4242), 0);

    // OnLogin and the acknowledgement arrive on the library's side, so the test waits for both
    // before it looks at their order.
    ASSERT_TRUE(app.WaitForCalls(2, Scaled(10s)));
    const std::vector<HandlerCall> calls = app.Calls();
    EXPECT_EQ(calls[0].name, "OnLogin");
    EXPECT_EQ(calls[1].name, "OnRspCashAuctionOrder");
    EXPECT_EQ(calls[1].request_id, 4242);
    EXPECT_EQ(calls[1].error_id, 0);
    {
        std::lock_guard<std::mutex> hold(seen.mutex);
        EXPECT_EQ(seen.count, 1);
        // The sequence number on the wire is the client's own. The caller's 4242 comes back only
        // in the callback, so the library must map one to the other.
        EXPECT_NE(seen.client_seq_id, 0);
        EXPECT_NE(seen.client_seq_id, 4242) << "orders are numbered by the client";
        EXPECT_EQ(seen.security_id, "600000");
        EXPECT_EQ(seen.cust_id, "C001");
        EXPECT_EQ(seen.account_id, "A0001");
        EXPECT_EQ(seen.market_id, 101);
        EXPECT_EQ(seen.side, '1');
        EXPECT_EQ(seen.price, 101000);
        EXPECT_EQ(seen.order_qty, 30000);
    }
    // The message after << is evaluated only when the expectation fails, so problems()[0] is not
    // reached on an empty list.
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];

    // The connection information lives as long as the object, past its Release.
    const zz::ZORConnectionInfo* connection = api.GetConnectionInfo();
    ASSERT_NE(connection, nullptr);
    const int32_t instance_id = connection->GetInstanceId();
    EXPECT_EQ(instance_id, api.GetInstanceId());
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    // Reads through the pointer taken before Release, which is the point of the check; asking the
    // API again would not prove it.
    EXPECT_EQ(connection->GetInstanceId(), instance_id);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);

    EXPECT_EQ(api.ReqCashAuctionOrder(order, 4243), ZORErrorCode::kIsStoped);
    // The null message does not matter here: the state is checked before the argument, so the
    // answer is kIsStoped and not kNullPointerError.
    EXPECT_EQ(api.ReqCashCancelOrderFast(nullptr, 1), ZORErrorCode::kIsStoped);
    EXPECT_EQ(api.Login(nullptr), ZORErrorCode::kIsStoped);
    EXPECT_EQ(api.Logout(), ZORErrorCode::kIsStoped);
    EXPECT_EQ(api.Release(), ZORErrorCode::kIsStoped);
    EXPECT_EQ(api.ReqSubsPlatFormState(1), ZORErrorCode::kIsStoped);
    EXPECT_STREQ(api.GetVersion(), "");
    EXPECT_EQ(api.GetCustomerInfo(""), nullptr);
    EXPECT_EQ(api.GetConnectionInfo(), nullptr);
    // Stop does not make the process ready for another Init; it is still refused as a duplicate.
    EXPECT_EQ(ApiRig::Init({}), ZORErrorCode::kDupInitIsNotAllowed);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), ZORErrorCode::kNotStaticInit);
    // The message belongs to the test, not to the API object, so it stayed usable for the call
    // after Stop and is freed here.
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);

    const std::string log = ReadLogFile(rig.library.dir(), "common");
    EXPECT_NE(log.find("Cust Login Success! \n----------custom_info----------\ncust_id: C001\n"
                       "-> fund_account_id: F001 branch_id: B01\n"
                       "-> -> account_id: A0001 market_id: 101\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cust logout success! "), std::string::npos);
    // The setting's name is logged with a masked value, and neither password's text may appear
    // anywhere in the log.
    EXPECT_NE(log.find("\"vob_password\" : \"******\""), std::string::npos);
    EXPECT_EQ(log.find("gw-pass-7"), std::string::npos);
    EXPECT_EQ(log.find("cust-pass-7"), std::string::npos);
}

// Base64, the raw RSA private-key operation, the zero padding off: the gateway's side of an
// encrypted customer password.
std::string GatewayDecrypt(const std::string& private_pem, std::string_view text) {
    // Base64 turns 4 characters into 3 bytes, so a buffer as long as the text is large enough.
    std::string raw(text.size(), '\0');
    // EVP_DecodeBlock counts '=' padding as zero bytes: a 256-byte block travels as 344 characters
    // and decodes to 258 bytes, the last two being zeros to cut off.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // Text that is not valid Base64 gives a negative count and ends as an empty password.
    if (n < 0) return "";
    raw.resize(static_cast<size_t>(n));
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    // Back to the 256 bytes of a 2048-bit key. The trimming above may also have removed zeros that
    // belong to the ciphertext, and this restores them.
    raw.resize(256, '\0');
    std::string block = RawDecryptForTest(private_pem, raw);
    while (!block.empty() && block.back() == '\0') block.pop_back();
    return block;
}

// encrypt_schema 1 with a key pair made now: the customer password reaches the gateway
// encrypted with the public key beside the library.
void EncryptedLogin() {
    const RsaTestKeys& keys = RsaTestKeys::Get();
    SeenOrder seen;
    sim::Script script = GatewayScript(&seen);
    // Atomic because the decoder runs for the gateway while the test body reads the count.
    std::atomic<int> decoded{0};
    // Captures by reference, so `keys` and `decoded` have to outlive the rig declared below.
    script.customer_password_decoder = [&](std::string_view text) {
        ++decoded;
        return GatewayDecrypt(keys.private_2048, text);
    };
    ApiRig rig(script, Transport::kTcp, kNoGatewayHeartbeat);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_NE(rig.gateway.port(), 0);

    // The key must be in place before the rig starts the library: under schema 1 Init fails when
    // the file is missing.
    std::filesystem::copy_file(keys.public_2048, rig.library.dir().File("zor_zovuv_ori.lic"));
    ASSERT_TRUE(rig.Start({{"encrypt_schema", "1"},
                           {"5_heartbeat_interval_milli", kLibraryDefault}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    EXPECT_EQ(LogIn(api), 0);
    // Shows that the gateway really went through the decoder; a successful login alone would not
    // tell.
    EXPECT_GE(decoded.load(), 1);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class ApiEndToEnd : public ::testing::TestWithParam<Transport> {};

TEST_P(ApiEndToEnd, InitLoginOrderLogoutReleaseStop) {
    // GetParam is called inside the child, and each transport gets a process of its own because a
    // second Init would be refused.
    InOwnProcess([] { InitLoginOrderAndStop(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, ApiEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

TEST(ApiEndToEnd, TheCustomerPasswordTravelsEncryptedUnderSchemaOne) {
    InOwnProcess(EncryptedLogin);
}

}  // namespace api_end_to_end_test
}  // namespace zor_test
