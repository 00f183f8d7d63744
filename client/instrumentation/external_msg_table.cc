// The kind-0 table: every message type that crosses the gateway or the FPGA channel, and what
// prints it. The key of each wire row is checked against the class at build time.

#include <iterator>

#include "client/instrumentation/journal_rows.h"
#include "client/wire/anony_sync_messages.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/func_code_messages.h"
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/order_head.h"
#include "client/wire/orders/order_report_head.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/queries_cash/account_id_array.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/risk_control_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"

namespace zor::zovuv_ori::journal {
namespace {

// Builds the row of a wire class from the class itself: kName becomes the row's name, and
// PrintWire and AppendWire are instantiated for it, so the row carries plain function pointers and
// no wire object. The number written before the class is the lookup key: WireRow<3,
// vob::VobMsgLogin>() makes the row that FindExternalRow returns for msg_type 3. Wire must offer
// kMsgType, kName, a constructor from pointer and length, ToString and AppendText, or the build
// fails.
template <uint32_t Type, class Wire>
constexpr ExternalRow WireRow() {
    // Ordered tests only the sequence of the keys and cannot tell whether a key belongs to its
    // class. Without this check, a mistyped number that still fell between its neighbours would
    // pass: frames of that number would be decoded with another class's layout, and frames of the
    // class's real type would come out as unknown.
    static_assert(Type == Wire::kMsgType, "table key differs from the class's message type");
    // The values follow the member order of ExternalRow: msg_type, name, print, record, append. A
    // change to that order must be repeated here. kNone says that no FPGA slot is involved.
    // Because append is set, AppendExternal writes the tag and lets the class append to the
    // writer's buffer, without going through print.
    return {Type, Wire::kName, &PrintWire<Wire>, FpgaRecord::kNone, &AppendWire<Wire>};
}

// Builds the row of an FPGA record, which has no wire class here to supply a name or number. Both
// are written by hand and no build-time check ties them to the record, so a wrong pairing compiles
// and then selects the wrong printer and full size. Type 1107001, for example, is tied to
// kQReqNewOrder and through it to a size of 127 bytes.
constexpr ExternalRow RecordRow(uint32_t type, const char* name, FpgaRecord record) {
    // A null print makes AppendExternal ask FpgaRecordPrinter for the slot's printer while
    // decoding, since that printer is installed at run time and cannot be part of a constexpr
    // table. append keeps its default of nullptr, which sends the record through AppendPrint,
    // where a short one is padded. Setting append here would bypass that padding.
    return {type, name, nullptr, record};
}

// Ordered by msg_type (checked below); both FPGA return types share one record printer.
constexpr ExternalRow kRows[] = {
    WireRow<3, vob::VobMsgLogin>(),
    WireRow<4, vob::VobMsgLogout>(),
    WireRow<5, vob::VobMsgSync>(),
    WireRow<9, vob::VobMsgPushFuncCodeList>(),
    WireRow<12, vob::VobMsgSessionLogin>(),
    WireRow<30, vob::VobMsgAnonySync>(),
    WireRow<31, vob::VobMsgAnonySyncFinish>(),
    WireRow<32, vob::VobMsgTokenMsg>(),
    WireRow<33, vob::VobMsgReqSubscTokenMsg>(),
    WireRow<34, vob::VobMsgReqSubscTokenResultMsg>(),
    WireRow<35, vob::VobMsgTokenRecoveryMsg>(),
    WireRow<38, vob::VobMsgHardwareConnectionRegister>(),
    WireRow<39, vob::VobMsgHardwareConnectionRegisterResult>(),
    WireRow<40, vob::VobMsgFunctionFlagRegister>(),
    WireRow<1001001, vob::VobMsgCashAuctionOrder_v8>(),
    WireRow<1002001, vob::VobMsgRepoAuctionOrder_v8>(),
    WireRow<1003001, vob::VobMsgBondDistributionOrder_v8>(),
    WireRow<1012001, vob::VobMsgETFRedemptionOrder_v8>(),
    WireRow<1013001, vob::VobMsgIssueOrder_v8>(),
    WireRow<1014001, vob::VobMsgRightsIssueOrder_v8>(),
    WireRow<1015001, vob::VobMsgSwapPutbackOrder_v8>(),
    WireRow<1097001, vob::VobMsgTibAfterHourAuctionOrder_v8>(),
    WireRow<1099001, vob::VobMsgCreditOrder_v8>(),
    WireRow<1100001, vob::VobMsgMarginNoTrade_v8>(),
    WireRow<1101001, vob::VobMsgMarginRepayOrder_v8>(),
    RecordRow(1107001, "QReqNewOrder", FpgaRecord::kQReqNewOrder),
    WireRow<2001015, vob::VobMsgCashAuctionTradeER_v8>(),
    WireRow<2002015, vob::VobMsgRepoAuctionTradeER_v8>(),
    WireRow<2003015, vob::VobMsgBondDistributionTradeER_v8>(),
    WireRow<2012015, vob::VobMsgETFRedemptionTradeER_v8>(),
    WireRow<2097015, vob::VobMsgTibAfterHourAuctionTradeER_v8>(),
    WireRow<2099015, vob::VobMsgCreditTradeER_v8>(),
    WireRow<2101015, vob::VobMsgMarginRepayTradeER_v8>(),
    RecordRow(2107002, "FRtnOrder", FpgaRecord::kFRtnOrder),
    RecordRow(2107015, "FRtnOrder", FpgaRecord::kFRtnOrder),
    RecordRow(2107102, "FRspOrder", FpgaRecord::kFRspOrder),
    WireRow<2900001, vob::VobMsgOrderStatusAck_v8>(),
    WireRow<3000001, vob::VobMsgExtQueryMaxOrderQty_v8>(),
    WireRow<3000002, vob::VobMsgExtQueryOrder_v8>(),
    WireRow<3000009, vob::VobMsgExtQueryTradeCollect_v8>(),
    WireRow<3000013, vob::VobMsgNewExtQueryMaxOrderQty_v8>(),
    WireRow<3000014, vob::VobMsgExtQueryFund_v8>(),
    WireRow<3000017, vob::VobMsgExtQueryShareEx_v8>(),
    WireRow<3000033, vob::VobMsgExtQueryFundEx_v8>(),
    WireRow<3000035, vob::VobMsgExtQueryTradeOrderEx_v8>(),
    WireRow<3000037, vob::VobMsgETFQueryOrderEx_v8>(),
    WireRow<3000039, vob::VobMsgExtRealtimeQueryFund_v8>(),
    WireRow<3000045, vob::VobMsgExtQuerySecurityInfo_v8>(),
    WireRow<3000046, vob::VobMsgExtQueryAssetEx_v8>(),
    WireRow<3000052, vob::VobMsgExtQueryTradeOrderEnhanceEx_v8>(),
    WireRow<3000053, vob::VobMsgExtQueryETFInfo_v8>(),
    WireRow<3000054, vob::VobMsgExtQueryETFComponentInfo_v8>(),
    WireRow<3000055, vob::VobMsgNewShareHitQuery_v8>(),
    WireRow<3000058, vob::VobMsgOpuQuery_v8>(),
    WireRow<3000060, vob::VobMsgFPGASecurityInfoQuery_v8>(),
    WireRow<3000061, vob::VobMsgFPGAAccountInfoQuery_v8>(),
    WireRow<3000101, vob::VobMsgExtQueryContractSpecifications_v8>(),
    WireRow<3000102, vob::VobMsgExtQueryCreditAmount_v8>(),
    WireRow<3000103, vob::VobMsgExtQueryMarginUseable_v8>(),
    WireRow<3000107, vob::VobMsgExtQueryFundLiability_v8>(),
    WireRow<3000108, vob::VobMsgExtQueryShareLiability_v8>(),
    WireRow<3000119, vob::VobMsgExtQueryMarginUnderlying_v8>(),
    WireRow<3000128, vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8>(),
    WireRow<3000129, vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8>(),
    WireRow<3001006, vob::VobMsgExtQueryOrderFlow_v8>(),
    WireRow<3100001, vob::VobMsgExtQueryMaxOrderQtyResult_v8>(),
    WireRow<3100002, vob::VobMsgExtQueryResultOrder_v8>(),
    WireRow<3100003, vob::VobMsgExtQueryResultTradeOrder_v8>(),
    WireRow<3100009, vob::VobExtQueryResultTradeCollect_v8>(),
    WireRow<3100014, vob::VobMsgExtQueryResultFund_v8>(),
    WireRow<3100017, vob::VobMsgExtQueryResultShareEx_v8>(),
    WireRow<3100033, vob::VobMsgExtQueryResultFundEx_v8>(),
    WireRow<3100037, vob::VobMsgETFQueryResultTradeOrder_v8>(),
    WireRow<3100039, vob::VobMsgExtRealtimeQueryResultFund_v8>(),
    WireRow<3100045, vob::VobMsgExtQueryResultSecurityInfo_v8>(),
    WireRow<3100046, vob::VobMsgExtQueryResultAssetEx_v8>(),
    WireRow<3100052, vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(),
    WireRow<3100053, vob::VobMsgExtQueryResultETFInfo_v8>(),
    WireRow<3100054, vob::VobMsgExtQueryResultETFComponentInfo_v8>(),
    WireRow<3100055, vob::VobMsgNewShareHitQueryResult_v8>(),
    WireRow<3100058, vob::VobMsgOpuQueryResult_v8>(),
    WireRow<3100060, vob::VobMsgFPGASecurityInfoQueryResult_v8>(),
    WireRow<3100061, vob::VobMsgFPGAAccountInfoQueryResult_v8>(),
    WireRow<3100101, vob::VobMsgExtQueryResultContractSpecifications_v8>(),
    WireRow<3100102, vob::VobMsgExtQueryResultCreditAmount_v8>(),
    WireRow<3100103, vob::VobMsgExtQueryResultMarginUseable_v8>(),
    WireRow<3100107, vob::VobMsgExtQueryResultFundLiability_v8>(),
    WireRow<3100108, vob::VobMsgExtQueryResultShareLiability_v8>(),
    WireRow<3100119, vob::VobMsgExtQueryResultMarginUnderlying_v8>(),
    WireRow<3100128, vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8>(),
    WireRow<3100129, vob::VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>(),
    WireRow<3101006, vob::VobMsgExtQueryResultOrderFlow_v8>(),
    WireRow<8000006, vob::VobMsgBizRejection_v8>(),
    WireRow<8000009, vob::VobMsgExtFundTransfer_v8>(),
    WireRow<8000010, vob::VobMsgExtFundTransferResult_v8>(),
    WireRow<8000011, vob::VobMsgSyncBiz_v8>(),
    WireRow<8000012, vob::VobMsgSyncBizFinish_v8>(),
    WireRow<8000013, vob::VobMsgCustLoginReq_v8>(),
    WireRow<8000014, vob::VobMsgCustLoginResp_v8>(),
    WireRow<8000020, vob::VobMsgExternalShareTransfer_v8>(),
    WireRow<8000021, vob::VobMsgExternalShareTransferResult_v8>(),
    WireRow<8000022, vob::VobMsgSubscriptMsg_v8>(),
    WireRow<8000023, vob::VobMsgSubscriptMsgResult_v8>(),
    WireRow<8000024, vob::VobMsgVOBVersionQuery_v8>(),
    WireRow<8000025, vob::VobMsgReqVobConfigInfo_v8>(),
    WireRow<8000032, vob::VobExternalInsTETransCreditAmountReq_v8>(),
    WireRow<8000033, vob::VobExternalInsTETransCreditAmountResp_v8>(),
    WireRow<8000034, vob::VobExternalInsTETransCrdbuyAmountReq_v8>(),
    WireRow<8000035, vob::VobExternalInsTETransCrdbuyAmountResp_v8>(),
    WireRow<8000037, vob::VobMsgPlatformStatusSubscribe_v8>(),
    WireRow<8000041, vob::VobMsgRiskControlWarning_v8>(),
    WireRow<8000044, vob::VobMsgCashBankSecuritiesFundTransfer_v8>(),
    WireRow<8000045, vob::VobMsgCashBankSecuritiesFundTransferResult_v8>(),
    WireRow<8000106, vob::VobMsgExtRepay_v8>(),
    WireRow<8000107, vob::VobMsgExtRepayResult_v8>(),
    WireRow<8100001, vob::VobExternalInsTETransFundReq_v8>(),
    WireRow<8100002, vob::VobExternalInsTETransFundResp_v8>(),
    WireRow<8100024, vob::VobMsgVOBVersionQueryResult_v8>(),
    WireRow<8100025, vob::VobMsgVobConfigInfoResult_v8>(),
    WireRow<8100037, vob::VobMsgPlatformStateSubscribeResult_v8>(),
    WireRow<8100038, vob::VobMsgPlatformStatePush_v8>(),
    WireRow<19000001, vob::VobMsgCancelOrder_v8>(),
    RecordRow(19107001, "QReqCancelOrder", FpgaRecord::kQReqCancelOrder),
};

// Checks the table's order by comparing neighbours. That is enough for the whole table: if each
// key is smaller than the next, it is also smaller than all later ones. The function must stay
// constexpr, as the static_assert below needs its result during the build.
constexpr bool Ordered() {
    // Starts at 1 so that i - 1 is a valid index on the first pass. std::size takes the count from
    // the array's type, so an added row is covered without a number to keep in step.
    for (size_t i = 1; i < std::size(kRows); ++i) {
        // Equal keys fail as well as falling ones. With two rows for one type, lower_bound would
        // stop at the first and the second could never be reached. The run 2107002, 2107015,
        // 2107102 passes; with 2107015 placed first, 2107015 >= 2107002 holds and the result is
        // false.
        if (kRows[i - 1].msg_type >= kRows[i].msg_type) return false;
    }
    return true;
}
// FindExternalRow uses std::lower_bound, which relies on this order; in an unordered table it
// could miss an existing row and report a known message as an unknown type. The order is numeric,
// not that of the digits as text: 19000001 belongs after 8100038. Insert a new row at its place by
// value, or the build stops here.
static_assert(Ordered(), "kind-0 rows must be strictly ordered by msg_type");

}  // namespace

// kRows has internal linkage, so other units reach it through this function and ExternalRowCount.
// The table is a compile-time constant with static storage: it is ready before any load-time
// initialiser runs, its readers need no lock, and a row pointer taken from it stays valid for the
// life of the process.
const ExternalRow* ExternalRows() { return kRows; }
// Counts rows, not bytes. The array's size is lost once ExternalRows has turned it into a pointer,
// so FindExternalRow needs this value to form the end of its search range. That end lies one past
// the last row and must not be read.
size_t ExternalRowCount() { return std::size(kRows); }

}  // namespace zor::zovuv_ori::journal
