// first_order <gateway ip:port> <cust_id>: log in, send one order, print its answer, log out.
#include <zor_zovuv_ori/zor_zovuv_ori.h>
#include <cstdio>
#include <cstdlib>
#include <future>
using namespace zor::zovuv_ori;
using namespace std::chrono_literals;

const char* Env(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }

struct Handler : ZORQuantHandler {  // its callbacks run on a library thread
    std::promise<int> answer;
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo* error,
                               int64_t id) override {
        std::printf("order %ld: error %d, number %ld\n", id, error->error_id, msg->GetClOrdNo());
        answer.set_value(error->error_id);
    }
};

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* password = Env("ZOR_CUSTOMER_PASSWORD");  // secrets never on the command line
    ZORProperties settings;  // they win over zor_zovuv_ori.xml beside the library
    settings.SetValue("locations", argv[1]);
    settings.SetValue("vob_user", Env("ZOR_VOB_USER"));
    settings.SetValue("vob_password", Env("ZOR_VOB_PASSWORD"));
    settings.SetValue("order_way", "5");
    settings.SetValue("client_feature_code", "PC;IIP=127.0.0.1;IPORT=NA;LIP=127.0.0.1;MAC=NA");
    if (ZORZovuvORI::Init(&settings) != 0) return 1;
    Handler handler;
    ZORZovuvORI api(&handler, &settings);  // one object, one gateway session
    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId(argv[2]), login->SetPassword(password), login->SetLoginMode(1);  // by cust_id
    int rc = api.Login(login);  // returns once the gateway has answered
    ZORLoginProperty::DeleteMessage(login);
    const ZORCustomerInfo* customer = rc == 0 ? api.GetCustomerInfo(argv[2]) : nullptr;
    if (customer != nullptr) {  // null: not logged in, or a customer the gateway did not name
        auto* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
        order->SetCustId(argv[2]), order->SetPassword(password);
        order->SetFundAccountId(customer->GetFundAccountId(0));
        order->SetBranchId(customer->GetBranchId(0));
        order->SetAccountId(customer->GetAccountId(0, 0));
        order->SetSecurityId("600000"), order->SetMarketId(101);  // on Shanghai
        order->SetSide('1'), order->SetOrderType('a');            // buy, limit
        order->SetOrderQty(100), order->SetPrice(10.5);
        std::future<int> answered = handler.answer.get_future();
        rc = api.ReqCashAuctionOrder(order, 1);  // 1: the request id its callback gets
        ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        if (rc == 0) rc = answered.wait_for(10s) == std::future_status::ready ? answered.get() : -1;
        api.Logout();
    }
    api.Release();  // logs out a session still logged in
    ZORZovuvORI::Stop();
    return rc == 0 && customer != nullptr ? 0 : 1;
}
