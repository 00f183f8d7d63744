// Uses the margin and information query requests as an application does: through the public
// headers and the library's exported factories and accessors only.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zor_zovuv_ori/zor_req_messages.h"

using namespace zor::zovuv_ori;

namespace {
int failures = 0;
// A failed check is printed and counted but does not stop the run, so one run can report several
// failures; main turns the count into the exit code.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

// Every class can be made, filled and given back.
template <class T, class Fill>
void Use(const char* name, Fill fill) {
    // The fill gets the new object and runs its checks on it before the object is given back. When
    // the factory returns null, that is counted as a failure and the fill is skipped, since it
    // would dereference the pointer.
    T* msg = T::NewMessage();
    Check(msg != nullptr, name);
    if (msg != nullptr) fill(msg);
    T::DeleteMessage(msg);
    // Giving back null must be harmless for each class used here; a crash in this call would end
    // the whole program.
    T::DeleteMessage(nullptr);
}
}  // namespace

int main() {
    Use<ZORReqMarginExtQueryContractSpecificationsMsg>("contract query", [](auto* m) {
        // The preset is the character '0', not the number 0, so a field that was merely zeroed
        // fails here.
        Check(m->GetCloseOutFlag() == '0', "close_out_flag preset");
        m->SetCashMarginSet("1");
    });
    Use<ZORReqMarginExtQueryCreditAmountMsg>("credit amount query",
                                             [](auto* m) { m->SetBranchId("B1"); });
    Use<ZORReqMarginExtQueryMarginUseableMsg>("useable query",
                                              [](auto* m) { m->SetQueryContents('1'); });
    Use<ZORReqMarginExtQueryFundLiabilityMsg>("fund liability query",
                                              [](auto* m) { m->SetCurrency("CNY"); });
    Use<ZORReqMarginExtQueryShareLiabilityMsg>("share liability query",
                                               [](auto* m) { m->SetReturnNum(100); });
    Use<ZORReqMarginExtQueryMarginUnderlyingMsg>("underlying query", [](auto* m) {
        // 65535 is the largest unsigned 16-bit value: a field of 8 bits would give back 255, and a
        // signed one of 16 bits -1.
        m->SetUnderlyingQueryType(65535);
        Check(m->GetUnderlyingQueryType() == 65535, "underlying_query_type");
    });
    Use<ZORReqMarginTradingAvailableAmtQueryMsg>("available amount query", [](auto* m) {
        Check(std::strcmp(m->GetCurrency(), "CNY") == 0, "currency preset");
    });
    Use<ZORReqMarginTradingAvailableQtyQueryMsg>("available quantity query",
                                                 [](auto* m) { m->SetSecurityId("600000"); });
    Use<ZORReqMarginFundQueryMsg>("margin fund query", [](auto* m) { m->SetMarketId(101); });
    Use<ZORReqMarginMaxOrderQtyQueryMsg>("margin maximum quantity query", [](auto* m) {
        Check(m->GetRedeliverType() == 255, "redeliver_type preset");
        m->SetPrice(10.5);
        // 10.5 has an exact binary form, so comparing with == is sound here.
        Check(m->GetPrice() == 10.5, "price");
        m->SetOrderType('1');
        // The order type does not keep what the setter was given: after '1' the getter must still
        // answer a blank.
        Check(m->GetOrderType() == ' ', "no order type");
    });
    Use<ZORReqMarginOrderQueryMsg>("margin order query", [](auto* m) {
        Check(m->GetSide() == '0' && m->GetReturnSeq() == 1, "order query presets");
        m->SetBranchId("B1");
        // As with the order type above, the value set is not given back: after "B1" the getter
        // must return an empty string, not null, because its first character is read.
        Check(m->GetBranchId()[0] == '\0', "no branch");
    });
    Use<ZORReqMarginShareQueryMsg>("margin share query", [](auto* m) { m->SetReturnNum(100); });
    Use<ZORReqMarginTradeOrderQueryMsg>("margin trade query", [](auto* m) {
        Check(m->GetReturnSeq() == 1, "trade query preset");
        m->SetTradeOrderQueryCondition(1);
    });

    Use<ZORReqExtQueryETFInfoMsg>("ETF information query", [](auto* m) {
        m->SetPrType(2);
        Check(m->GetPrType() == 2, "pr_type");
        // The frame is read while m is still alive; Use deletes m only after this fill returns.
        ZORSerializedMsg frame = m->Serialize();
        Check(frame.size == 127, "Serialize");
        auto* copy = ZORReqExtQueryETFInfoMsg::NewMessage();
        // The value is compared only if the frame was accepted, so pr_type 2 must have travelled
        // through the bytes into a second object.
        Check(copy->Deserialize(frame) && copy->GetPrType() == 2, "Deserialize");
        ZORReqExtQueryETFInfoMsg::DeleteMessage(copy);
    });
    Use<ZORReqExtQueryETFComponentInfoMsg>(
        "ETF component query", [](auto* m) { Check(m->GetPrType() == 1, "pr_type preset"); });
    Use<ZORReqOpuQueryMsg>("OPU query", [](auto* m) {
        m->SetAccountId("A0001");
        // The frame must be longer than 20 bytes, so one that holds a 20-byte header and no body
        // fails.
        Check(m->Serialize().size > 20, "Serialize");
    });
    Use<ZORReqNewShareHitQueryMsg>("new-share hit query", [](auto* m) {
        // Only a lower bound is tested, as the exact day is not fixed here: 0 fails, and a date
        // written as 20240115 passes.
        Check(m->GetEndDate() > 20000101, "end_date preset");
        m->SetPassword("pw");
        m->SetCustId("C1");
        // Read after SetCustId, so the password must also survive the setter that follows it.
        Check(std::strcmp(m->GetPassword(), "pw") == 0, "password given back");
    });
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
