// The journal's typed records: every public message a client instance journals under a cash or
// margin kind prints as the public object the application saw, chosen by type and, where one
// type feeds several objects, by kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/instrumentation/journal_text.h"
#include "client/instrumentation/recorder.h"
#include "client/messages/framework/wire_fields.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/records/fpga_replies.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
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
#include "client/wire/risk_control_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"

namespace zor {
namespace zovuv_ori {
namespace typed_journal_test {

using Bytes = std::vector<char>;

// Builds a default message of wire class W and copies its bytes out through Data() and Size(). The
// result is a vector because the wire object dies on return, so a pointer into it would dangle. No
// field is set here, so the frame carries just what the constructor puts there. The type word is
// part of that, which is why EveryTypeUnderItsKinds can compare TypeOf(frame) with its table.
template <class W>
Bytes Frame() {
    W wire;
    return Bytes(wire.Data(), wire.Data() + wire.Size());
}

// An FPGA answer record: zeros with the type word in front.
template <uint32_t Type, size_t Size>
Bytes FpgaRecord() {
    // Parentheses matter here: they ask for Size zero bytes, whereas braces would make a vector of
    // two elements.
    Bytes b(Size, 0);
    // Writes the type most significant byte first. For 2107102, which is 0x002026DE, the shifts of
    // 24, 16, 8 and 0 give the bytes 00 20 26 DE. TypeOf reads them back in the same order, so the
    // two must change together.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(Type >> (24 - 8 * i));
    return b;
}

// Builds the six bytes the decoder needs to tell type and version: four of type, then two of
// version, both most significant byte first. HeadOnly(4000000, 0xFFFF) gives 00 3D 09 00 FF FF,
// which the journal prints as MsgType 4000000 and MsgVer 65535. With nothing after the head, it
// suits the texts for types a decoder does not know.
Bytes HeadOnly(uint32_t type, uint16_t version) {
    Bytes b(6);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(type >> (24 - 8 * i));
    b[4] = static_cast<char>(version >> 8);
    b[5] = static_cast<char>(version);
    return b;
}

// Reads the big-endian type word back from the front of a message. The length is not checked, so a
// caller must hold at least four bytes; EveryTypeUnderItsKinds asserts six before it calls this.
uint32_t TypeOf(const Bytes& b) {
    uint32_t t = 0;
    // The cast to unsigned char stops sign extension. Where char is signed, a byte such as 0xDE
    // would otherwise widen to 0xFFFFFFDE, and the OR would set the upper 24 bits and lose the
    // bytes gathered so far.
    for (int i = 0; i < 4; ++i) t = t << 8 | static_cast<unsigned char>(b[i]);
    return t;
}

// The journal's text of record [kind][tag][message], from a heap block of exactly its size.
std::string Decode(int kind, int tag, const Bytes& message, size_t length) {
    // The block is exactly the two leading bytes plus the part of the message under test, so a
    // memory checker can see a decoder reading even one byte too far. A vector with spare capacity
    // could hide that. The length may be shorter than the message, to cut it, but must not be
    // longer, as the copy below reads that many bytes from it.
    auto record = std::make_unique<char[]>(length + 2);
    // Kind and tag are one byte each in the record, so both must lie in 0 to 255. Values over 127
    // may turn negative in a signed char but keep their bits: tag 255 comes back as "[255]" and
    // kind 200 as "Unknown BinaryDataType: 200" in ExactTexts.
    record[0] = static_cast<char>(kind);
    record[1] = static_cast<char>(tag);
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for zero bytes. ExactTexts does pass an empty message.
    if (length != 0) std::memcpy(record.get() + 2, message.data(), length);
    return SerializeRecordMsg(record.get(), static_cast<uint32_t>(length + 2));
}
// The whole message, uncut.
std::string Decode(int kind, int tag, const Bytes& message) {
    return Decode(kind, tag, message, message.size());
}

// compare() clamps the count to the text's length, so a text shorter than the prefix compares
// unequal instead of throwing.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
// Recognises the three texts that stand for a record without a printed class: a type the cash
// decoder does not know, a type the margin decoder does not know, and a kind that selects nothing
// for a known type. These texts start without the "[tag] " that a printed record has, so they must
// be matched from the first character.
bool IsUnknown(const std::string& text) {
    return StartsWith(text, "DeserializeAPICashMsg, Unknown MsgType: ") ||
           StartsWith(text, "DeserializeAPIMarginMsg, Unknown MsgType: ") ||
           StartsWith(text, "Unknown BinaryDataType: ");
}

// Which of the two decoders a kind belongs to: 1 to 50 are cash and 51 to 255 margin, as KindsOf
// lists them. Kind 0 is on neither side; it prints raw records. The same type number can stand on
// both sides with a different public class, so the tests key their maps by side and type together.
enum class Side { kCash, kMargin };
const char* SideName(Side side) { return side == Side::kCash ? "cash" : "margin"; }

// One row of a decoder's table: the type, a message of it, the public class its text begins
// with, and the kinds it serves (none named: every kind of its side). `waiting` marks the public
// classes still being built: their records give an Unknown text until their rows join.
struct Case {
    Side side;
    uint32_t type;
    // A function instead of ready bytes: the table holds no frames, and the message is built when
    // a test asks for it.
    Bytes (*frame)();
    const char* label;
    // Left empty, the row is tried under SampleKinds. When kinds are named, the type is a split
    // one, and the other kinds of its side must give the unknown-kind text.
    std::vector<int> kinds;
    bool waiting;
};

// clang-format off
#define TJ_ROW(side, type, Wire, label) {Side::side, type, &Frame<vob::Wire>, #label, {}, false}
#define TJ_WAIT(side, type, Wire, label) {Side::side, type, &Frame<vob::Wire>, #label, {}, true}
// For a type whose public class depends on the kind. The kinds come last because they are the
// variable part of the macro. A frame function with two template arguments must be wrapped in
// parentheses at the call, as in (&FpgaRecord<2107102, 214>), or the preprocessor would split it
// at the comma.
#define TJ_SPLIT(side, type, frame, label, waiting, ...) \
    {Side::side, type, frame, #label, {__VA_ARGS__}, waiting}
// The table is built at the first call and lives until the program ends, so references and
// pointers to its rows stay valid. A type that is split by kind has several rows with the same
// side and type, for example the cash acknowledgement 2900001 with kinds 5, then 6, then 9 and 10.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Cash requests.
        TJ_ROW(kCash, 1001001, VobMsgCashAuctionOrder_v8, ZORReqCashAuctionOrderMsg),
        TJ_ROW(kCash, 1002001, VobMsgRepoAuctionOrder_v8, ZORReqCashAuctionOrderMsg),
        TJ_ROW(kCash, 1012001, VobMsgETFRedemptionOrder_v8, ZORReqCashAuctionOrderMsg),
        TJ_ROW(kCash, 1014001, VobMsgRightsIssueOrder_v8, ZORReqCashAuctionOrderMsg),
        TJ_ROW(kCash, 1097001, VobMsgTibAfterHourAuctionOrder_v8, ZORReqCashAuctionOrderMsg),
        TJ_ROW(kCash, 3000002, VobMsgExtQueryOrder_v8, ZORReqCashOrderQueryMsg),
        TJ_ROW(kCash, 3000009, VobMsgExtQueryTradeCollect_v8, ZORReqCashTradeCollectQueryMsg),
        TJ_ROW(kCash, 3000013, VobMsgNewExtQueryMaxOrderQty_v8, ZORReqCashMaxOrderQtyQueryMsg),
        TJ_ROW(kCash, 3000017, VobMsgExtQueryShareEx_v8, ZORReqCashShareQueryMsg),
        TJ_ROW(kCash, 3000033, VobMsgExtQueryFundEx_v8, ZORReqCashFundQueryMsg),
        TJ_ROW(kCash, 3000035, VobMsgExtQueryTradeOrderEx_v8, ZORReqCashTradeOrderQueryMsg),
        TJ_ROW(kCash, 3000037, VobMsgETFQueryOrderEx_v8, ZORReqCashTradeOrderQueryMsg),
        TJ_ROW(kCash, 3000039, VobMsgExtRealtimeQueryFund_v8, ZORReqCashExtRealtimeFundQueryMsg),
        TJ_ROW(kCash, 3000045, VobMsgExtQuerySecurityInfo_v8, ZORReqCashExtQuerySecurityInfoMsg),
        TJ_ROW(kCash, 3000046, VobMsgExtQueryAssetEx_v8, ZORReqCashAssetQueryMsg),
        TJ_ROW(kCash, 3000052, VobMsgExtQueryTradeOrderEnhanceEx_v8, ZORReqCashTradeOrderQueryMsg),
        TJ_ROW(kCash, 3000053, VobMsgExtQueryETFInfo_v8, ZORReqExtQueryETFInfoMsg),
        TJ_ROW(kCash, 3000054, VobMsgExtQueryETFComponentInfo_v8, ZORReqExtQueryETFComponentInfoMsg),
        TJ_ROW(kCash, 3000055, VobMsgNewShareHitQuery_v8, ZORReqNewShareHitQueryMsg),
        TJ_ROW(kCash, 3000058, VobMsgOpuQuery_v8, ZORReqOpuQueryMsg),
        TJ_ROW(kCash, 3001006, VobMsgExtQueryOrderFlow_v8, ZORReqCashOrderFlowQueryMsg),
        TJ_ROW(kCash, 8000009, VobMsgExtFundTransfer_v8, ZORReqCashExtFundTransferOtherMsg),
        TJ_ROW(kCash, 8000020, VobMsgExternalShareTransfer_v8, ZORReqExtShareTransferMsg),
        TJ_ROW(kCash, 8000044, VobMsgCashBankSecuritiesFundTransfer_v8, ZORReqCashBankSecuritiesFundTransferOtherMsg),
        TJ_ROW(kCash, 8100001, VobExternalInsTETransFundReq_v8, ZORReqCashExternalInsTETransFundReqMsg),
        TJ_ROW(kCash, 19000001, VobMsgCancelOrder_v8, ZORReqCashCancelOrderMsg),
        // Cash results, transfer results and the risk warning.
        TJ_ROW(kCash, 3100001, VobMsgExtQueryMaxOrderQtyResult_v8, ZORRspCashMaxOrderQueryResultMsg),
        TJ_ROW(kCash, 3100002, VobMsgExtQueryResultOrder_v8, ZORRspCashOrderQueryResultMsg),
        TJ_ROW(kCash, 3100003, VobMsgExtQueryResultTradeOrder_v8, ZORRspCashTradeOrderQueryResultMsg),
        TJ_ROW(kCash, 3100009, VobExtQueryResultTradeCollect_v8, ZORRspCashCollectQueryResultMsg),
        TJ_ROW(kCash, 3100017, VobMsgExtQueryResultShareEx_v8, ZORRspCashShareQueryResultMsg),
        TJ_ROW(kCash, 3100033, VobMsgExtQueryResultFundEx_v8, ZORRspCashFundQueryResultMsg),
        TJ_ROW(kCash, 3100037, VobMsgETFQueryResultTradeOrder_v8, ZORRspCashTradeOrderQueryResultMsg),
        TJ_ROW(kCash, 3100039, VobMsgExtRealtimeQueryResultFund_v8, ZORRspCashExtRealtimeFundQueryResultMsg),
        TJ_ROW(kCash, 3100045, VobMsgExtQueryResultSecurityInfo_v8, ZORRspCashExtQueryResultSecurityInfoMsg),
        TJ_ROW(kCash, 3100046, VobMsgExtQueryResultAssetEx_v8, ZORRspCashAssetQueryResultMsg),
        TJ_ROW(kCash, 3100052, VobMsgExtQueryResultTradeOrderEnhanceEx_v8, ZORRspCashTradeOrderQueryResultMsg),
        TJ_ROW(kCash, 3100053, VobMsgExtQueryResultETFInfo_v8, ZORRspExtQueryResultETFInfoMsg),
        TJ_ROW(kCash, 3100054, VobMsgExtQueryResultETFComponentInfo_v8, ZORRspExtQueryResultETFComponentInfoMsg),
        TJ_ROW(kCash, 3100055, VobMsgNewShareHitQueryResult_v8, ZORRspNewShareHitQueryResultMsg),
        TJ_ROW(kCash, 3100058, VobMsgOpuQueryResult_v8, ZORRspOpuQueryResultMsg),
        TJ_ROW(kCash, 3101006, VobMsgExtQueryResultOrderFlow_v8, ZORRspCashOrderFlowQueryResultMsg),
        TJ_ROW(kCash, 8000010, VobMsgExtFundTransferResult_v8, ZORRspCashExtFundTransferResultOtherMsg),
        TJ_ROW(kCash, 8000021, VobMsgExternalShareTransferResult_v8, ZORRspExtShareTransferResultMsg),
        TJ_ROW(kCash, 8000041, VobMsgRiskControlWarning_v8, ZORRtnCashRiskControlWarningMsg),
        TJ_ROW(kCash, 8000045, VobMsgCashBankSecuritiesFundTransferResult_v8, ZORRspCashBankSecuritiesFundTransferResultMsg),
        TJ_ROW(kCash, 8100002, VobExternalInsTETransFundResp_v8, ZORRspCashExternalInsTETransFundRespMsg),
        // Cash order answers: reports under every kind (10 the Mapping twin), the acknowledgement
        // and the FPGA answer records by kind.
        TJ_ROW(kCash, 2001015, VobMsgCashAuctionTradeER_v8, ZORRtnCashAuctionOrderMsg),
        TJ_ROW(kCash, 2002015, VobMsgRepoAuctionTradeER_v8, ZORRtnCashAuctionOrderMsg),
        TJ_ROW(kCash, 2012015, VobMsgETFRedemptionTradeER_v8, ZORRtnCashAuctionOrderMsg),
        TJ_ROW(kCash, 2097015, VobMsgTibAfterHourAuctionTradeER_v8, ZORRtnCashAuctionOrderMsg),
        TJ_SPLIT(kCash, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRspCashAuctionOrderMsg, false, 5),
        TJ_SPLIT(kCash, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRspCashCancelOrderMsg, false, 6),
        TJ_SPLIT(kCash, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRtnCashAuctionOrderMsg, false, 9, 10),
        TJ_SPLIT(kCash, 2107102, (&FpgaRecord<2107102, 214>), ZORRspCashAuctionOrderMsg, false, 5),
        TJ_SPLIT(kCash, 2107102, (&FpgaRecord<2107102, 214>), ZORRspCashCancelOrderMsg, false, 6),
        TJ_SPLIT(kCash, 2107102, (&FpgaRecord<2107102, 214>), ZORRtnCashAuctionOrderMsg, false, 9, 10),
        TJ_SPLIT(kCash, 2107015, (&FpgaRecord<2107015, 246>), ZORRtnCashAuctionOrderMsg, false, 9, 10),
        TJ_SPLIT(kCash, 2107002, (&FpgaRecord<2107002, 246>), ZORRtnCashAuctionOrderMsg, false, 9, 10),

        // Margin requests.
        TJ_ROW(kMargin, 1001001, VobMsgCashAuctionOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1003001, VobMsgBondDistributionOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1013001, VobMsgIssueOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1014001, VobMsgRightsIssueOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1015001, VobMsgSwapPutbackOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1097001, VobMsgTibAfterHourAuctionOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1099001, VobMsgCreditOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1100001, VobMsgMarginNoTrade_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 1101001, VobMsgMarginRepayOrder_v8, ZORReqMarginOrderMsg),
        TJ_ROW(kMargin, 8000106, VobMsgExtRepay_v8, ZORReqMarginExtRepayMsg),
        TJ_ROW(kMargin, 19000001, VobMsgCancelOrder_v8, ZORReqMarginCancelOrderMsg),
        TJ_ROW(kMargin, 3000001, VobMsgExtQueryMaxOrderQty_v8, ZORReqMarginMaxOrderQtyQueryMsg),
        TJ_ROW(kMargin, 3000002, VobMsgExtQueryOrder_v8, ZORReqMarginOrderQueryMsg),
        TJ_ROW(kMargin, 3000014, VobMsgExtQueryFund_v8, ZORReqMarginFundQueryMsg),
        TJ_ROW(kMargin, 3000017, VobMsgExtQueryShareEx_v8, ZORReqMarginShareQueryMsg),
        TJ_ROW(kMargin, 3000052, VobMsgExtQueryTradeOrderEnhanceEx_v8, ZORReqMarginTradeOrderQueryMsg),
        TJ_ROW(kMargin, 3000101, VobMsgExtQueryContractSpecifications_v8, ZORReqMarginExtQueryContractSpecificationsMsg),
        TJ_ROW(kMargin, 3000102, VobMsgExtQueryCreditAmount_v8, ZORReqMarginExtQueryCreditAmountMsg),
        TJ_ROW(kMargin, 3000103, VobMsgExtQueryMarginUseable_v8, ZORReqMarginExtQueryMarginUseableMsg),
        TJ_ROW(kMargin, 3000107, VobMsgExtQueryFundLiability_v8, ZORReqMarginExtQueryFundLiabilityMsg),
        TJ_ROW(kMargin, 3000108, VobMsgExtQueryShareLiability_v8, ZORReqMarginExtQueryShareLiabilityMsg),
        TJ_ROW(kMargin, 3000119, VobMsgExtQueryMarginUnderlying_v8, ZORReqMarginExtQueryMarginUnderlyingMsg),
        TJ_ROW(kMargin, 3000128, VobMsgExtQueryMarginTradingPrivateAmountInfo_v8, ZORReqMarginTradingAvailableAmtQueryMsg),
        TJ_ROW(kMargin, 3000129, VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8, ZORReqMarginTradingAvailableQtyQueryMsg),
        TJ_ROW(kMargin, 8000009, VobMsgExtFundTransfer_v8, ZORReqMarginExtFundTransferOtherMsg),
        TJ_ROW(kMargin, 8000032, VobExternalInsTETransCreditAmountReq_v8, ZORReqExternalInsTETransCreditAmountReqMsg),
        TJ_ROW(kMargin, 8000034, VobExternalInsTETransCrdbuyAmountReq_v8, ZORReqExternalInsTETransCrdbuyAmountReqMsg),
        TJ_ROW(kMargin, 8100001, VobExternalInsTETransFundReq_v8, ZORReqMarginExternalInsTETransFundReqMsg),
        // The acknowledgement by kind.
        TJ_SPLIT(kMargin, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRspMarginOrderMsg, false, 55),
        TJ_SPLIT(kMargin, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRspMarginCancelOrderMsg, false, 56),
        TJ_SPLIT(kMargin, 2900001, &Frame<vob::VobMsgOrderStatusAck_v8>, ZORRtnMarginOrderMsg, false, 59, 60),
        // Margin results.
        TJ_ROW(kMargin, 3100001, VobMsgExtQueryMaxOrderQtyResult_v8, ZORRspMarginMaxOrderQueryResultMsg),
        TJ_ROW(kMargin, 3100002, VobMsgExtQueryResultOrder_v8, ZORRspMarginOrderQueryResultMsg),
        TJ_ROW(kMargin, 3100014, VobMsgExtQueryResultFund_v8, ZORRspMarginFundQueryResultMsg),
        TJ_ROW(kMargin, 3100017, VobMsgExtQueryResultShareEx_v8, ZORRspMarginShareQueryResultMsg),
        TJ_ROW(kMargin, 3100052, VobMsgExtQueryResultTradeOrderEnhanceEx_v8, ZORRspMarginTradeOrderQueryResultMsg),
        TJ_ROW(kMargin, 3100101, VobMsgExtQueryResultContractSpecifications_v8, ZORRspMarginQueryContractSpecificationsQueryResultMsg),
        TJ_ROW(kMargin, 3100102, VobMsgExtQueryResultCreditAmount_v8, ZORRspMarginQueryCreditAmountQueryResultMsg),
        TJ_ROW(kMargin, 3100103, VobMsgExtQueryResultMarginUseable_v8, ZORRspMarginQueryMarginUseableQueryResultMsg),
        TJ_ROW(kMargin, 3100107, VobMsgExtQueryResultFundLiability_v8, ZORRspMarginQueryFundLiabilityQueryResultMsg),
        TJ_ROW(kMargin, 3100108, VobMsgExtQueryResultShareLiability_v8, ZORRspMarginQueryShareLiabilityQueryResultMsg),
        TJ_ROW(kMargin, 3100119, VobMsgExtQueryResultMarginUnderlying_v8, ZORRspMarginUnderlyingQueryResultMsg),
        TJ_ROW(kMargin, 3100128, VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8, ZORRspMarginTradingPrivateAmoutQueryResultMsg),
        TJ_ROW(kMargin, 3100129, VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8, ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg),
        // Margin transfer results.
        TJ_ROW(kMargin, 8000010, VobMsgExtFundTransferResult_v8, ZORRspMarginExtFundTransferResultOtherMsg),
        TJ_ROW(kMargin, 8000033, VobExternalInsTETransCreditAmountResp_v8, ZORRspExternalInsTETransCreditAmountRespMsg),
        TJ_ROW(kMargin, 8000035, VobExternalInsTETransCrdbuyAmountResp_v8, ZORRspExternalInsTETransCrdbuyAmountRespMsg),
        TJ_ROW(kMargin, 8000107, VobMsgExtRepayResult_v8, ZORRspExtRepayResultOtherMsg),
        TJ_ROW(kMargin, 8100002, VobExternalInsTETransFundResp_v8, ZORRspMarginExternalInsTETransFundRespMsg),
        // Margin reports: the plain converter under every kind, 60 included.
        TJ_ROW(kMargin, 2001015, VobMsgCashAuctionTradeER_v8, ZORRtnMarginOrderMsg),
        TJ_ROW(kMargin, 2003015, VobMsgBondDistributionTradeER_v8, ZORRtnMarginOrderMsg),
        TJ_ROW(kMargin, 2097015, VobMsgTibAfterHourAuctionTradeER_v8, ZORRtnMarginOrderMsg),
        TJ_ROW(kMargin, 2099015, VobMsgCreditTradeER_v8, ZORRtnMarginOrderMsg),
        TJ_ROW(kMargin, 2101015, VobMsgMarginRepayTradeER_v8, ZORRtnMarginOrderMsg),
    };
    return cases;
}
#undef TJ_ROW
#undef TJ_WAIT
#undef TJ_SPLIT
// clang-format on

std::vector<int> KindsOf(Side side) {
    std::vector<int> kinds;
    // The counter is an int on purpose: a one-byte counter would wrap from 255 to 0 and the loop
    // would not end. 255 is the last kind because the record keeps it in one byte.
    for (int k = side == Side::kCash ? 1 : 51; k <= (side == Side::kCash ? 50 : 255); ++k) {
        kinds.push_back(k);
    }
    return kinds;
}
// For rows that ignore the kind: the ends of the side, and the kinds its records use.
std::vector<int> SampleKinds(Side side) {
    if (side == Side::kCash) return {1, 3, 5, 7, 9, 10, 50};
    return {51, 53, 55, 57, 59, 60, 200, 255};
}

// Names a row and kind for a failure message, for example "cash 2900001 kind 7".
std::string Describe(const Case& c, int kind) {
    return std::string(SideName(c.side)) + " " + std::to_string(c.type) + " kind " +
           std::to_string(kind);
}

// Every type of both tables under the kinds it serves (split rows over every kind of their
// side): the text is the tag and the public class's print, the key is the message's own type,
// and a kind a split row does not name gives the unknown-kind text. Every cut of each message
// still decodes, reading nothing past its end.
TEST(TypedJournal, EveryTypeUnderItsKinds) {
    // Gathers the kinds of a split type over its rows, so cash 2900001 ends up with 5, 6, 9 and
    // 10. The second half of the test treats a kind missing from this set as one that must be
    // refused, so the set has to be complete before that half starts.
    std::map<std::pair<Side, uint32_t>, std::set<int>> split_kinds;
    std::map<std::pair<Side, uint32_t>, bool> all_waiting;
    std::set<std::pair<Side, uint32_t>> types;
    std::set<std::string> waiting;
    for (const Case& c : Cases()) {
        const Bytes frame = c.frame();
        SCOPED_TRACE(std::string(SideName(c.side)) + " " + std::to_string(c.type));
        // Has to come before TypeOf, which reads four bytes unchecked, and it stops the test
        // instead of going on. Six is the size of a head: type and version.
        ASSERT_GE(frame.size(), 6u);
        EXPECT_EQ(TypeOf(frame), c.type);
        const auto key = std::make_pair(c.side, c.type);
        types.insert(key);
        auto [it, first] = all_waiting.emplace(key, c.waiting);
        if (!first) it->second = it->second && c.waiting;
        for (int k : c.kinds) split_kinds[key].insert(k);

        const std::string prefix = "[5] " + std::string(c.label) + ": <";
        // A row without kinds is tried at the ends of its side and at the kinds its records use,
        // instead of at 50 or 205 kinds. The first element also serves for the cuts below, so the
        // list must not be empty.
        const std::vector<int> kinds = c.kinds.empty() ? SampleKinds(c.side) : c.kinds;
        for (int kind : kinds) {
            const std::string text = Decode(kind, 5, frame);
            if (c.waiting && IsUnknown(text)) {
                waiting.insert(std::string(SideName(c.side)) + " " + std::to_string(c.type));
                continue;
            }
            EXPECT_TRUE(StartsWith(text, prefix)) << kind << ": " << text;
            EXPECT_EQ(text.substr(text.size() - 2), "|>") << text;
        }
        if (c.waiting && IsUnknown(Decode(kinds[0], 5, frame))) continue;
        // Cuts the message to every length from nothing to one byte short of whole. Below six
        // bytes the head is incomplete, and the text is the unknown-type one even at four or five
        // bytes, where the type itself is all there. From six bytes on, the class must still be
        // chosen and its text begun, although fields are missing. Decode allocates each cut at its
        // exact size, so a read beyond it can be caught.
        for (size_t n = 0; n < frame.size(); ++n) {
            const std::string text = Decode(kinds[0], 5, frame, n);
            if (n < 6) {
                EXPECT_TRUE(StartsWith(text, c.side == Side::kCash
                                                 ? "DeserializeAPICashMsg, Unknown MsgType: "
                                                 : "DeserializeAPIMarginMsg, Unknown MsgType: "))
                    << n << ": " << text;
            } else {
                EXPECT_TRUE(StartsWith(text, prefix)) << n << ": " << text;
            }
        }
    }
    // Counts distinct types, not rows, since the set folds split rows together; each comparison
    // adds 0 or 1. The two totals pin the size of the tables: adding or dropping a type in Cases()
    // means changing them, while another row for a type already present does not.
    size_t cash = 0;
    for (const auto& t : types) cash += t.first == Side::kCash;
    EXPECT_EQ(cash, 55u);
    EXPECT_EQ(types.size() - cash, 52u);

    // The other half of the promise: kinds a split type does not name. For cash 2900001 that is
    // the 46 kinds of 1 to 50 other than 5, 6, 9 and 10. Types without named kinds have no entry
    // in this map and are not visited.
    for (const auto& [key, named] : split_kinds) {
        // Ends on the last row of the type. Any of them would do, because the rows of one type
        // build the same message. It cannot stay null, since the keys of the map were taken from
        // the same table.
        const Case* any = nullptr;
        for (const Case& c : Cases()) {
            if (c.side == key.first && c.type == key.second) any = &c;
        }
        const Bytes frame = any->frame();
        for (int kind : KindsOf(key.first)) {
            if (named.count(kind) != 0) continue;
            const std::string text = Decode(kind, 5, frame);
            if (all_waiting[key] && IsUnknown(text)) continue;
            EXPECT_EQ(text, "Unknown BinaryDataType: " + std::to_string(kind))
                << Describe(*any, kind);
        }
    }
    if (!waiting.empty()) {
        std::ostringstream out;
        for (const std::string& w : waiting) out << "\n  " << w;
        std::cout << "[ WAITING  ] " << waiting.size()
                  << " types print Unknown until their classes join:" << out.str()
                  << std::endl;
    }
}

// An acknowledgement whose three order numbers differ: its own order 7, the original order 3 and
// batch 9. A converter that picks the wrong one therefore shows in the text. Prices carry four
// implied decimals and quantities two, so 105000 prints as 10.5000 and 10000 as 100.00. ExactTexts
// and ReturnPrintForms depend on these values; changing one means changing their expected texts.
Bytes FilledAck() {
    vob::VobMsgOrderStatusAck_v8 ack;
    ack.SetCustId("C001", 4);
    ack.SetFundAccountId("F001", 4);
    ack.SetAccountId("A001", 4);
    ack.SetSecurityId("600000", 6);
    ack.SetSecuritySymbol("ABC", 3);
    ack.SetMarketId(101);
    ack.SetClientOrderNo(7);
    ack.SetOrigCliOrdNo(3);
    ack.SetBatchClOrdNo(9);
    ack.SetPrice(105000);
    ack.SetOrderQty(10000);
    ack.SetSide('1');
    ack.SetBusinessType(1);
    ack.SetOrdType('2');
    ack.SetTransactTime(20240101093000000);
    return Bytes(ack.Data(), ack.Data() + ack.Size());
}

// Exact texts: the acknowledgement under each answer kind, the unknown type and kind texts,
// tags, versions, and short payloads.
TEST(TypedJournal, ExactTexts) {
    const Bytes ack = FilledAck();
    Bytes ack_v1 = ack;
    // Byte 5 is the low byte of the version and byte 4, the high one, is already 0, so this turns
    // version 8 into version 1 and leaves the rest of the message as it was.
    ack_v1[5] = 1;
    Bytes all_ones = HeadOnly(0, 8);
    // Fills just the four type bytes, so the version stays 8. The expected 4294967295 also shows
    // that the type is printed unsigned; a signed print would give -1.
    std::memset(all_ones.data(), 0xFF, 4);
    const Bytes query = Frame<vob::VobMsgExtQueryCreditAmount_v8>();
    // One record and its complete text. The rows use tags 0 and 255 as well as 3, to cover both
    // ends of the one-byte tag.
    struct Exact {
        int kind;
        int tag;
        Bytes message;
        std::string text;
    };
    const std::vector<Exact> cases = {
        {5, 3, ack,
         "[3] ZORRspCashAuctionOrderMsg: <cust_id=C001|fund_account_id=F001|account_id=A001|"
         "security_id=600000|security_symbol=ABC|market_id=101|cl_ord_no=7|batch_cl_ord_no=9|"
         "price=10.5000|order_qty=100.00|side=1|business_type=1|order_type=2|"
         "transact_time=20240101093000000|>"},
        {6, 3, ack,
         "[3] ZORRspCashCancelOrderMsg: <cust_id=C001|fund_account_id=F001|account_id=A001|"
         "cl_ord_no=7|orig_cl_ord_no=3|transact_time=20240101093000000|batch_cl_ord_no=9|>"},
        {55, 0, ack,
         "[0] ZORRspMarginOrderMsg: <cust_id=C001|fund_account_id=F001|account_id=A001|"
         "security_id=600000|price=10.5000|order_qty=100.00|side=1|order_type=2|market_id=101|"
         "security_symbol=ABC|cl_ord_no=7|business_type=1|transact_time=20240101093000000|"
         "batch_cl_ord_no=9|>"},
        {56, 255, ack,
         "[255] ZORRspMarginCancelOrderMsg: <cust_id=C001|fund_account_id=F001|account_id=A001|"
         "cl_ord_no=7|orig_cl_ord_no=3|transact_time=20240101093000000|batch_cl_ord_no=9|>"},
        // The version never selects the class.
        {56, 255, ack_v1,
         "[255] ZORRspMarginCancelOrderMsg: <cust_id=C001|fund_account_id=F001|account_id=A001|"
         "cl_ord_no=7|orig_cl_ord_no=3|transact_time=20240101093000000|batch_cl_ord_no=9|>"},
        {7, 3, ack, "Unknown BinaryDataType: 7"},
        {57, 3, ack, "Unknown BinaryDataType: 57"},
        {200, 3, ack, "Unknown BinaryDataType: 200"},
        // The margin credit amount result reaches the cash decoder when journaled as kind 7.
        {7, 3, Frame<vob::VobMsgExtQueryResultCreditAmount_v8>(),
         "DeserializeAPICashMsg, Unknown MsgType: 3100102 MsgVer: 8"},
        {1, 3, all_ones, "DeserializeAPICashMsg, Unknown MsgType: 4294967295 MsgVer: 8"},
        {51, 3, all_ones, "DeserializeAPIMarginMsg, Unknown MsgType: 4294967295 MsgVer: 8"},
        {3, 3, HeadOnly(4000000, 0xFFFF), "DeserializeAPICashMsg, Unknown MsgType: 4000000 MsgVer: 65535"},
        {60, 3, HeadOnly(2002015, 8), "DeserializeAPIMarginMsg, Unknown MsgType: 2002015 MsgVer: 8"},
        // Shorter than a head: the bytes that are missing read as 0, whatever the type.
        {53, 3, Bytes(query.begin(), query.begin() + 4),
         "DeserializeAPIMarginMsg, Unknown MsgType: 3000102 MsgVer: 0"},
        {3, 3, Bytes(), "DeserializeAPICashMsg, Unknown MsgType: 0 MsgVer: 0"},
    };
    for (const Exact& c : cases) {
        EXPECT_EQ(Decode(c.kind, c.tag, c.message), c.text);
    }
    // A request under another kind of its side prints as that request.
    EXPECT_TRUE(StartsWith(Decode(59, 1, query), "[1] ZORReqMarginExtQueryCreditAmountMsg: <"));
}

// The writer prints the order path's records, an order and its answer and return, into the
// buffer it keeps: once that buffer has grown, a line costs no allocation.
TEST(TypedJournal, TheOrderPathsRecordsPrintWithoutAnAllocation) {
    // A count of zero means something only where allocations can be counted, so the test stops
    // here otherwise.
    ASSERT_TRUE(zor_test::HeapCount::Available());
    // Lays out a record as Decode does, kind, tag 3, then the message, but hands back the bytes.
    // The records are built before counting begins, so their own vectors stay out of the result.
    auto record = [](int kind, const Bytes& message) {
        // Braces are needed: they make a vector of two elements, the kind and the tag. With
        // parentheses the kind would become the length.
        Bytes r{static_cast<char>(kind), 3};
        r.insert(r.end(), message.begin(), message.end());
        return r;
    };
    const Bytes records[] = {record(1, Frame<vob::VobMsgCashAuctionOrder_v8>()),
                             record(5, FilledAck()), record(9, FilledAck())};
    // One string is used for warming up and for measuring. Printing each record once lets it grow
    // to the longest of the three lines, and clear() empties it but in the usual libraries keeps
    // its storage. A string created inside the measured loop would allocate again for a long line.
    std::string out;
    for (const Bytes& r : records) {
        out.clear();
        AppendRecordMsg(r.data(), static_cast<uint32_t>(r.size()), out);
        EXPECT_FALSE(IsUnknown(out.substr(4))) << out;
    }
    // Leaves room to spare before measuring. The string still holds the last record's line here,
    // so its size is that line's; reserve() asks for four times as much.
    out.reserve(out.size() * 4);
    // Must stay below the warm-up and the reserve, both of which may allocate. Between this point
    // and the check there is nothing but clearing and appending.
    zor_test::HeapCount count;
    for (int i = 0; i < 100; ++i) {
        for (const Bytes& r : records) {
            out.clear();
            AppendRecordMsg(r.data(), static_cast<uint32_t>(r.size()), out);
        }
    }
    EXPECT_EQ(count.Allocations(), 0u);
}

// A paged result prints as built, no record selected: the message's own fields show their
// values, the record fields their defaults, whatever the records hold.
TEST(TypedJournal, ResultsPrintWithoutARecord) {
    // The record has to be added before its fields can be set at index 0. The fund account belongs
    // to the message itself, while security, quantity and account set with an index belong to the
    // record.
    vob::VobMsgExtQueryResultShareEx_v8 share;
    share.SetFundAccountId("F001", 4);
    share.AddShareArrayEx();
    share.SetSecurityId(0, "600000", 6);
    // A non-zero value, so that a converter that selected the record would show: the field prints
    // with two decimals and 12345 would not come out as the expected 0.00.
    share.SetAvailableQty(0, 12345);
    share.SetAccountId(0, "A001", 4);
    const std::string text = Decode(57, 4, Bytes(share.Data(), share.Data() + share.Size()));
    EXPECT_TRUE(StartsWith(text, "[4] ZORRspMarginShareQueryResultMsg: <security_id=|")) << text;
    for (const char* field : {"|fund_account_id=F001|", "|account_id=|", "|available_qty=0.00|"}) {
        EXPECT_NE(text.find(field), std::string::npos) << field << " in " << text;
    }
    // The security appears nowhere in the line, not just missing from its own field.
    EXPECT_EQ(text.find("600000"), std::string::npos) << text;
}

// Fixed decimals whatever the application's global locale: negatives, zero, large values.
TEST(TypedJournal, NumbersIgnoreTheGlobalLocale) {
    // Number rules as different from the classic ones as possible: a comma for the decimal point
    // and a dot between groups of three. Anything printed through a stream with this locale would
    // turn 1234567.89 into 1.234.567,89. The "\3" is a character of value 3, the group size, and
    // not the digit '3'.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    vob::VobMsgOrderStatusAck_v8 ack;
    // Raw values with implied decimals: -105000 with four of them is -10.5000, and 123456789 with
    // two is 1234567.89, long enough to need group separators if the locale were followed.
    ack.SetPrice(-105000);
    ack.SetOrderQty(123456789);
    const Bytes frame(ack.Data(), ack.Data() + ack.Size());
    // The locale takes ownership of the facet and deletes it with its last copy, so the plain new
    // does not leak. The call sets the locale of the whole process and returns the previous one,
    // which must be kept to put it back.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Both sides are decoded while the comma locale is in force, and the checks wait until it has
    // been put back. That way neither failure messages nor later tests are printed under it.
    const std::string cash = Decode(5, 1, frame);
    const std::string margin = Decode(55, 1, frame);
    std::locale::global(saved);
    for (const std::string& text : {cash, margin}) {
        EXPECT_NE(text.find("|price=-10.5000|"), std::string::npos) << text;
        EXPECT_NE(text.find("|order_qty=1234567.89|"), std::string::npos) << text;
        EXPECT_NE(text.find("|market_id=0|"), std::string::npos) << text;
    }
    vob::VobMsgExtRepay_v8 repay;
    const Bytes zero(repay.Data(), repay.Data() + repay.Size());
    EXPECT_NE(Decode(51, 1, zero).find("|repay_value=0.0000|"), std::string::npos);
}

// The cash trade query prints its plain form: a plain record with its values, an ETF record with
// only its business type, an enhanced record with nothing of its own.
TEST(TypedJournal, TradeOrderQueryForms) {
    using Impl = ZORReqCashTradeOrderQueryMsgImpl;
    // Prints the object an application would hold for the given plain form. It wants all three
    // wire forms, so the ETF and enhanced ones are supplied fresh with their defaults. The text is
    // returned as a string of its own, because those two wires are gone when the lambda returns.
    auto print = [](vob::VobMsgExtQueryTradeOrderEx_v8& plain) {
        Impl::EtfWire etf;
        Impl::EnhancedWire enhanced;
        return std::string(Impl(&plain, &etf, &enhanced).ToString());
    };
    vob::VobMsgExtQueryTradeOrderEx_v8 plain;
    plain.SetCustId("C001", 4);
    plain.SetBusinessType(12);
    plain.SetMarketId(101);
    plain.SetClOrdNo(44);
    const std::string plain_text = print(plain);
    EXPECT_NE(plain_text.find("cust_id=C001|"), std::string::npos) << plain_text;
    // The journal's line must be the tag followed by exactly what the application's own object
    // prints, so the expected text comes from that object and not from a literal.
    EXPECT_EQ(Decode(3, 2, Bytes(plain.Data(), plain.Data() + plain.Size())), "[2] " + plain_text);

    // One object yields two expected texts, so the order matters: the text of the defaults is
    // taken first, and the business type is set and printed after it.
    vob::VobMsgExtQueryTradeOrderEx_v8 defaults;
    const std::string default_text = print(defaults);
    defaults.SetBusinessType(12);
    const std::string business_only = print(defaults);
    EXPECT_NE(business_only.find("|business_type=12|"), std::string::npos) << business_only;

    // Customer and market are set on purpose although they must not show: the expected text has
    // the business type and defaults elsewhere, so a converter that started to copy either would
    // fail here.
    vob::VobMsgETFQueryOrderEx_v8 etf;
    etf.SetCustId("C001", 4);
    etf.SetBusinessType(12);
    etf.SetMarketId(101);
    EXPECT_EQ(Decode(3, 2, Bytes(etf.Data(), etf.Data() + etf.Size())), "[2] " + business_only);

    // Here not even the business type comes through. The message holds 12 but its line equals the
    // default text, in which the last check of the test finds business_type=0.
    vob::VobMsgExtQueryTradeOrderEnhanceEx_v8 enhanced;
    enhanced.SetCustId("C001", 4);
    enhanced.SetBusinessType(12);
    enhanced.SetClOrdNo(44);
    EXPECT_EQ(Decode(3, 2, Bytes(enhanced.Data(), enhanced.Data() + enhanced.Size())),
              "[2] " + default_text);
    EXPECT_NE(default_text.find("|business_type=0|"), std::string::npos) << default_text;
}

// A report of order 7 about an earlier order 3.
template <class W>
Bytes OrderReport() {
    W report;
    report.SetClientOrderNo(7);
    report.SetOrigClOrdNo(3);
    return Bytes(report.Data(), report.Data() + report.Size());
}

// The returns print every field of their public class in accessor order: 34 on the cash side
// (the Mapping twin under kind 10 too), 29 on the margin side (kind 60 included).
TEST(TypedJournal, ReturnPrintForms) {
    // Both lists are compared as whole vectors, so a field that is missing, added or moved fails
    // the test. They are not the same list shortened: the margin order differs, and
    // net_total_value_traded stands there alone.
    const std::vector<std::string> cash_fields = {
        "cust_id", "fund_account_id", "account_id", "business_type", "cl_ord_no",
        "batch_cl_ord_no", "security_id", "market_id", "ord_status", "ord_sign", "price",
        "order_qty", "leaves_qty", "cum_qty", "side", "transact_time", "order_id", "cl_ord_id",
        "frozen_trade_value", "frozen_fee", "exec_id", "confirm_exec_id", "last_px", "last_qty",
        "total_value_traded", "etf_trade_report_type", "cash_margin", "maturity_date",
        "orig_cl_ord_no", "parent_cl_ord_no", "reject_reason_code", "ord_rej_reason", "opu_id",
        "etf_report_component_num"};
    const std::vector<std::string> margin_fields = {
        "cust_id", "fund_account_id", "account_id", "security_id", "price", "order_qty", "side",
        "market_id", "cl_ord_no", "business_type", "transact_time", "batch_cl_ord_no",
        "ord_status", "ord_sign", "leaves_qty", "cum_qty", "order_id", "cl_ord_id",
        "frozen_trade_value", "frozen_fee", "exec_id", "last_px", "last_qty",
        "total_value_traded", "cash_margin", "orig_cl_ord_no", "reject_reason_code",
        "ord_rej_reason", "net_total_value_traded"};

    // The values are chosen to be told apart in the text: price 105000 prints as 10.5000, order
    // quantity 10000 as 100.00 and last quantity 150 as 1.50. Order 7 and earlier order 3 show
    // which number a converter took for cl_ord_no.
    vob::VobMsgCashAuctionTradeER_v8 report;
    report.SetPrice(105000);
    report.SetOrderQty(10000);
    report.SetLastQty(150);
    report.SetClientOrderNo(7);
    report.SetOrigClOrdNo(3);
    const Bytes er(report.Data(), report.Data() + report.Size());
    const Bytes ack = FilledAck();
    // The plain converters show the report's own order (7, cancelling 3); the Mapping twins the
    // order it names (3) and no earlier one.
    const std::string own = "|cl_ord_no=7|";
    const std::string named = "|cl_ord_no=3|";
    // One record and what its line must hold. The message and field list are pointers to locals
    // above, which outlive the table. The values are written as "name=value" without bars; the
    // check adds them.
    struct Form {
        int kind;
        const Bytes* message;
        const char* label;
        const std::vector<std::string>* fields;
        std::vector<std::string> values;
    };
    const std::vector<Form> forms = {
        {9, &er, "ZORRtnCashAuctionOrderMsg", &cash_fields,
         {"price=10.5000", "order_qty=100.00", "cl_ord_no=7", "orig_cl_ord_no=3"}},
        {10, &er, "ZORRtnCashAuctionOrderMsg", &cash_fields,
         {"price=10.5000", "cl_ord_no=3", "orig_cl_ord_no=0"}},
        {9, &ack, "ZORRtnCashAuctionOrderMsg", &cash_fields, {"price=10.5000", "cl_ord_no=7"}},
        {10, &ack, "ZORRtnCashAuctionOrderMsg", &cash_fields, {"cl_ord_no=3"}},
        {59, &er, "ZORRtnMarginOrderMsg", &margin_fields,
         {"last_qty=1.50", "price=10.5000", "cl_ord_no=7", "orig_cl_ord_no=3"}},
        // Kind 60 does not pick a Mapping converter for a report on this side.
        {60, &er, "ZORRtnMarginOrderMsg", &margin_fields,
         {"last_qty=1.50", "cl_ord_no=7", "orig_cl_ord_no=3"}},
        {59, &ack, "ZORRtnMarginOrderMsg", &margin_fields, {"price=10.5000", "cl_ord_no=7"}},
        {60, &ack, "ZORRtnMarginOrderMsg", &margin_fields, {"cl_ord_no=3"}},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.kind);
        const std::string text = Decode(f.kind, 3, *f.message);
        const std::string head = "[3] " + std::string(f.label) + ": <";
        ASSERT_TRUE(StartsWith(text, head)) << text;
        // Fatal, because the parsing loop below relies on it: when the text ends in a bar, every
        // search finds one. Without a bar, find() would return npos, and npos + 1 is 0, so the
        // loop would start over for ever.
        ASSERT_EQ(text.substr(text.size() - 2), "|>") << text;
        // The field names in order, each "name=value|".
        std::vector<std::string> names;
        // Drops the head and the closing '>', but keeps the last bar, so that each field ends with
        // one.
        std::string body = text.substr(head.size(), text.size() - head.size() - 1);
        // Takes one field per turn. In "cust_id=|price=10.5000|" the first bar is at 8, the field
        // is "cust_id=", its name "cust_id", and the next turn starts at 9. The loop ends when the
        // position reaches the end of the body, just after the last bar. Empty values are fine,
        // but a bar inside a value would be taken for the start of another field.
        for (size_t at = 0; at < body.size();) {
            const size_t bar = body.find('|', at);
            const std::string field = body.substr(at, bar - at);
            names.push_back(field.substr(0, field.find('=')));
            at = bar + 1;
        }
        EXPECT_EQ(names, *f.fields) << text;
        for (const std::string& v : f.values) {
            // The bars on both sides make the match exact. Without the leading one, "cl_ord_no=3"
            // would also be found in "orig_cl_ord_no=3" and hide a wrong order number.
            EXPECT_NE(text.find("|" + v + "|"), std::string::npos) << v << " in " << text;
        }
    }

