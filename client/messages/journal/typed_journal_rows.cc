// The typed journal rows: for every public message a client instance journals under a kind of
// its own (1-50 cash, 51-255 margin), the public object the application saw, built again over
// the journaled bytes and printed as it stands after construction (no record selected, so record
// fields print empty).
//
// One table per side. A row names its key, the public class and (through the class) the wire
// class; the key is checked against the wire class's own type at build time. A row that names a
// kind serves that kind; one that names none serves every kind no other row of its type names.
// A class joins the journal by adding its row here, next to the rows of its family.
//
// Kind 0 prints the wire classes by itself; of the FPGA records it prints, the two fast
// requests this layer sends get their printers here.

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "client/instrumentation/journal_rows.h"
#include "client/instrumentation/recorder.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/records/fpga_replies.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/messages/requests/cash_queries/cash_query_requests.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "client/messages/requests/info_queries/info_query_requests.h"
#include "client/messages/requests/margin_orders/margin_cancel_repay_requests.h"
#include "client/messages/requests/margin_orders/margin_order_requests.h"
#include "client/messages/requests/margin_queries/margin_query_requests.h"
#include "client/messages/requests/transfers/transfer_requests.h"
#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/info_results.h"
#include "client/messages/responses/margin_query_results.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/responses/transfer_responses.h"
#include "client/messages/returns/fpga_reply_views.h"
#include "client/messages/returns/order_returns.h"
#include "client/messages/returns/push_returns.h"

