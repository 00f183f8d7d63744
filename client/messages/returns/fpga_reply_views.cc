/*
 * Presents fixed-layout FRspOrder and FRtnOrder records as order answers, cancel answers and order
 * returns, decoding a field only when its getter is called. Each view works through record_;
 * Deserialize copies the given bytes into owned_ and points record_ at that copy. Texts are
 * trimmed into buffers inside the view, and the text getters read through record_ without a null
 * check, so a record has to be set before they are called. ReturnView is one template over the
 * record type and the form, and its getters choose at compile time between a record field, a
 * derived value and a fixed default.
 */
#include "client/messages/returns/fpga_reply_views.h"

#include <cstring>

#include "client/common/fixed_point.h"
#include "client/errors/error_message.h"
#include "client/errors/exchange_reject_table.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/messages/framework/print_form.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::Scaled2ToDouble;
using api::Scaled4ToDouble;
using fast::FRspOrder;
using fast::FRtnOrder;

// A text field of the record, trimmed into its buffer.
template <class Field, uint32_t W>
const char* TextOf(const char* record, msg::TextBuffer<W>& buffer) {
    // W is deduced from the buffer, so pairing a field with a buffer made for another width stops
    // the build instead of cutting the text or running past its end.
    static_assert(Field::Kind::kWidth == W, "the buffer is one byte wider than its field");
    return buffer.AssignTrimmed(record + Field::kOffset);
}

// The error text of a reject: the text of `error_id` in `market_id`, or the exchange's code
// framed by the fixed words when there is none.
const char* RejectText(std::string& out, int32_t error_id, uint16_t market_id, const char* code) {
    // The text is copied into the caller's string, so the returned pointer stays good until that
    // string is next changed. With no text for the id and an exchange code of 123, the result is
    // kPrefix, then 123, a dash and kUnknownReason.
    out.assign(GetErrorMessage("", error_id, static_cast<int16_t>(market_id)));
    if (out.empty()) {
        out.append(ExchangeRejectTextTable::kPrefix)
            .append(code)
            .append("-")
            .append(ExchangeRejectTextTable::kUnknownReason);
    }
    return out.c_str();
}

}  // namespace

namespace fpga_view {

// The block only ever grows, and a smaller record reuses it. Old contents are not carried over,
// since the copy below replaces them. Growth frees the old block, so pointers from an earlier call
// must not be kept. The new block is allocated before the old one is released and before capacity_
// changes, so a failed allocation leaves both as they were.
const char* OwnedRecord::Assign(const char* data, uint32_t size) {
    if (capacity_ < size) {
        bytes_.reset(new char[size]);
        capacity_ = size;
    }
    std::memcpy(bytes_.get(), data, size);
    return bytes_.get();
}

}  // namespace fpga_view

// ---- The order answer

ZORSerializedMsg ZORRspCashAuctionOrderMsg_FRspOrder::Serialize() const {
    // Hands out the record itself without copying or adding a leading byte, so the bytes last only
    // as long as record_ does. Without a record the result is empty.
    if (record_ == nullptr) return {};
    return {FRspOrder::kSize, record_};
}

bool ZORRspCashAuctionOrderMsg_FRspOrder::Deserialize(const ZORSerializedMsg& bytes) {
    // The check comes before anything is touched, so rejected input leaves the previous record in
    // place. On success the view has its own copy and the caller may release the bytes.
    if (!fast::IsWholeRecord<FRspOrder>(bytes.data, bytes.size)) return false;
    record_ = owned_.Assign(bytes.data, FRspOrder::kSize);
    return true;
}

