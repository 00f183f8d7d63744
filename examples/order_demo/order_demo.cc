// order_demo: a complete small application of libzorzovuvori, to copy and change.
//
// It initialises the library with what it needs as properties (the gateway address, the gateway
// user and password, the order way and the client feature code), so it runs whether or not a
// zor_zovuv_ori.xml lies beside the library; that file, when there, adds the rest (log level,
// latency), and the properties win over it key by key. It then logs a customer in, sends two
// cash orders, cancels one of them and then tries that cancel again (the gateway refuses it:
// nothing is left to cancel), queries the customer's orders (the answer comes in pages; each
// record is one callback, is_last marks the final one), logs out and stops. Every callback is
// printed as it arrives. It exits 1 when an expected callback does not come.
//
// After a recovery (OnRecovering, then OnLogin) the orders that were in flight when the gateway
// dropped or froze get no callback at all: see DemoHandler::OnLogin for what to do.
//
//     order_demo <gateway ip:port> <cust_id>
//
// The credentials come from the environment, never from the command line (which other users can
// read): ZOR_VOB_USER and ZOR_VOB_PASSWORD for the gateway user (without ZOR_VOB_USER, the
// settings file's vob_user applies, if any), ZOR_CUSTOMER_PASSWORD for the customer.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

using namespace zor::zovuv_ori;

namespace {

// Prints each callback and counts them by name, so the main thread can wait for the answers.
class DemoHandler : public ZORQuantHandler {
public:
    // Waits up to `seconds` until `name` has come `count` times.
    bool WaitFor(const std::string& name, int count, int seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ok = changed_.wait_for(lock, std::chrono::seconds(seconds),
                                          [&] { return counts_[name] >= count; });
        if (!ok) {
            std::printf("MISSING: %s (%d of %d)\n", name.c_str(), counts_[name], count);
        }
        return ok;
    }
    int64_t first_order_no() {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_order_no_;
    }
    // True once after a recovered session: the application's own thread then queries its orders.
    bool TakeRecovered() {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool recovered = recovered_;
        recovered_ = false;
        return recovered;
    }

    void OnLogin(const ZORCustomerInfo* customer) override {
        std::printf("OnLogin cust_id=%s fund_accounts=%u\n", customer->GetCustId(),
                    customer->GetFundAccountCount());
        {
            // OnLogin after OnRecovering: the session is back, but answers to the orders and
            // cancels that were in flight when the gateway dropped, or froze (noticed only after
            // the heartbeat timeout, 3 x 5_heartbeat_interval_milli: 15 s by default), never
            // come, and requests sent while recovering were refused with -104. Their state is
            // learnt by querying the orders (ReqCashOrderQuery, as Trade does below) from the
            // application's own thread, not from this callback.
            std::lock_guard<std::mutex> lock(mutex_);
            if (recovering_) recovered_ = true;
            recovering_ = false;
        }
        Count("OnLogin");
    }
    void OnLogout(const char* description) override {
        std::printf("OnLogout %s\n", description);
        Count("OnLogout");
    }
    void OnRecovering(const char* description) override {
        std::printf("OnRecovering %s\n", description);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            recovering_ = true;
        }
        Count("OnRecovering");
    }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo* error,
                               int64_t request_id) override {
        std::printf(
            "OnRspCashAuctionOrder request_id=%lld error=%d %s cl_ord_no=%lld security_id=%s "
            "side=%c price=%.4f order_qty=%.2f\n",
            static_cast<long long>(request_id), error->error_id, error->GetErrorMsg(),
            static_cast<long long>(msg->GetClOrdNo()), msg->GetSecurityId(), msg->GetSide(),
            msg->GetPrice(), msg->GetOrderQty());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (first_order_no_ == 0 && error->error_id == 0) first_order_no_ = msg->GetClOrdNo();
        }
        Count("OnRspCashAuctionOrder");
    }
    void OnRtnCashAuctionOrder(const ZORRtnCashAuctionOrderMsg* msg) override {
        std::printf(
            "OnRtnCashAuctionOrder cl_ord_no=%lld ord_status=%u exec_id=%s last_px=%.4f "
            "last_qty=%.2f cum_qty=%.2f leaves_qty=%.2f\n",
            static_cast<long long>(msg->GetClOrdNo()), msg->GetOrdStatus(), msg->GetExecId(),
            msg->GetLastPx(), msg->GetLastQty(), msg->GetCumQty(), msg->GetLeavesQty());
        Count("OnRtnCashAuctionOrder");
        if (msg->GetLastQty() > 0) Count("fill");
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg* msg, const ZORRspErrorInfo* error,
                              int64_t request_id) override {
        std::printf("OnRspCashCancelOrder request_id=%lld error=%d %s orig_cl_ord_no=%lld\n",
                    static_cast<long long>(request_id), error->error_id, error->GetErrorMsg(),
                    static_cast<long long>(msg->GetOrigClOrdNo()));
        Count("OnRspCashCancelOrder");
        Count(error->error_id == 0 ? "cancel_accepted" : "cancel_refused");
    }
    void OnRspCashOrderQueryResult(const ZORRspCashOrderQueryResultMsg* msg, int64_t request_id,
                                   const ZORRspErrorInfo* error, bool is_last) override {
        std::printf(
            "OnRspCashOrderQueryResult request_id=%lld error=%d cl_ord_no=%lld security_id=%s "
            "order_price=%.4f order_qty=%.2f is_last=%d\n",
            static_cast<long long>(request_id), error->error_id,
            static_cast<long long>(msg->GetClOrdNo()), msg->GetSecurityId(),
            msg->GetOrderPrice(), msg->GetOrderQty(), is_last ? 1 : 0);
        Count("OnRspCashOrderQueryResult");
        if (is_last) Count("query_last");
    }

