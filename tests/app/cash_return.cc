// Keeps a cash order return as an application does: bytes in the return's byte form (a tag
// byte, then the execution report's frame), laid out here from the report's field offsets,
// read back through the library's exported factory and accessors only.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zor_zovuv_ori/zor_rtn_messages.h"

using zor::zovuv_ori::ZORRtnCashAuctionOrderMsg;
using zor::zovuv_ori::ZORSerializedMsg;

namespace {
int failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

template <class T>
void PutBE(std::string& bytes, size_t at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[at + i] =
            static_cast<char>(static_cast<uint64_t>(value) >> (8 * (sizeof(T) - 1 - i)));
    }
}
void PutText(std::string& bytes, size_t at, size_t width, const char* text) {
    std::memset(&bytes[at], ' ', width);
    std::memcpy(&bytes[at], text, std::strlen(text));
}

// Tag 1 and a cash auction report (type 2001015, version 8, body 357 bytes) about the cancel of
// order 5000, refused with code 100 and reject text "90005". Report offsets are the frame's,
// one further behind the tag.
std::string KeptCashReport() {
    constexpr size_t kBody = 357;
    std::string b(1 + kBody + 20, '\0');
    b[0] = 1;
    auto at = [](size_t frame_offset) { return 1 + frame_offset; };
    PutBE<uint32_t>(b, at(0), 2001015);
    PutBE<uint16_t>(b, at(4), 8);
    PutBE<uint32_t>(b, at(12), kBody);
    b[at(21)] = 1;                      // business_type
    PutBE<int64_t>(b, at(22), 5001);    // client_order_no
    PutText(b, at(30), 8, "600000");    // security_id
    PutBE<uint16_t>(b, at(38), 101);    // market_id
    b[at(40)] = '1';                    // exec_type
    b[at(41)] = 4;                      // order_status
    PutText(b, at(42), 16, "C0001");    // cust_id
    PutBE<int64_t>(b, at(86), 105000);  // price
    b[at(245)] = '1';                   // cash_margin
    PutBE<int64_t>(b, at(246), 5000);   // orig_cl_ord_no
    PutBE<uint16_t>(b, at(254), 100);   // reject_reason_code
    PutText(b, at(256), 5, "90005");    // ord_rej_reason
    PutBE<uint64_t>(b, at(273), 77);    // batch_cl_ord_no
    return b;
}
}  // namespace

int main() {
    const std::string kept = KeptCashReport();
    ZORRtnCashAuctionOrderMsg* rtn = ZORRtnCashAuctionOrderMsg::NewMessage();
    Check(rtn != nullptr, "NewMessage");
    Check(rtn->Serialize().size == 0 && rtn->Serialize().data == nullptr, "empty Serialize");
    Check(!rtn->Deserialize({static_cast<uint32_t>(kept.size() - 1), kept.data()}), "short");
    std::string tag7 = kept;
    tag7[0] = 7;
    Check(!rtn->Deserialize({static_cast<uint32_t>(tag7.size()), tag7.data()}), "tag 7");
    Check(rtn->Deserialize({static_cast<uint32_t>(kept.size()), kept.data()}), "Deserialize");

    Check(std::strcmp(rtn->GetCustId(), "C0001") == 0, "cust_id");
    Check(std::strcmp(rtn->GetSecurityId(), "600000") == 0, "security_id");
    Check(rtn->GetClOrdNo() == 5001, "cl_ord_no");
    Check(rtn->GetOrigClOrdNo() == 5000, "orig_cl_ord_no");
    Check(rtn->GetBatchClOrdNo() == 77, "batch_cl_ord_no");
    Check(rtn->GetMarketId() == 101, "market_id");
    Check(rtn->GetPrice() == 10.5, "price");
    Check(rtn->GetCashMargin() == '1', "cash_margin");
    Check(rtn->GetOrdSign() == 1, "ord_sign");
    Check(rtn->GetOrdStatus() == 90, "ord_status of a refused cancel");
    Check(rtn->GetRejectReasonCode() == 390005, "reject_reason_code");
    Check(std::strcmp(rtn->GetOrdRejReason(), "报盘方式错误") == 0, "ord_rej_reason");
    Check(rtn->GetEtfTradeReportType() == 255, "etf_trade_report_type");

    const ZORSerializedMsg again = rtn->Serialize();
    Check(std::string(again.data, again.size) == kept, "Serialize gives the kept bytes");
    ZORRtnCashAuctionOrderMsg::DeleteMessage(rtn);
    ZORRtnCashAuctionOrderMsg::DeleteMessage(nullptr);
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