    // Every report type: the cash Mapping converter under kind 10 only, and never for the ETF
    // report, which has none; the margin side plain under every kind.
    struct Report {
        int kind;
        Bytes message;
        // Points at one of the two texts above: the report's own order, 7, or the one it names, 3.
        const std::string* order;
    };
    // The pairs under kinds 9 and 10 are the heart of the table: for the repo and after-hours
    // reports the number changes from 7 to 3, while the ETF report keeps 7 under both. The margin
    // rows use 60, where a cash-style Mapping twin would show 3, and 200 stands for a kind with no
    // special meaning.
    const std::vector<Report> reports = {
        {1, OrderReport<vob::VobMsgCashAuctionTradeER_v8>(), &own},
        {9, OrderReport<vob::VobMsgRepoAuctionTradeER_v8>(), &own},
        {10, OrderReport<vob::VobMsgRepoAuctionTradeER_v8>(), &named},
        {9, OrderReport<vob::VobMsgTibAfterHourAuctionTradeER_v8>(), &own},
        {10, OrderReport<vob::VobMsgTibAfterHourAuctionTradeER_v8>(), &named},
        {9, OrderReport<vob::VobMsgETFRedemptionTradeER_v8>(), &own},
        {10, OrderReport<vob::VobMsgETFRedemptionTradeER_v8>(), &own},
        {60, OrderReport<vob::VobMsgBondDistributionTradeER_v8>(), &own},
        {60, OrderReport<vob::VobMsgTibAfterHourAuctionTradeER_v8>(), &own},
        {60, OrderReport<vob::VobMsgCreditTradeER_v8>(), &own},
        {60, OrderReport<vob::VobMsgMarginRepayTradeER_v8>(), &own},
        {200, OrderReport<vob::VobMsgCashAuctionTradeER_v8>(), &own},
    };
    for (const Report& r : reports) {
        const std::string text = Decode(r.kind, 3, r.message);
        EXPECT_NE(text.find(*r.order), std::string::npos)
            << r.kind << " " << TypeOf(r.message) << ": " << text;
    }
}

// Every FPGA record the journal knows prints in kind 0 through its own printer: the fast
// requests this layer sends (the token hidden) and the replies of the FPGA channel. One
// journaled short prints from a zeroed record of full size.
using RecordPrint = std::string (*)(const char*);
// Compares the journal's line with the record printer called directly, first on the full record
// and then on its first 40 bytes. The short case must equal the print of a full-size record whose
// remaining bytes are zero. The record must therefore be at least 40 bytes long, as it is copied
// from without a check. Fields that reach past byte 40 show their first part.
void CheckKindZero(const Bytes& record, RecordPrint print) {
    EXPECT_EQ(Decode(0, 5, record), "[5] " + print(record.data()));
    Bytes padded(record.size(), 0);
    std::memcpy(padded.data(), record.data(), 40);
    EXPECT_EQ(Decode(0, 5, record, 40), "[5] " + print(padded.data()));
}

// Wraps the printer that appends to a string in a function returning one, so that its address fits
// RecordPrint and can be passed to CheckKindZero.
template <class R>
std::string FastRecordText(const char* record) {
    std::string text;
    fast::RecordText<R>(text, record);
    return text;
}

// The type is passed as a number and compared with what InitRecord wrote, so a changed type in the
// record class does not go unnoticed. The token is set to a non-zero value to give the printer
// something to hide. That is checked on the printer's own text; CheckKindZero then ties the
// journal's line to the same text.
template <class R>
void CheckFastRecord(uint32_t type) {
    SCOPED_TRACE(type);
    Bytes record(R::kSize, 0);
    fast::InitRecord(R{}, record.data());
    fast::Put<typename R::token>(record.data(), uint64_t{0x5EC2E7});
    fast::Put<typename R::cust_id>(record.data(), "C001");
    ASSERT_EQ(TypeOf(record), type);
    EXPECT_NE(FastRecordText<R>(record.data()).find("|token=******|"), std::string::npos);
    CheckKindZero(record, &FastRecordText<R>);
}

// A reply record with its customer and (cut by a short record) its fund account set.
template <uint32_t Type, size_t Size>
void CheckReplyRecord(RecordPrint print) {
    SCOPED_TRACE(Type);
    Bytes record = FpgaRecord<Type, Size>();
    // The customer starts at byte 16 and the fund account at byte 32. The account's 11 characters
    // fill bytes 32 to 42, so the 40-byte cut in CheckKindZero falls inside them and leaves
    // "F0012345". This tests a field that is partly there, not just fields wholly present or
    // wholly absent.
    std::memcpy(record.data() + 16, "C001", 4);
    std::memcpy(record.data() + 32, "F0012345678", 11);
    CheckKindZero(record, print);
}

// The sizes here are the full record lengths, 246 bytes for the two order returns, which share a
// printer, and 214 for the order response.
TEST(TypedJournal, FpgaRecordsInKindZero) {
    CheckFastRecord<fast::QReqNewOrder>(1107001);
    CheckFastRecord<fast::QReqCancelOrder>(19107001);
    CheckReplyRecord<2107002, 246>(&fast::PrintFRtnOrder);
    CheckReplyRecord<2107015, 246>(&fast::PrintFRtnOrder);
    CheckReplyRecord<2107102, 214>(&fast::PrintFRspOrder);
}

// The probes provide Has_password and its two siblings, which WithSecrets asks at compile time
// whether a layout has the field. They stand at namespace scope because they define templates,
// which cannot be declared inside a function.
ZOR_MSG_FIELD_PROBE(password)
ZOR_MSG_FIELD_PROBE(fund_password)
ZOR_MSG_FIELD_PROBE(bank_password)

constexpr char kSecret[] = "s3cret!";

// A request frame whose password fields hold the secret as they are stored.
template <class W>
Bytes WithSecrets() {
    using L = typename W::Layout;
    // The secret is written straight into the stored field, not through a password setter, so the
    // printers face the plain text itself. Each write sits in an "if constexpr" because a layout
    // without the field has no such constant, and an ordinary if would not compile. The 7 is the
    // length of the secret without its terminator and must follow it if it changes.
    W wire;
    if constexpr (Has_password<L>::value) wire.template WriteText<L::k_password>(kSecret, 7);
    if constexpr (Has_fund_password<L>::value) {
        wire.template WriteText<L::k_fund_password>(kSecret, 7);
    }
    if constexpr (Has_bank_password<L>::value) {
        wire.template WriteText<L::k_bank_password>(kSecret, 7);
    }
    return Bytes(wire.Data(), wire.Data() + wire.Size());
}

// A request builder and the typed kind to journal it under. PasswordsNeverPrinted also prints the
// same frame under kind 0.
struct Secretive {
    int kind;
    Bytes (*frame)();
};
// Every request class with a password field, under its side's query kind.
const std::vector<Secretive>& SecretiveRequests() {
    // A request whose class gains a password field belongs in this list, since the password tests
    // cover just what is named here. Orders stand under the query kind 3 on the cash side, which
    // works because request rows ignore the kind within their side. JournalFileHoldsNoPassword
    // derives its line count from the size of the list, so adding a row needs no change there.
    static const std::vector<Secretive> requests = {
        {3, &WithSecrets<vob::VobMsgCashAuctionOrder_v8>},
        {3, &WithSecrets<vob::VobMsgRepoAuctionOrder_v8>},
        {3, &WithSecrets<vob::VobMsgETFRedemptionOrder_v8>},
        {3, &WithSecrets<vob::VobMsgRightsIssueOrder_v8>},
        {3, &WithSecrets<vob::VobMsgTibAfterHourAuctionOrder_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryOrder_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryTradeCollect_v8>},
        {3, &WithSecrets<vob::VobMsgNewExtQueryMaxOrderQty_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryShareEx_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryFundEx_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryTradeOrderEx_v8>},
        {3, &WithSecrets<vob::VobMsgETFQueryOrderEx_v8>},
        {3, &WithSecrets<vob::VobMsgExtRealtimeQueryFund_v8>},
        {3, &WithSecrets<vob::VobMsgExtQuerySecurityInfo_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryAssetEx_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryTradeOrderEnhanceEx_v8>},
        {3, &WithSecrets<vob::VobMsgNewShareHitQuery_v8>},
        {3, &WithSecrets<vob::VobMsgExtQueryOrderFlow_v8>},
        {4, &WithSecrets<vob::VobMsgExtFundTransfer_v8>},
        {4, &WithSecrets<vob::VobMsgExternalShareTransfer_v8>},
        {4, &WithSecrets<vob::VobMsgCashBankSecuritiesFundTransfer_v8>},
        {4, &WithSecrets<vob::VobExternalInsTETransFundReq_v8>},
        {2, &WithSecrets<vob::VobMsgCancelOrder_v8>},
        {51, &WithSecrets<vob::VobMsgCashAuctionOrder_v8>},
        {51, &WithSecrets<vob::VobMsgBondDistributionOrder_v8>},
        {51, &WithSecrets<vob::VobMsgIssueOrder_v8>},
        {51, &WithSecrets<vob::VobMsgRightsIssueOrder_v8>},
        {51, &WithSecrets<vob::VobMsgSwapPutbackOrder_v8>},
        {51, &WithSecrets<vob::VobMsgTibAfterHourAuctionOrder_v8>},
        {51, &WithSecrets<vob::VobMsgCreditOrder_v8>},
        {51, &WithSecrets<vob::VobMsgMarginNoTrade_v8>},
        {51, &WithSecrets<vob::VobMsgMarginRepayOrder_v8>},
        {51, &WithSecrets<vob::VobMsgExtRepay_v8>},
        {52, &WithSecrets<vob::VobMsgCancelOrder_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryMaxOrderQty_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryOrder_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryFund_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryShareEx_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryTradeOrderEnhanceEx_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryContractSpecifications_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryCreditAmount_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryMarginUseable_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryFundLiability_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryShareLiability_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryMarginUnderlying_v8>},
        {53, &WithSecrets<vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8>},
        {53, &WithSecrets<vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8>},
        {54, &WithSecrets<vob::VobMsgExtFundTransfer_v8>},
        {54, &WithSecrets<vob::VobExternalInsTETransCreditAmountReq_v8>},
        {54, &WithSecrets<vob::VobExternalInsTETransCrdbuyAmountReq_v8>},
        {54, &WithSecrets<vob::VobExternalInsTETransFundReq_v8>},
    };
    return requests;
}

// No request line shows a stored password: a set one prints as six asterisks (the bank
// transfer's three alike), and the raw frame's print masks it too.
TEST(TypedJournal, PasswordsNeverPrinted) {
    for (const Secretive& r : SecretiveRequests()) {
        const Bytes frame = r.frame();
        SCOPED_TRACE(TypeOf(frame));
        // Two routes lead to the journal's text, the public object under the typed kind and the
        // raw frame under kind 0, and both must mask.
        for (int kind : {r.kind, 0}) {
            const std::string text = Decode(kind, 1, frame);
            // A record the decoder cannot place has no "[1] " in front. Without this check such a
            // text would pass the rest of the loop simply by showing no fields at all.
            ASSERT_TRUE(StartsWith(text, "[1] ")) << text;
            EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
            // Searching for "password=" also finds the ends of "fund_password=" and
            // "bank_password=", so one loop covers the three names. Going on from at + 1 cannot
            // find the same place again.
            for (size_t at = text.find("password="); at != std::string::npos;
                 at = text.find("password=", at + 1)) {
                // The 9 is the length of "password=". For "password=******|" the bar is 15 past
                // the match, and 15 - 9 leaves the six asterisks.
                const std::string value = text.substr(at + 9, text.find('|', at) - at - 9);
                EXPECT_TRUE(value == "******" || value.empty()) << text;
            }
        }
    }
    // The loop above accepts an empty value too. Here the three fields of the bank transfer are
    // known to be set, so the asterisks themselves are required.
    const std::string bank = Decode(4, 1, WithSecrets<vob::VobMsgCashBankSecuritiesFundTransfer_v8>());
    for (const char* field : {"|password=******|", "|fund_password=******|", "|bank_password=******|"}) {
        EXPECT_NE(bank.find(field), std::string::npos) << field << " in " << bank;
    }
}

// End to end through a Recorder and the kit's writer: every request with its secrets journaled
// typed and raw; the file holds every line and no secret.
TEST(TypedJournal, JournalFileHoldsNoPassword) {
    zor_test::TempDir tmp;
    // Two lines for each request, one typed and one raw.
    const size_t lines = 2 * SecretiveRequests().size();
    {
        // The recorder lives in its own block, so it is destroyed before the file is read for the
        // final checks.
        Recorder recorder;
        ASSERT_EQ(recorder.Init({true, 9, tmp.File("io.log")}), 0);
        // With the recorder started, lines reach the file on the writer's own time, unlike in
        // journal_file_test, which drains the rings itself. That is why the test has to wait
        // further down.
        ASSERT_EQ(recorder.Start(), 0);
        for (const Secretive& r : SecretiveRequests()) {
            const Bytes frame = r.frame();
            recorder.RecordAPIMsg(frame.data(), static_cast<uint32_t>(frame.size()),
                                  static_cast<uint8_t>(r.kind));
            recorder.RecordExternalMsg(frame.data(), static_cast<uint32_t>(frame.size()));
        }
        // Stop drops what the rings still hold: wait until the file has every line.
        const auto deadline = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(20));
        // Reads the directory anew on each turn and counts from zero, so a file that appears late
        // or is still growing is handled. Leaving at "at least" instead of "exactly" means that
        // surplus lines do not hang the test; the exact count is checked at the end. If the lines
        // do not arrive in time, the assertion reports how many did.
        for (;;) {
            size_t n = 0;
            for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
                std::ifstream in(e.path());
                for (std::string line; std::getline(in, line);) ++n;
            }
            if (n >= lines) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << n << " of " << lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string all;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
        const std::string content = zor_test::ReadFile(e.path().string());
        all += content;
        ++n;
    }
    // The file is found by listing the directory, not by the path given to Init, so this also
    // shows that the records went into a single file.
    EXPECT_EQ(n, 1u);
    // Counting newlines exactly also catches a record whose text breaks over two lines.
    EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')), lines);
    EXPECT_EQ(all.find(kSecret), std::string::npos);
    // The absence of the secret would prove little if the wrong things had been written. These two
    // checks show that a typed line with tag 9 and a masked password really are in the file.
    EXPECT_NE(all.find(" msg : [9] ZORReqCashBankSecuritiesFundTransferOtherMsg: <"), std::string::npos);
    EXPECT_NE(all.find("|password=******|"), std::string::npos);
}

}  // namespace typed_journal_test
}  // namespace zovuv_ori
}  // namespace zor