// Each text field has a separate buffer in texts_, so results of different getters can be held
// together; calling the same getter again refills its buffer.
const char* ZORRspCashAuctionOrderMsg_FRspOrder::GetCustId() const {
    return TextOf<FRspOrder::cust_id>(record_, texts_.cust_id);
}
const char* ZORRspCashAuctionOrderMsg_FRspOrder::GetFundAccountId() const {
    return TextOf<FRspOrder::fund_account_id>(record_, texts_.fund_account_id);
}
const char* ZORRspCashAuctionOrderMsg_FRspOrder::GetAccountId() const {
    return TextOf<FRspOrder::account_id>(record_, texts_.account_id);
}
const char* ZORRspCashAuctionOrderMsg_FRspOrder::GetSecurityId() const {
    return TextOf<FRspOrder::security_id>(record_, texts_.security_id);
}
const char* ZORRspCashAuctionOrderMsg_FRspOrder::GetSecuritySymbol() const {
    return TextOf<FRspOrder::security_symbol>(record_, texts_.security_symbol);
}
uint16_t ZORRspCashAuctionOrderMsg_FRspOrder::GetMarketId() const {
    return fast::Get<FRspOrder::market_id>(record_);
}
int64_t ZORRspCashAuctionOrderMsg_FRspOrder::GetClOrdNo() const {
    return fast::Get<FRspOrder::cl_ord_no>(record_);
}
uint64_t ZORRspCashAuctionOrderMsg_FRspOrder::GetBatchClOrdNo() const {
    return static_cast<uint64_t>(fast::Get<FRspOrder::batch_cl_ord_no>(record_));
}
// Prices go through the four-decimal conversion and quantities through the two-decimal one.
// Swapping them would shift a value by a factor of 100.
double ZORRspCashAuctionOrderMsg_FRspOrder::GetPrice() const {
    return Scaled4ToDouble(fast::Get<FRspOrder::price>(record_));
}
double ZORRspCashAuctionOrderMsg_FRspOrder::GetOrderQty() const {
    return Scaled2ToDouble(fast::Get<FRspOrder::order_qty>(record_));
}
char ZORRspCashAuctionOrderMsg_FRspOrder::GetSide() const {
    return fast::Get<FRspOrder::side>(record_);
}
uint8_t ZORRspCashAuctionOrderMsg_FRspOrder::GetBusinessType() const {
    return fast::Get<FRspOrder::business_type>(record_);
}
char ZORRspCashAuctionOrderMsg_FRspOrder::GetOrderType() const {
    return fast::Get<FRspOrder::order_type>(record_);
}
int64_t ZORRspCashAuctionOrderMsg_FRspOrder::GetTransactTime() const {
    return fast::Get<FRspOrder::transact_time>(record_);
}

const char* ZORRspCashAuctionOrderMsg_FRspOrder::ToString() const {
    return msg::PrintView<ZORRspCashAuctionOrderMsgImpl>(print_, *this);
}

// ---- The cancel answer

ZORSerializedMsg ZORRspCashCancelOrderMsg_FRspOrder::Serialize() const {
    // The cancel answer uses the same FRspOrder record as the order answer; the two views differ
    // in the fields they expose. Deserialize applies the same check in both, so it cannot tell one
    // kind from the other, and the caller has to pick the right view.
    if (record_ == nullptr) return {};
    return {FRspOrder::kSize, record_};
}

bool ZORRspCashCancelOrderMsg_FRspOrder::Deserialize(const ZORSerializedMsg& bytes) {
    if (!fast::IsWholeRecord<FRspOrder>(bytes.data, bytes.size)) return false;
    record_ = owned_.Assign(bytes.data, FRspOrder::kSize);
    return true;
}

const char* ZORRspCashCancelOrderMsg_FRspOrder::GetCustId() const {
    return TextOf<FRspOrder::cust_id>(record_, texts_.cust_id);
}
const char* ZORRspCashCancelOrderMsg_FRspOrder::GetFundAccountId() const {
    return TextOf<FRspOrder::fund_account_id>(record_, texts_.fund_account_id);
}
const char* ZORRspCashCancelOrderMsg_FRspOrder::GetAccountId() const {
    return TextOf<FRspOrder::account_id>(record_, texts_.account_id);
}
int64_t ZORRspCashCancelOrderMsg_FRspOrder::GetClOrdNo() const {
    return fast::Get<FRspOrder::cl_ord_no>(record_);
}
// cl_ord_no is the number of the cancel request itself, and this is the number of the order it was
// aimed at.
int64_t ZORRspCashCancelOrderMsg_FRspOrder::GetOrigClOrdNo() const {
    return fast::Get<FRspOrder::orig_cl_ord_no>(record_);
}
int64_t ZORRspCashCancelOrderMsg_FRspOrder::GetTransactTime() const {
    return fast::Get<FRspOrder::transact_time>(record_);
}
uint64_t ZORRspCashCancelOrderMsg_FRspOrder::GetBatchClOrdNo() const {
    return static_cast<uint64_t>(fast::Get<FRspOrder::batch_cl_ord_no>(record_));
}

const char* ZORRspCashCancelOrderMsg_FRspOrder::ToString() const {
    return msg::PrintView<ZORRspCashCancelOrderMsgImpl>(print_, *this);
}

