// Uses the transfer and cash query requests as an application does: through the public headers
// and the library's exported factories and accessors only.
#include <cstdio>
#include <cstring>

#include "zor_zovuv_ori/zor_req_messages.h"

using namespace zor::zovuv_ori;

namespace {
// Every check adds to this one count and none stops the run, so a single run reports all
// mismatches; main turns the total into the exit status.
int failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

// Every class can be made, filled and given back.
template <class T, class Fill>
void Use(const char* name, Fill fill) {
    // The message belongs to this function. The fill callback borrows the pointer and must not
    // delete it, since it is given back below.
    T* msg = T::NewMessage();
    Check(msg != nullptr, name);
    if (msg != nullptr) fill(msg);
    // Reached even when NewMessage gave null, so a failed creation is reported and the run goes on
    // to the next class.
    T::DeleteMessage(msg);
    // Giving back null has to be harmless for each class. There is no Check for it: a breach would
    // show as a crash.
    T::DeleteMessage(nullptr);
}
}  // namespace

int main() {
    // The fill lambdas take auto*, so the pointer type follows the class given to Use. This one
    // goes furthest: it passes the message through Serialize and Deserialize into a second object
    // and reads cust_id from there.
    Use<ZORReqCashBankSecuritiesFundTransferOtherMsg>("bank transfer", [](auto* m) {
        m->SetCustId("CUST0001");
        m->SetTransferValue(100.5);
        // 100.5 has an exact binary form, so comparing with == is sound.
        Check(m->GetTransferValue() == 100.5, "transfer_value");
        // No currency was set above, so this reads what a new message starts with.
        Check(std::strcmp(m->GetCurrency(), "CNY") == 0, "currency preset");
        ZORSerializedMsg frame = m->Serialize();
        auto* copy = ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
        Check(copy->Deserialize(frame), "Deserialize");
        Check(std::strcmp(copy->GetCustId(), "CUST0001") == 0, "copied cust_id");
        ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(copy);
    });
    Use<ZORReqCashExtFundTransferOtherMsg>("cash external transfer",
                                           [](auto* m) { m->SetFundProperty('1'); });
    Use<ZORReqCashExtRealtimeFundQueryMsg>("real-time fund query",
                                           [](auto* m) { m->SetCurrency("CNY"); });
    Use<ZORReqCashExternalInsTETransFundReqMsg>("cash partition transfer",
                                                [](auto* m) { m->SetValue(1.5); });
    Use<ZORReqExtShareTransferMsg>("share transfer", [](auto* m) {
        m->SetValue(300);
        Check(m->GetValue() == 300, "share value");
    });
    Use<ZORReqExternalInsTETransCrdbuyAmountReqMsg>("credit-buy amount",
                                                    [](auto* m) { m->SetValue(2.5); });
    Use<ZORReqExternalInsTETransCreditAmountReqMsg>("credit amount",
                                                    [](auto* m) { m->SetFundValue(3.5); });
    Use<ZORReqMarginExtFundTransferOtherMsg>("margin external transfer",
                                             [](auto* m) { m->SetCurrency("CNY"); });
    Use<ZORReqMarginExternalInsTETransFundReqMsg>("margin partition transfer", [](auto* m) {
        // Read before any setter runs. The preset is the character '0', not the number zero.
        Check(m->GetFundProperty() == '0', "fund_property preset");
    });
    Use<ZORReqCashAssetQueryMsg>("asset query", [](auto* m) { m->SetMarketId(101); });
    Use<ZORReqCashExtQuerySecurityInfoMsg>("security information query",
                                           [](auto* m) { m->SetReturnNum(10); });
    Use<ZORReqCashFundQueryMsg>("fund query", [](auto* m) { m->SetCurrency("CNY"); });
    Use<ZORReqCashMaxOrderQtyQueryMsg>("maximum quantity query", [](auto* m) {
        m->SetPrice(10.5);
        Check(m->GetPrice() == 10.5, "price");
    });
    Use<ZORReqCashOrderFlowQueryMsg>("order flow query", [](auto* m) { m->SetMarketId(102); });
    Use<ZORReqCashOrderQueryMsg>("order query", [](auto* m) {
        // Both presets must be read on the fresh message; a setter placed above could hide a wrong
        // one.
        Check(m->GetSide() == '0' && m->GetReturnSeq() == 1, "order query presets");
        m->SetBranchId("B1");
        // A branch set on this query is not kept: after SetBranchId the getter still has to return
        // an empty string.
        Check(m->GetBranchId()[0] == '\0', "no branch");
    });
    Use<ZORReqCashShareQueryMsg>("share query", [](auto* m) { m->SetReturnNum(100); });
    Use<ZORReqCashTradeCollectQueryMsg>("trade collection query",
                                        [](auto* m) { m->SetBusinessType(1); });
    Use<ZORReqCashTradeOrderQueryMsg>("trade query", [](auto* m) {
        m->SetBusinessType(12);
        Check(m->GetBusinessType() == 12, "business_type");
        Check(m->Serialize().size > 20, "Serialize");
    });
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
