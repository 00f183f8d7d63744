#pragma once

// The FPGA path's answers as the application reads them: views of the public response and
// return classes over a received reply record (fpga_replies.h). A view keeps a pointer to the
// record and reads a field at each call; texts go into a buffer of the view's own, one byte
// wider than the field, without trailing white space.
//
//   ZORRspCashAuctionOrderMsg_FRspOrder                the answer to an order
//   ZORRspCashCancelOrderMsg_FRspOrder                 the answer to a cancel
//   ZORRtnCashAuctionOrderMsg_FRspOrder_Ack            (92) the return after an answer
//   ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack    (93) the cancelled order, after an answer
//   ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack            (92) an order return
//   ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack    (93) the cancelled order, by a return
//   ZORRtnCashAuctionOrderMsg_FRtnOrder                (90) an execution report
//
// The record must be whole and outlive the view. A view that reads a byte form
// (Deserialize) keeps a copy of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "client/messages/framework/text_buffer.h"
#include "client/messages/records/fpga_replies.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/returns/order_returns.h"
#include "zor_zovuv_ori/zor_rsp_order_messages.h"

namespace zor {
namespace zovuv_ori {

namespace fpga_view {

// A copy of a record taken from a byte form, so the view outlives the caller's bytes.
class OwnedRecord {
public:
    // Copies `size` bytes; returns the copy.
    const char* Assign(const char* data, uint32_t size);

private:
    std::unique_ptr<char[]> bytes_;
    uint32_t capacity_ = 0;
};

// The text of the view over FRspOrder: buffers of the answer views.
struct RspTexts {
    msg::TextBuffer<16> cust_id;
    msg::TextBuffer<16> fund_account_id;
    msg::TextBuffer<12> account_id;
    msg::TextBuffer<8> security_id;
    msg::TextBuffer<40> security_symbol;
};

// Which return a view presents.
enum class Form : uint8_t {
    kTrade,    // the execution report itself (key 90)
    kAck,      // the plain return (key 92)
    kMapping,  // the cancelled order's return (key 93)
};

}  // namespace fpga_view

class ZORRspCashAuctionOrderMsg_FRspOrder final : public ZORRspCashAuctionOrderMsg {
public:
    explicit ZORRspCashAuctionOrderMsg_FRspOrder(const char* record) : record_(record) {}

    // The record itself, 214 bytes, without a key.
    ZORSerializedMsg Serialize() const override;
    // A copy of a whole record; false for null or fewer than 214 bytes.
    bool Deserialize(const ZORSerializedMsg& bytes) override;

    const char* GetCustId() const override;
    const char* GetFundAccountId() const override;
    const char* GetAccountId() const override;
    const char* GetSecurityId() const override;
    const char* GetSecuritySymbol() const override;
    uint16_t GetMarketId() const override;
    int64_t GetClOrdNo() const override;
    uint64_t GetBatchClOrdNo() const override;
    double GetPrice() const override;
    double GetOrderQty() const override;
    char GetSide() const override;
    uint8_t GetBusinessType() const override;
    char GetOrderType() const override;
    int64_t GetTransactTime() const override;

    const char* ToString() const;
    const char* record() const { return record_; }

private:
    const char* record_;
    fpga_view::OwnedRecord owned_;
    mutable fpga_view::RspTexts texts_;
    mutable std::string print_;
};

class ZORRspCashCancelOrderMsg_FRspOrder final : public ZORRspCashCancelOrderMsg {
public:
    explicit ZORRspCashCancelOrderMsg_FRspOrder(const char* record) : record_(record) {}

    ZORSerializedMsg Serialize() const override;
    bool Deserialize(const ZORSerializedMsg& bytes) override;

    const char* GetCustId() const override;
    const char* GetFundAccountId() const override;
    const char* GetAccountId() const override;
    // The cancel's own number, and the number of the order it cancels.
    int64_t GetClOrdNo() const override;
    int64_t GetOrigClOrdNo() const override;
    int64_t GetTransactTime() const override;
    uint64_t GetBatchClOrdNo() const override;

    const char* ToString() const;
    const char* record() const { return record_; }

private:
    const char* record_;
    fpga_view::OwnedRecord owned_;
    mutable fpga_view::RspTexts texts_;
    mutable std::string print_;
};

namespace fpga_view {

// One return view: record layout R (FRtnOrder or FRspOrder) presented as form F.
template <class R, Form F>
class ReturnView : public ZORRtnCashAuctionOrderMsgImpl::Impl {
public:
    static constexpr bool kRtn = std::is_same_v<R, fast::FRtnOrder>;
    static constexpr uint8_t kKey = F == Form::kTrade ? 90 : F == Form::kAck ? 92 : 93;
    static_assert(kRtn || F != Form::kTrade, "an execution report is an FRtnOrder");