namespace zor {
namespace zovuv_ori {
namespace {

using journal::kAnyKind;
using journal::TypedRow;

// The wire message over the journaled bytes (wrapped, not copied), the public object over it,
// and that object's print text.
template <class Public, class Wire = typename Public::WireMessage>
std::string PrintPublic(const char* message, uint32_t length) {
    Wire wire(message, length);
    Public object(&wire);
    return object.ToString();
}

template <class Public, class = void>
struct CanAppendPrint : std::false_type {};
template <class Public>
struct CanAppendPrint<Public,
                      std::void_t<decltype(std::declval<Public&>().AppendPrint(
                          std::declval<std::string&>()))>> : std::true_type {};

// The same appended to `out`, which keeps its room from line to line.
template <class Public, class Wire = typename Public::WireMessage>
void AppendPublic(const char* message, uint32_t length, std::string& out) {
    Wire wire(message, length);
    Public object(&wire);
    object.AppendPrint(out);
}

template <uint32_t Type, class Public, class Wire = typename Public::WireMessage>
constexpr TypedRow Row(int16_t kind = kAnyKind) {
    static_assert(Type == Wire::kMsgType, "table key differs from the class's message type");
    if constexpr (CanAppendPrint<Public>::value) {
        return {Type, kind, &PrintPublic<Public, Wire>, journal::FpgaRecord::kNone,
                &AppendPublic<Public, Wire>};
    } else {
        return {Type, kind, &PrintPublic<Public, Wire>};
    }
}

// The cash trade query prints its plain form. A record of another form fills a default plain
// form: the ETF form gives its business type, the enhanced form nothing.
template <class Journaled>
std::string PrintTradeOrderQuery(const char* message, uint32_t length) {
    using Impl = ZORReqCashTradeOrderQueryMsgImpl;
    using Plain = vob::VobMsgExtQueryTradeOrderEx_v8;
    if constexpr (std::is_same_v<Journaled, Plain>) {
        Plain plain(message, length);
        Impl::EtfWire etf;
        Impl::EnhancedWire enhanced;
        return Impl(&plain, &etf, &enhanced).ToString();
    } else if constexpr (std::is_same_v<Journaled, Impl::EtfWire>) {
        Plain plain;
        Impl::EtfWire etf(message, length);
        Impl::EnhancedWire enhanced;
        plain.SetBusinessType(etf.GetBusinessType());
        return Impl(&plain, &etf, &enhanced).ToString();
    } else {
        Plain plain;
        Impl::EtfWire etf;
        Impl::EnhancedWire enhanced(message, length);
        return Impl(&plain, &etf, &enhanced).ToString();
    }
}

template <uint32_t Type, class Journaled>
constexpr TypedRow TradeOrderQueryRow() {
    static_assert(Type == Journaled::kMsgType, "table key differs from the class's message type");
    return {Type, kAnyKind, &PrintTradeOrderQuery<Journaled>};
}

// clang-format off
// An FPGA reply record (the decoder pads a short one first) through the view the FPGA handler
// delivers it as.
template <class View>
std::string PrintFpgaView(const char* record, uint32_t) {
    View view(record);
    return view.ToString();
}
template <class View>
constexpr TypedRow FpgaRow(uint32_t type, int16_t kind) {
    return {type, kind, &PrintFpgaView<View>,
            type == fast::kFRspOrderType ? journal::FpgaRecord::kFRspOrder
                                         : journal::FpgaRecord::kFRtnOrder};
}

// The order path's own records print with no text of their own.
static_assert(CanAppendPrint<ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8>::value);
static_assert(CanAppendPrint<ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>::value);

const TypedRow kCashRows[] = {
    // Requests (kinds 1-4).
    Row<1001001, ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8>(),
    Row<1002001, ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8>(),
    Row<1012001, ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8>(),
    Row<1014001, ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8>(),
    Row<1097001, ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8>(),
    Row<3000002, ZORReqCashOrderQueryMsgImpl>(),
    Row<3000009, ZORReqCashTradeCollectQueryMsgImpl>(),
    Row<3000013, ZORReqCashMaxOrderQtyQueryMsgImpl>(),
    Row<3000017, ZORReqCashShareQueryMsgImpl>(),
    Row<3000033, ZORReqCashFundQueryMsgImpl>(),
    TradeOrderQueryRow<3000035, vob::VobMsgExtQueryTradeOrderEx_v8>(),
    TradeOrderQueryRow<3000037, vob::VobMsgETFQueryOrderEx_v8>(),
    Row<3000039, ZORReqCashExtRealtimeFundQueryMsgImpl>(),
    Row<3000045, ZORReqCashExtQuerySecurityInfoMsgImpl>(),
    Row<3000046, ZORReqCashAssetQueryMsgImpl>(),
    TradeOrderQueryRow<3000052, vob::VobMsgExtQueryTradeOrderEnhanceEx_v8>(),
    Row<3000053, ZORReqExtQueryETFInfoMsgImpl>(),
    Row<3000054, ZORReqExtQueryETFComponentInfoMsgImpl>(),
    Row<3000055, ZORReqNewShareHitQueryMsgImpl>(),
    Row<3000058, ZORReqOpuQueryMsgImpl>(),
    Row<3001006, ZORReqCashOrderFlowQueryMsgImpl>(),
    Row<8000009, ZORReqCashExtFundTransferOtherMsgImpl>(),
    Row<8000020, ZORReqExtShareTransferMsgImpl>(),
    Row<8000044, ZORReqCashBankSecuritiesFundTransferOtherMsgImpl>(),
    Row<8100001, ZORReqCashExternalInsTETransFundReqMsgImpl>(),
    Row<19000001, ZORReqCashCancelOrderMsgImpl>(),

    // Query and transfer results (kinds 7 and 8).
    Row<3100001, ZORRspCashMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8>(),
    Row<3100002, ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8>(),
    Row<3100003, ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8>(),
    Row<3100009, ZORRspCashCollectQueryResultMsg_VobExtQueryResultTradeCollect_v8>(),
    Row<3100017, ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8>(),
    Row<3100033, ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8>(),
    Row<3100037, ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8>(),
    Row<3100039, ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8>(),
    Row<3100045, ZORRspCashExtQueryResultSecurityInfoMsg_VobMsgExtQueryResultSecurityInfo_v8>(),
    Row<3100046, ZORRspCashAssetQueryResultMsg_VobMsgExtQueryResultAssetEx_v8>(),
    Row<3100052, ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(),
    Row<3100053, ZORRspExtQueryResultETFInfoMsg_VobMsgExtQueryResultETFInfo_v8>(),
    Row<3100054, ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8>(),
    Row<3100055, ZORRspNewShareHitQueryResultMsg_VobMsgNewShareHitQueryResult_v8>(),
    Row<3100058, ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8>(),
    Row<3101006, ZORRspCashOrderFlowQueryResultMsg_VobMsgExtQueryResultOrderFlow_v8>(),
    Row<8000010, ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(),
    Row<8000021, ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8>(),
    Row<8000041, ZORRtnCashRiskControlWarningMsg_VobMsgRiskControlWarning_v8>(),
    Row<8000045, ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8>(),
    Row<8100002, ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(),

    // Order returns: the Mapping converter under its own kind, the plain one under every other
    // (the ETF report has no Mapping converter).
    Row<2001015, ZORRtnCashAuctionOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8>(kCashOrderRtnMapping),
    Row<2001015, ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>(),
    Row<2002015, ZORRtnCashAuctionOrderMsg_Mapping_VobMsgRepoAuctionTradeER_v8>(kCashOrderRtnMapping),
    Row<2002015, ZORRtnCashAuctionOrderMsg_VobMsgRepoAuctionTradeER_v8>(),
    Row<2012015, ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8>(),
    Row<2097015, ZORRtnCashAuctionOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8>(kCashOrderRtnMapping),
    Row<2097015, ZORRtnCashAuctionOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8>(),

    // The acknowledgement, split by kind: 5 order response, 6 cancel response, 9 return,
    // 10 its Mapping twin.
    Row<2900001, ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>(kCashOrderRsp),
    Row<2900001, ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8>(kCashCancelRsp),
    Row<2900001, ZORRtnCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>(kCashOrderRtn),
    Row<2900001, ZORRtnCashAuctionOrderMsg_Mapping_VobMsgOrderStatusAck_v8>(kCashOrderRtnMapping),

    // The FPGA path's answer, split like the acknowledgement; both order return records print
    // through the acknowledgement's views, the execution report too.
    FpgaRow<ZORRspCashAuctionOrderMsg_FRspOrder>(fast::kFRspOrderType, kCashOrderRsp),
    FpgaRow<ZORRspCashCancelOrderMsg_FRspOrder>(fast::kFRspOrderType, kCashCancelRsp),
    FpgaRow<ZORRtnCashAuctionOrderMsg_FRspOrder_Ack>(fast::kFRspOrderType, kCashOrderRtn),
    FpgaRow<ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack>(fast::kFRspOrderType, kCashOrderRtnMapping),
    FpgaRow<ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack>(fast::kFRtnOrderAckType, kCashOrderRtn),
    FpgaRow<ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack>(fast::kFRtnOrderAckType, kCashOrderRtnMapping),
    FpgaRow<ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack>(fast::kFRtnOrderTradeType, kCashOrderRtn),
    FpgaRow<ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack>(fast::kFRtnOrderTradeType, kCashOrderRtnMapping),
};

const TypedRow kMarginRows[] = {
    // Order requests and the repayment (kind 51), the cancel (52).
    Row<1001001, ZORReqMarginOrderMsg_VobMsgCashAuctionOrder_v8>(),
    Row<1003001, ZORReqMarginOrderMsg_VobMsgBondDistributionOrder_v8>(),
    Row<1013001, ZORReqMarginOrderMsg_VobMsgIssueOrder_v8>(),
    Row<1014001, ZORReqMarginOrderMsg_VobMsgRightsIssueOrder_v8>(),
    Row<1015001, ZORReqMarginOrderMsg_VobMsgSwapPutbackOrder_v8>(),
    Row<1097001, ZORReqMarginOrderMsg_VobMsgTibAfterHourAuctionOrder_v8>(),
    Row<1099001, ZORReqMarginOrderMsg_VobMsgCreditOrder_v8>(),
    Row<1100001, ZORReqMarginOrderMsg_VobMsgMarginNoTrade_v8>(),
    Row<1101001, ZORReqMarginOrderMsg_VobMsgMarginRepayOrder_v8>(),
    Row<8000106, ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8>(),
    Row<19000001, ZORReqMarginCancelOrderMsgImpl>(),

    // Query requests (53).
    Row<3000001, ZORReqMarginMaxOrderQtyQueryMsgImpl>(),
    Row<3000002, ZORReqMarginOrderQueryMsgImpl>(),
    Row<3000014, ZORReqMarginFundQueryMsgImpl>(),
    Row<3000017, ZORReqMarginShareQueryMsgImpl>(),
    Row<3000052, ZORReqMarginTradeOrderQueryMsgImpl>(),
    Row<3000101, ZORReqMarginExtQueryContractSpecificationsMsgImpl>(),
    Row<3000102, ZORReqMarginExtQueryCreditAmountMsgImpl>(),
    Row<3000103, ZORReqMarginExtQueryMarginUseableMsgImpl>(),
    Row<3000107, ZORReqMarginExtQueryFundLiabilityMsgImpl>(),
    Row<3000108, ZORReqMarginExtQueryShareLiabilityMsgImpl>(),
    Row<3000119, ZORReqMarginExtQueryMarginUnderlyingMsgImpl>(),
    Row<3000128, ZORReqMarginTradingAvailableAmtQueryMsgImpl>(),
    Row<3000129, ZORReqMarginTradingAvailableQtyQueryMsgImpl>(),

    // Transfer requests (54).
    Row<8000009, ZORReqMarginExtFundTransferOtherMsgImpl>(),
    Row<8000032, ZORReqExternalInsTETransCreditAmountReqMsgImpl>(),
    Row<8000034, ZORReqExternalInsTETransCrdbuyAmountReqMsgImpl>(),
    Row<8100001, ZORReqMarginExternalInsTETransFundReqMsgImpl>(),

    // Query results (57).
    Row<3100001, ZORRspMarginMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8>(),
    Row<3100002, ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8>(),
    Row<3100014, ZORRspMarginFundQueryResultMsg_VobMsgExtQueryResultFund_v8>(),
    Row<3100017, ZORRspMarginShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8>(),
    Row<3100052, ZORRspMarginTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(),
    Row<3100101, ZORRspMarginQueryContractSpecificationsQueryResultMsg_VobMsgExtQueryResultContractSpecifications_v8>(),
    Row<3100102, ZORRspMarginQueryCreditAmountQueryResultMsg_VobMsgExtQueryResultCreditAmount_v8>(),
    Row<3100103, ZORRspMarginQueryMarginUseableQueryResultMsg_VobMsgExtQueryResultMarginUseable_v8>(),
    Row<3100107, ZORRspMarginQueryFundLiabilityQueryResultMsg_VobMsgExtQueryResultFundLiability_v8>(),
    Row<3100108, ZORRspMarginQueryShareLiabilityQueryResultMsg_VobMsgExtQueryResultShareLiability_v8>(),
    Row<3100119, ZORRspMarginUnderlyingQueryResultMsg_VobMsgExtQueryResultMarginUnderlying_v8>(),
    Row<3100128, ZORRspMarginTradingPrivateAmoutQueryResultMsg_VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8>(),
    Row<3100129, ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg_VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>(),

    // Transfer results (58).
    Row<8000010, ZORRspMarginExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(),
    Row<8000033, ZORRspExternalInsTETransCreditAmountRespMsg_VobExternalInsTETransCreditAmountResp_v8>(),
    Row<8000035, ZORRspExternalInsTETransCrdbuyAmountRespMsg_VobExternalInsTETransCrdbuyAmountResp_v8>(),
    Row<8000107, ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8>(),
    Row<8100002, ZORRspMarginExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(),

    // Order returns (59 and 60): execution reports ignore the kind on this side, so 60 prints
    // through the plain converter too.
    Row<2001015, ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8>(),
    Row<2003015, ZORRtnMarginOrderMsg_VobMsgBondDistributionTradeER_v8>(),
    Row<2097015, ZORRtnMarginOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8>(),
    Row<2099015, ZORRtnMarginOrderMsg_VobMsgCreditTradeER_v8>(),
    Row<2101015, ZORRtnMarginOrderMsg_VobMsgMarginRepayTradeER_v8>(),

    // The acknowledgement, split by kind: 55 order response, 56 cancel response, 59 return,
    // 60 its Mapping twin.
    Row<2900001, ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8>(kMarginOrderRsp),
    Row<2900001, ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8>(kMarginCancelRsp),
    Row<2900001, ZORRtnMarginOrderMsg_VobMsgOrderStatusAck_v8>(kMarginOrderRtn),
    Row<2900001, ZORRtnMarginOrderMsg_Mapping_VobMsgOrderStatusAck_v8>(kMarginOrderRtnMapping),
};
// clang-format on

// A fast request record as sent on the FPGA channel (the decoder pads a short one first).
template <class Record>
std::string PrintFastRecord(const char* record, uint32_t) {
    std::string text;
    fast::RecordText<Record>(text, record);
    return text;
}

[[maybe_unused]] const bool kFastOrderPrinter = journal::SetFpgaRecordPrinter(
    journal::FpgaRecord::kQReqNewOrder, &PrintFastRecord<fast::QReqNewOrder>);
[[maybe_unused]] const bool kFastCancelPrinter = journal::SetFpgaRecordPrinter(
    journal::FpgaRecord::kQReqCancelOrder, &PrintFastRecord<fast::QReqCancelOrder>);
[[maybe_unused]] const bool kFRtnOrderPrinter = journal::SetFpgaRecordPrinter(
    journal::FpgaRecord::kFRtnOrder,
    [](const char* record, uint32_t) { return fast::PrintFRtnOrder(record); });
[[maybe_unused]] const bool kFRspOrderPrinter = journal::SetFpgaRecordPrinter(
    journal::FpgaRecord::kFRspOrder,
    [](const char* record, uint32_t) { return fast::PrintFRspOrder(record); });
static_assert(fast::FRtnOrder::kSize == journal::FpgaRecordSize(journal::FpgaRecord::kFRtnOrder));
static_assert(fast::FRspOrder::kSize == journal::FpgaRecordSize(journal::FpgaRecord::kFRspOrder));
static_assert(fast::QReqNewOrder::kSize == journal::FpgaRecordSize(journal::FpgaRecord::kQReqNewOrder));
static_assert(fast::QReqCancelOrder::kSize ==
              journal::FpgaRecordSize(journal::FpgaRecord::kQReqCancelOrder));

[[maybe_unused]] const bool kCashRowsRegistered =
    journal::RegisterTypedRows(journal::TypedSide::kCash, kCashRows, std::size(kCashRows));
[[maybe_unused]] const bool kMarginRowsRegistered =
    journal::RegisterTypedRows(journal::TypedSide::kMargin, kMarginRows, std::size(kMarginRows));

}  // namespace
}  // namespace zovuv_ori
}  // namespace zor
