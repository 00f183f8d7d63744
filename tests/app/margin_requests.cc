// Uses the margin order, margin cancel and repayment requests as an application does: through
// the public headers and the library's exported factories, accessors and constants only.
#include <cstdio>
#include <cstring>
#include <string>

#include "zor_zovuv_ori/zor_constants.h"
#include "zor_zovuv_ori/zor_req_messages.h"

using namespace zor::zovuv_ori;

namespace {
int failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    // The business type is chosen when the order is made, so the common setters are tried on an
    // object of each listed type.
    const uint8_t types[] = {1, 3, 13, 14, 15, 97, 99, 100, 101};
    for (uint8_t type : types) {
        ZORReqMarginOrderMsg* order = ZORReqMarginOrderMsg::NewMessage(type);
        Check(order != nullptr, "NewMessage");
        // Skips the setters for a type that gave null, yet goes on to the remaining types.
        if (order == nullptr) continue;
        order->SetCustId("CUST0001");
        order->SetSecurityId("600000");
        order->SetMarketId(ZORMarketIDConst::kShangHai);
        order->SetOrderQty(100);
        Check(std::strcmp(order->GetCustId(), "CUST0001") == 0, "cust_id");
        Check(order->GetOrderQty() == 100.0, "order_qty");
        // The preset depends on the type: an order made with 100 must start at 0, the other eight
        // at the Default constant.
        Check(order->GetRedeliverType() == (type == 100 ? 0 : ZORRedeliverTypeConst::Default),
              "redeliver_type");
        ZORReqMarginOrderMsg::DeleteMessage(order);
    }
    // A type that is no margin business must give null rather than some general order object, so
    // callers have to test the result.
    Check(ZORReqMarginOrderMsg::NewMessage(ZORBusinessTypeConst::kRepoAuction) == nullptr,
          "no repo margin order");
    ZORReqMarginOrderMsg* non_trade =
        ZORReqMarginOrderMsg::NewMessage(ZORBusinessTypeConst::kMarginNoTrade);
    // The text is longer than the field holds: of 1500 characters the getter must return 1000, so
    // an overlong list is cut without any error to the caller.
    const std::string list(1500, '7');
    non_trade->SetDesignatedRepayList(list.c_str());
    Check(std::strlen(non_trade->GetDesignatedRepayList()) == 1000, "designated_repay_list");
    ZORReqMarginOrderMsg::DeleteMessage(non_trade);
    ZORReqMarginOrderMsg::DeleteMessage(nullptr);

    ZORReqMarginCancelOrderMsg* cancel = ZORReqMarginCancelOrderMsg::NewMessage();
    // The market is 0 until the caller sets it; the null test comes first so that the getter is
    // not called on a null pointer.
    Check(cancel != nullptr && cancel->GetMarketId() == 0, "cancel market_id");
    cancel->SetOrigCliOrdNo(-1);
    Check(cancel->GetOrigCliOrdNo() == -1, "orig_cli_ord_no");
    ZORReqMarginCancelOrderMsg::DeleteMessage(cancel);
    ZORReqMarginCancelOrderMsg::DeleteMessage(nullptr);

    ZORReqMarginExtRepayMsg* repay = ZORReqMarginExtRepayMsg::NewMessage();
    Check(repay != nullptr && std::strcmp(repay->GetCurrency(), "CNY") == 0, "currency preset");
    repay->SetRepayValue(1234.56789);
    // The amount comes back rounded to four decimals, not truncated: 1234.56789 becomes 1234.5679,
    // where cutting would give 1234.5678. The exact comparison needs the result to be the very
    // double that the literal 1234.5679 denotes.
    Check(repay->GetRepayValue() == 1234.5679, "repay_value");
    ZORReqMarginExtRepayMsg::DeleteMessage(repay);
    ZORReqMarginExtRepayMsg::DeleteMessage(nullptr);

    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