    explicit ReturnView(const char* record) : record_(record) {}

    // The key, then the whole record: 247 bytes over FRtnOrder, 215 over FRspOrder.
    ZORSerializedMsg Serialize() override;
    // A copy of the record behind the key; false for null or too few bytes.
    bool Deserialize(const ZORSerializedMsg& bytes) override;
    vob::ExternalMessageBase* GetWireMsg() override { return nullptr; }
    uint8_t GetTag() override { return kKey; }

    const char* GetCustId() override;
    const char* GetFundAccountId() override;
    const char* GetAccountId() override;
    uint8_t GetBusinessType() override;
    int64_t GetClOrdNo() override;
    uint64_t GetBatchClOrdNo() override;
    const char* GetSecurityId() override;
    uint16_t GetMarketId() override;
    uint8_t GetOrdStatus() override;
    uint8_t GetOrdSign() override;
    double GetPrice() override;
    double GetOrderQty() override;
    double GetLeavesQty() override;
    double GetCumQty() override;
    char GetSide() override;
    int64_t GetTransactTime() override;
    const char* GetOrderId() override;
    const char* GetClOrdId() override;
    double GetFrozenTradeValue() override;
    double GetFrozenFee() override;
    const char* GetExecId() override;
    const char* GetConfirmExecId() override { return ""; }
    double GetLastPx() override;
    double GetLastQty() override;
    double GetTotalValueTraded() override;
    uint8_t GetEtfTradeReportType() override;
    char GetCashMargin() override;
    int64_t GetMaturityDate() override { return 0; }
    int64_t GetOrigClOrdNo() override;
    int64_t GetParentClOrdNo() override { return 0; }
    int32_t GetRejectReasonCode() override;
    const char* GetOrdRejReason() override;
    uint16_t GetOpuId() override;
    int64_t GetEtfReportComponentNum() override { return 0; }

    const char* ToString();
    const char* record() const { return record_; }

private:
    template <class Field>
    auto Get() const {
        return fast::Get<Field>(record_);
    }
    // The record's market reject text (FRtnOrder), kept for the error text.
    const char* MarketRejectCode();

    const char* record_;
    OwnedRecord owned_;
    msg::TextBuffer<16> cust_id_;
    msg::TextBuffer<16> fund_account_id_;
    msg::TextBuffer<12> account_id_;
    msg::TextBuffer<8> security_id_;
    msg::TextBuffer<16> order_id_;
    msg::TextBuffer<10> cl_ord_id_;
    msg::TextBuffer<16> exec_id_;
    msg::TextBuffer<5> market_rej_code_;
    std::string ord_rej_reason_;
    std::string print_;
    std::unique_ptr<char[]> serialized_;
    uint32_t capacity_ = 0;
};

extern template class ReturnView<fast::FRtnOrder, Form::kTrade>;
extern template class ReturnView<fast::FRtnOrder, Form::kAck>;
extern template class ReturnView<fast::FRtnOrder, Form::kMapping>;
extern template class ReturnView<fast::FRspOrder, Form::kAck>;
extern template class ReturnView<fast::FRspOrder, Form::kMapping>;

}  // namespace fpga_view

// clang-format off
#define ZOR_FPGA_RETURN_VIEWS(V)                                                               \
    V(ZORRtnCashAuctionOrderMsg_FRtnOrder,             fast::FRtnOrder, fpga_view::Form::kTrade)   \
    V(ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack,         fast::FRtnOrder, fpga_view::Form::kAck)     \
    V(ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack, fast::FRtnOrder, fpga_view::Form::kMapping) \
    V(ZORRtnCashAuctionOrderMsg_FRspOrder_Ack,         fast::FRspOrder, fpga_view::Form::kAck)     \
    V(ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack, fast::FRspOrder, fpga_view::Form::kMapping)
#define ZOR_FPGA_RETURN_VIEW(Name, Record, Form)                       \
    class Name final : public fpga_view::ReturnView<Record, Form> {    \
    public:                                                            \
        using ReturnView::ReturnView;                                  \
    };
// clang-format on

ZOR_FPGA_RETURN_VIEWS(ZOR_FPGA_RETURN_VIEW)

}  // namespace zovuv_ori
}  // namespace zor