private:
    void Count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[name];
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> counts_;
    int64_t first_order_no_ = 0;
    bool recovering_ = false;
    bool recovered_ = false;
};

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool Check(const char* what, ZORErrorCodeType result) {
    if (result != 0) std::printf("%s failed: %d\n", what, static_cast<int>(result));
    return result == 0;
}

// A limit order to buy or sell `qty` shares of 600000 (Shanghai) at `price`.
ZORReqCashAuctionOrderMsg* NewOrder(const ZORCustomerInfo* customer, char side, double qty,
                                    double price) {
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    order->SetCustId(customer->GetCustId());
    order->SetFundAccountId(customer->GetFundAccountId(0));
    order->SetBranchId(customer->GetBranchId(0));
    order->SetAccountId(customer->GetAccountId(0, 0));
    order->SetPassword(Env("ZOR_CUSTOMER_PASSWORD"));
    order->SetSecurityId("600000");
    order->SetMarketId(101);
    order->SetSide(side);
    order->SetOrderType('a');
    order->SetOrderQty(qty);
    order->SetPrice(price);
    return order;
}

// Everything between Login and Logout; false when an answer did not come.
bool Trade(ZORZovuvORI& api, DemoHandler& handler, const char* cust_id) {
    const ZORCustomerInfo* customer = api.GetCustomerInfo(cust_id);
    if (customer == nullptr || customer->GetFundAccountCount() == 0) {
        std::printf("no customer information for %s\n", cust_id);
        return false;
    }
    bool ok = true;
    ZORReqCashAuctionOrderMsg* buy = NewOrder(customer, '1', 100, 10.5);
    ZORReqCashAuctionOrderMsg* sell = NewOrder(customer, '2', 200, 10.6);
    ok = Check("ReqCashAuctionOrder", api.ReqCashAuctionOrder(buy, 1)) && ok;
    ok = Check("ReqCashAuctionOrder", api.ReqCashAuctionOrder(sell, 2)) && ok;
    ZORReqCashAuctionOrderMsg::DeleteMessage(buy);
    ZORReqCashAuctionOrderMsg::DeleteMessage(sell);
    ok = handler.WaitFor("OnRspCashAuctionOrder", 2) && ok;
    ok = handler.WaitFor("fill", 2) && ok;

    // The first order's rest is cancelled; a second cancel finds nothing left and is refused
    // (its answer carries the error).
    ZORReqCashCancelOrderMsg* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    cancel->SetCustId(customer->GetCustId());
    cancel->SetFundAccountId(customer->GetFundAccountId(0));
    cancel->SetBranchId(customer->GetBranchId(0));
    cancel->SetAccountId(customer->GetAccountId(0, 0));
    cancel->SetPassword(Env("ZOR_CUSTOMER_PASSWORD"));
    cancel->SetMarketId(101);
    cancel->SetOrigClOrdNo(handler.first_order_no());
    ok = Check("ReqCashCancelOrder", api.ReqCashCancelOrder(cancel, 3)) && ok;
    ok = handler.WaitFor("cancel_accepted", 1) && ok;
    ok = Check("ReqCashCancelOrder", api.ReqCashCancelOrder(cancel, 4)) && ok;
    ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    ok = handler.WaitFor("cancel_refused", 1) && ok;

    // Also the way to learn what became of orders in flight across a recovery.
    if (handler.TakeRecovered()) std::printf("recovered: the query below brings the orders\n");
    ZORReqCashOrderQueryMsg* query = ZORReqCashOrderQueryMsg::NewMessage();
    query->SetCustId(customer->GetCustId());
    query->SetFundAccountId(customer->GetFundAccountId(0));
    query->SetAccountId(customer->GetAccountId(0, 0));
    query->SetPassword(Env("ZOR_CUSTOMER_PASSWORD"));
    query->SetMarketId(101);
    ok = Check("ReqCashOrderQuery", api.ReqCashOrderQuery(query, 5)) && ok;
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
    ok = handler.WaitFor("query_last", 1) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <gateway ip:port> <cust_id>\n", argv[0]);
        return 2;
    }
    const char* cust_id = argv[2];

    // What the example cannot run without. These win over zor_zovuv_ori.xml, which the library
    // reads from its own directory when it is there; an application that shares an installed
    // library with others gives its own settings this way.
    ZORProperties properties;
    properties.SetValue("locations", argv[1]);
    if (std::getenv("ZOR_VOB_USER") != nullptr) {
        properties.SetValue("vob_user", Env("ZOR_VOB_USER"));
    }
    properties.SetValue("vob_password", Env("ZOR_VOB_PASSWORD"));
    // Carried by every request: where orders come from, and what the client runs on.
    properties.SetValue("order_way", "5");
    properties.SetValue("client_feature_code",
                        "PC;IIP=127.0.0.1;IPORT=NA;LIP=127.0.0.1;MAC=NA;HD=NA;PCN=order_demo");
    if (!Check("Init", ZORZovuvORI::Init(&properties))) return 1;

    bool ok = true;
    {
        DemoHandler handler;
        // The instance's own settings (none beyond Init's here; the object is required).
        ZORProperties own;
        ZORZovuvORI api(&handler, &own);
        ZORLoginProperty* login = ZORLoginProperty::NewMessage();
        login->SetUserId(cust_id);
        login->SetPassword(Env("ZOR_CUSTOMER_PASSWORD"));
        login->SetLoginMode(1);  // by customer id
        const ZORErrorCodeType logged_in = api.Login(login);
        ZORLoginProperty::DeleteMessage(login);
        ok = Check("Login", logged_in) && handler.WaitFor("OnLogin", 1);
        if (ok) ok = Trade(api, handler, cust_id);
        if (logged_in == 0) ok = Check("Logout", api.Logout()) && ok;
        ok = Check("Release", api.Release()) && ok;
    }
    ok = Check("Stop", ZORZovuvORI::Stop()) && ok;
    std::printf(ok ? "order_demo: every expected callback came\n"
                   : "order_demo: an expected callback is missing\n");
    return ok ? 0 : 1;
}
