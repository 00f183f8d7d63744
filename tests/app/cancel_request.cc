// Uses the cash cancel request as an application does: through the public headers and the
// library's exported factory, accessors and constants only.
#include <cstdio>
#include <cstring>

#include "zor_zovuv_ori/zor_constants.h"
#include "zor_zovuv_ori/zor_req_messages.h"

using zor::zovuv_ori::ZORMarketIDConst;
using zor::zovuv_ori::ZORReqCashCancelOrderMsg;
using zor::zovuv_ori::ZORSerializedMsg;

namespace {
// Failed checks so far; a single one turns the last line into FAILED and the exit status into 1.
int failures = 0;
// Records a failure without ending the run, so the checks after it still report.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    ZORReqCashCancelOrderMsg* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    Check(cancel != nullptr, "NewMessage");
    cancel->SetCustId("CUST0001");
    cancel->SetAccountId("A123456789");
    cancel->SetPassword("123456");  // no transform before the library's Init: passed through
    cancel->SetOrigClOrdNo(42);
    cancel->SetMarketId(ZORMarketIDConst::kShangHai);
    Check(std::strcmp(cancel->GetCustId(), "CUST0001") == 0, "cust_id");
    Check(std::strcmp(cancel->GetPassword(), "123456") == 0, "password");
    Check(cancel->GetOrigClOrdNo() == 42, "orig_cl_ord_no");
    // Compares with the literal, not the constant set above, so a changed value of kShangHai fails
    // here too.
    Check(cancel->GetMarketId() == 101, "market_id");

    ZORSerializedMsg frame = cancel->Serialize();
    // The copy reads these bytes below, so cancel is deleted only after the last use of frame.
    Check(frame.size > 20 && frame.data != nullptr, "Serialize");
    ZORReqCashCancelOrderMsg* copy = ZORReqCashCancelOrderMsg::NewMessage();
    Check(copy->Deserialize(frame), "Deserialize");
    Check(std::strcmp(copy->GetAccountId(), "A123456789") == 0, "copied account_id");
    // The same bytes announced one short: a 100-byte frame offered as 99 must be refused.
    Check(!copy->Deserialize(ZORSerializedMsg{frame.size - 1, frame.data}), "short frame");

    Check(ZORReqCashCancelOrderMsg::NewMessageFast(nullptr) == nullptr, "NewMessageFast(null)");
    ZORReqCashCancelOrderMsg::DeleteMessage(copy);
    ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    // There is no result to check: the call passes by returning, and the program then reaches its
    // last line.
    ZORReqCashCancelOrderMsg::DeleteMessage(nullptr);
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
