#pragma once

// The gateway's pushes as the application reads them: a risk-control warning about a cash order
// (one callback), and the state of the trading platforms (one callback per platform record of
// the push, or one with zeros when it holds none).

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/messages/framework/print_form.h"
#include "client/messages/framework/response.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/risk_control_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field of VobMsgRiskControlWarning_v8, in slot order.
#define ZOR_RSP_ROWS_ZORRtnCashRiskControlWarningMsg(H, R, N, X)                                   \
    H(Value<int64_t>,   ClOrdNo,              Int,    cl_ord_no,              cl_ord_no)              \
    H(Text<10>,         BranchId,             Text,   branch_id,              branch_id)              \
    H(Text<16>,         CustId,               Text,   cust_id,                cust_id)                \
    H(Text<16>,         FundAccountId,        Text,   fund_account_id,        fund_account_id)        \
    H(Text<12>,         AccountId,            Text,   account_id,             account_id)             \
    H(Value<uint16_t>,  MarketId,             Int,    market_id,              market_id)              \
    H(Value<uint16_t>,  RiskControlIndicator, Int,    risk_control_indicator, risk_control_indicator) \
    H(Value<uint8_t>,   CalculateDimension,   Int,    calculate_dimension,    calculate_dimension)    \
    H(Fixed<4>,         WarningValue,         Fixed4, warning_value,          warning_value)          \
    H(Fixed<4>,         IndicatorValue,       Fixed4, indicator_value,        indicator_value)

// Accessor and field of a VobPlatformStatusArray_v8 record, in slot order; every one a uint16_t.
#define ZOR_RTN_ROWS_ZORRtnPlatFormStatePushResultMsg(R) \
    R(MarketId,       market_id)                          \
    R(Platform,       platform)                           \
    R(PlatformStatus, platform_status)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRtnCashRiskControlWarningMsg, ZOR_RSP_ROWS_ZORRtnCashRiskControlWarningMsg,
                   kNoByteForm)
ZOR_RSP_CONVERTER_CLASS(ZORRtnCashRiskControlWarningMsg, VobMsgRiskControlWarning_v8,
                        ZOR_RSP_ROWS_ZORRtnCashRiskControlWarningMsg)

#define ZOR_RTN_PLATFORM_GETTER(Camel, field) \
    uint16_t Get##Camel() const override { return ReadRecord<Record::k_##field>(); }

// The platform state without an inner interface: the public class read straight from the push,
// at a record cursor dispatch moves (msg::WalkResult: Next, callback, until IsLast).
class ZORRtnPlatFormStatePushResultMsgImpl final : public ZORRtnPlatFormStatePushResultMsg {
public:
    using WireMessage = vob::VobMsgPlatformStatePush_v8;
    static constexpr const char* kPrintName = "ZORRtnPlatFormStatePushResultMsg";
    static constexpr bool kIterator = false;  // no wire iterator to move
    static constexpr bool kFinal = false;     // the flag of a step is IsLast

    explicit ZORRtnPlatFormStatePushResultMsgImpl(WireMessage* wire) : wire_(wire) {}
    ZORRtnPlatFormStatePushResultMsgImpl(const ZORRtnPlatFormStatePushResultMsgImpl&) = delete;
    ZORRtnPlatFormStatePushResultMsgImpl& operator=(const ZORRtnPlatFormStatePushResultMsgImpl&) =
        delete;

    ZOR_RTN_ROWS_ZORRtnPlatFormStatePushResultMsg(ZOR_RTN_PLATFORM_GETTER);

    void Next() { ++record_cursor_; }
    // True when no record present follows the cursor (the count word is the peer's claim).
    bool IsLast() const {
        return wire_ == nullptr ||
               int64_t{record_cursor_} + 1 >= int64_t{wire_->GetPlatformStatusArrayPresentCount()};
    }
    int32_t record_cursor() const { return record_cursor_; }

    const char* ToString();

private:
    using Record = vob::VobPlatformStatusArray_v8;
    static constexpr size_t kGroup = WireMessage::Layout::k_VobPlatformStatusArray_v8;

    // A record index at or past the records, the cursor's -1 included, reads 0.
    template <size_t K>
    uint16_t ReadRecord() const {
        if (wire_ == nullptr) return 0;
        return wire_->Get1<kGroup, K>(static_cast<uint32_t>(record_cursor_));
    }

    WireMessage* wire_;
    int32_t record_cursor_ = -1;
    std::string print_;
};

#undef ZOR_RTN_PLATFORM_GETTER

}  // namespace zovuv_ori
}  // namespace zor