// ---- The returns

namespace fpga_view {

// Prepends the kKey byte to the record, unlike the two answers above, so the bytes need a buffer
// of their own. The size is fixed for each instantiation, so the buffer is allocated on the first
// call and then reused; a later call overwrites the bytes handed out before.
template <class R, Form F>
ZORSerializedMsg ReturnView<R, F>::Serialize() {
    if (record_ == nullptr) return {};
    constexpr uint32_t size = R::kSize + 1;
    if (capacity_ < size) {
        capacity_ += size;
        serialized_.reset(new char[capacity_]);
    }
    serialized_[0] = static_cast<char>(kKey);
    std::memcpy(serialized_.get() + 1, record_, R::kSize);
    return {size, serialized_.get()};
}

// Mirrors Serialize by stepping over the leading byte and copying the record behind it. The byte
// is not compared with kKey here, so the caller chooses the view type. Anything shorter than
// R::kSize + 1 is refused with the old record kept, and bytes beyond that size are ignored.
template <class R, Form F>
bool ReturnView<R, F>::Deserialize(const ZORSerializedMsg& bytes) {
    if (bytes.data == nullptr || bytes.size < R::kSize + 1) return false;
    record_ = owned_.Assign(bytes.data + 1, R::kSize);
    return true;
}

template <class R, Form F>
const char* ReturnView<R, F>::GetCustId() {
    return TextOf<typename R::cust_id>(record_, cust_id_);
}
template <class R, Form F>
const char* ReturnView<R, F>::GetFundAccountId() {
    return TextOf<typename R::fund_account_id>(record_, fund_account_id_);
}
template <class R, Form F>
const char* ReturnView<R, F>::GetAccountId() {
    return TextOf<typename R::account_id>(record_, account_id_);
}
template <class R, Form F>
uint8_t ReturnView<R, F>::GetBusinessType() {
    return Get<typename R::business_type>();
}
template <class R, Form F>
int64_t ReturnView<R, F>::GetClOrdNo() {
    // The Mapping return is the cancelled order's.
    if constexpr (F == Form::kMapping) return Get<typename R::orig_cl_ord_no>();
    return Get<typename R::cl_ord_no>();
}
template <class R, Form F>
uint64_t ReturnView<R, F>::GetBatchClOrdNo() {
    return static_cast<uint64_t>(Get<typename R::batch_cl_ord_no>());
}
template <class R, Form F>
const char* ReturnView<R, F>::GetSecurityId() {
    return TextOf<typename R::security_id>(record_, security_id_);
}
template <class R, Form F>
uint16_t ReturnView<R, F>::GetMarketId() {
    return Get<typename R::market_id>();
}
// The reject code takes part only when the return concerns a cancel, which is recognised by a
// non-zero orig_cl_ord_no. For an FRspOrder answer with orig_cl_ord_no 0 the call is
// MapOrdStatus('1', status); with orig_cl_ord_no 57 it is MapOrdStatusWithReject('1', status,
// reject_code). The Mapping form skips this test, because there orig_cl_ord_no names the order
// being shown.
template <class R, Form F>
uint8_t ReturnView<R, F>::GetOrdStatus() {
    // An answer carries no execution type: it reads as a new order's.
    char exec_type = '1';
    if constexpr (kRtn) exec_type = Get<typename R::exec_type>();
    const uint8_t status = Get<typename R::ord_status>();
    if (F != Form::kMapping && Get<typename R::orig_cl_ord_no>() != 0) {
        return MapOrdStatusWithReject(exec_type, status, Get<typename R::reject_code>());
    }
    return MapOrdStatus(exec_type, status);
}
// FRtnOrder carries the sign, while for an FRspOrder answer it is worked out: orig_cl_ord_no 57
// gives 1, and 0 gives 0.
template <class R, Form F>
uint8_t ReturnView<R, F>::GetOrdSign() {
    if constexpr (F == Form::kMapping) {
        return 0;
    } else if constexpr (kRtn) {
        return Get<typename R::ord_sign>();
    } else {
        return Get<typename R::orig_cl_ord_no>() != 0 ? 1 : 0;
    }
}
template <class R, Form F>
double ReturnView<R, F>::GetPrice() {
    return Scaled4ToDouble(Get<typename R::price>());
}
template <class R, Form F>
double ReturnView<R, F>::GetOrderQty() {
    return Scaled2ToDouble(Get<typename R::order_qty>());
}
template <class R, Form F>
double ReturnView<R, F>::GetLeavesQty() {
    if constexpr (kRtn) {
        return Scaled2ToDouble(Get<typename R::leaves_qty>());
    } else {
        // Wrapping arithmetic: a peer's extreme values must not be undefined behaviour.
        const auto left = static_cast<uint64_t>(Get<typename R::order_qty>()) -
                          static_cast<uint64_t>(Get<typename R::cum_qty>());
        // The cast back restores the sign: order_qty 100 less cum_qty 300 wraps to 2^64 - 200,
        // which reads as -200 before scaling. In the usual case 10000 less 3000 gives 7000.
        return Scaled2ToDouble(static_cast<int64_t>(left));
    }
}
template <class R, Form F>
double ReturnView<R, F>::GetCumQty() {
    return Scaled2ToDouble(Get<typename R::cum_qty>());
}
template <class R, Form F>
char ReturnView<R, F>::GetSide() {
    return Get<typename R::side>();
}
template <class R, Form F>
int64_t ReturnView<R, F>::GetTransactTime() {
    return Get<typename R::transact_time>();
}
template <class R, Form F>
const char* ReturnView<R, F>::GetOrderId() {
    // The condition depends on the template arguments, so the branch is dropped for FRspOrder and
    // that record need not define order_id. The other if constexpr getters rely on the same rule.
    if constexpr (kRtn) return TextOf<typename R::order_id>(record_, order_id_);
    return "";
}
template <class R, Form F>
const char* ReturnView<R, F>::GetClOrdId() {
    return TextOf<typename R::cl_ord_id>(record_, cl_ord_id_);
}
template <class R, Form F>
double ReturnView<R, F>::GetFrozenTradeValue() {
    return Scaled4ToDouble(Get<typename R::frozen_trade_value>());
}
template <class R, Form F>
double ReturnView<R, F>::GetFrozenFee() {
    return Scaled4ToDouble(Get<typename R::frozen_fee>());
}
// The execution fields are read only for the trade form. The Ack and Mapping forms over FRtnOrder
// have the same record type, yet still report an empty id and zero amounts, whatever those bytes
// hold.
template <class R, Form F>
const char* ReturnView<R, F>::GetExecId() {
    if constexpr (F == Form::kTrade) return TextOf<typename R::exec_id>(record_, exec_id_);
    return "";
}
template <class R, Form F>
double ReturnView<R, F>::GetLastPx() {
    if constexpr (F == Form::kTrade) return Scaled4ToDouble(Get<typename R::last_px>());
    return 0.0;
}
template <class R, Form F>
double ReturnView<R, F>::GetLastQty() {
    if constexpr (F == Form::kTrade) return Scaled2ToDouble(Get<typename R::last_qty>());
    return 0.0;
}
template <class R, Form F>
double ReturnView<R, F>::GetTotalValueTraded() {
    if constexpr (F == Form::kTrade) {
        return Scaled4ToDouble(Get<typename R::total_value_traded>());
    }
    return 0.0;
}
template <class R, Form F>
uint8_t ReturnView<R, F>::GetEtfTradeReportType() {
    // The record's own byte is never shown: 0 marks an ETF creation or redemption's return.
    constexpr uint8_t kEtfBusinessType = 12;
    // Only the Ack form can give 0: business type 12 there yields 0 and another type 255. Trade
    // and Mapping returns give 255 even for business type 12.
    if constexpr (F == Form::kAck) {
        return Get<typename R::business_type>() == kEtfBusinessType ? 0 : 255;
    }
    return 255;
}
template <class R, Form F>
char ReturnView<R, F>::GetCashMargin() {
    if constexpr (F == Form::kTrade) return Get<typename R::cash_margin>();
    return '1';
}
template <class R, Form F>
int64_t ReturnView<R, F>::GetOrigClOrdNo() {
    // The Mapping form already reports this number through GetClOrdNo, so it is not repeated here.
    if constexpr (F == Form::kMapping) return 0;
    return Get<typename R::orig_cl_ord_no>();
}
// Fills a buffer of its own, so the code stays readable while the reject text is put together from
// it. An FRspOrder has no such field and gives an empty text.
template <class R, Form F>
const char* ReturnView<R, F>::MarketRejectCode() {
    if constexpr (kRtn) {
        return market_rej_code_.Assign(fast::Get<typename R::market_rej_code>(record_));
    }
    return "";
}
template <class R, Form F>
int32_t ReturnView<R, F>::GetRejectReasonCode() {
    if constexpr (F == Form::kMapping) return 0;
    return RejectCodeToErrorId(Get<typename R::reject_code>(), MarketRejectCode());
}
// Builds on GetRejectReasonCode, so the id and the text always agree. That call and the last
// argument both refill the market code buffer from the same record, which leaves its contents
// unchanged. The Mapping form skips the reject fields and shows the text for id 0.
template <class R, Form F>
const char* ReturnView<R, F>::GetOrdRejReason() {
    if constexpr (F == Form::kMapping) {
        ord_rej_reason_.assign(GetErrorMessage("", 0, 0));
        return ord_rej_reason_.c_str();
    }
    const int32_t error_id = GetRejectReasonCode();
    return RejectText(ord_rej_reason_, error_id, GetMarketId(), MarketRejectCode());
}
template <class R, Form F>
uint16_t ReturnView<R, F>::GetOpuId() {
    if constexpr (F == Form::kMapping) return 0;
    return Get<typename R::opu_id>();
}

// Prints through the getters, so the output shows the derived values and defaults that a callback
// would see. All instantiations print under the name of the order return, including the Ack and
// Mapping forms. The order of the calls is the order of the fields in the output.
template <class R, Form F>
const char* ReturnView<R, F>::ToString() {
    msg::PrintForm form(print_, ZORRtnCashAuctionOrderMsgImpl::kPrintName);
    form.Text("cust_id", GetCustId());
    form.Text("fund_account_id", GetFundAccountId());
    form.Text("account_id", GetAccountId());
    form.Int("business_type", GetBusinessType());
    form.Int("cl_ord_no", GetClOrdNo());
    form.Int("batch_cl_ord_no", GetBatchClOrdNo());
    form.Text("security_id", GetSecurityId());
    form.Int("market_id", GetMarketId());
    form.Int("ord_status", GetOrdStatus());
    form.Int("ord_sign", GetOrdSign());
    form.Fixed4("price", GetPrice());
    form.Fixed2("order_qty", GetOrderQty());
    form.Fixed2("leaves_qty", GetLeavesQty());
    form.Fixed2("cum_qty", GetCumQty());
    form.Char("side", GetSide());
    form.Int("transact_time", GetTransactTime());
    form.Text("order_id", GetOrderId());
    form.Text("cl_ord_id", GetClOrdId());
    form.Fixed4("frozen_trade_value", GetFrozenTradeValue());
    form.Fixed4("frozen_fee", GetFrozenFee());
    form.Text("exec_id", GetExecId());
    form.Fixed4("last_px", GetLastPx());
    form.Fixed2("last_qty", GetLastQty());
    form.Fixed4("total_value_traded", GetTotalValueTraded());
    form.Int("etf_trade_report_type", GetEtfTradeReportType());
    form.Char("cash_margin", GetCashMargin());
    form.Int("maturity_date", GetMaturityDate());
    form.Int("orig_cl_ord_no", GetOrigClOrdNo());
    // The returns over FRtnOrder show the request id in the parent order's place.
    if constexpr (kRtn) {
        form.Int("request_id", static_cast<int64_t>(Get<typename R::request_id>()));
    } else {
        form.Int("parent_cl_ord_no", GetParentClOrdNo());
    }
    // Printed only for the Mapping form over FRspOrder, straight from the record and not through a
    // getter.
    if constexpr (!kRtn && F == Form::kMapping) form.Char("order_type", Get<typename R::order_type>());
    form.Int("reject_reason_code", GetRejectReasonCode());
    form.Text("ord_rej_reason", GetOrdRejReason());
    form.Int("opu_id", GetOpuId());
    return form.Finish();
}

// The member templates are defined in this source file, so other translation units can link only
// against the pairs instantiated here; a new pair needs a line of its own. FRspOrder has no trade
// form.
template class ReturnView<FRtnOrder, Form::kTrade>;
template class ReturnView<FRtnOrder, Form::kAck>;
template class ReturnView<FRtnOrder, Form::kMapping>;
template class ReturnView<FRspOrder, Form::kAck>;
template class ReturnView<FRspOrder, Form::kMapping>;

}  // namespace fpga_view

}  // namespace zovuv_ori
}  // namespace zor
