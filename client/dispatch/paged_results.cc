// The paged order, trade-order, position and margin list results: each is a row of the paged
// delivery. Where one message answers a cash or a margin query, the account family chooses the
// row; the cash rows of the order and trade-order results end a query on an error code, the
// others page on whatever the code.

#include <cstdint>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/paged_delivery.h"
#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/margin_query_results.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

// clang-format off
ZOR_PAGED_ROW(CashOrderRow, VobMsgExtQueryResultOrder_v8, VobMsgExtQueryOrder_v8,
              ZORRspCashOrderQueryResultMsg, kCashOrdQuery,
              "Cannot Find CashOrdQueryMessageCache, ClientSeqId: ",
              OnRspCashOrderQueryResult, kEndsOnError)
ZOR_PAGED_ROW(MarginOrderRow, VobMsgExtQueryResultOrder_v8, VobMsgExtQueryOrder_v8,
              ZORRspMarginOrderQueryResultMsg, kMarginOrdQuery,
              "Cannot Find MarginOrdQueryMessageCache, ClientSeqId: ",
              OnRspMarginOrderQueryResult, kPagedOnError)

ZOR_PAGED_ROW(CashTradeRow, VobMsgExtQueryResultTradeOrder_v8, VobMsgExtQueryTradeOrderEx_v8,
              ZORRspCashTradeOrderQueryResultMsg, kCashTradeQuery,
              "Cannot Find CashTradeQueryMessageCache, ClientSeqId: ",
              OnRspCashTradeOrderQueryResult, kEndsOnError)
ZOR_PAGED_ROW(CashEnhancedTradeRow, VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
              VobMsgExtQueryTradeOrderEnhanceEx_v8, ZORRspCashTradeOrderQueryResultMsg,
              kCashTradeQuery, "Cannot Find CashTradeQueryMessageCache, ClientSeqId: ",
              OnRspCashTradeOrderQueryResult, kEndsOnError)
ZOR_PAGED_ROW(MarginEnhancedTradeRow, VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
              VobMsgExtQueryTradeOrderEnhanceEx_v8, ZORRspMarginTradeOrderQueryResultMsg,
              kMarginTradeQuery, "Cannot Find MarginTradeQueryMessageCache, ClientSeqId: ",
              OnRspMarginTradeOrderQueryResult, kPagedOnError)
ZOR_PAGED_ROW(EtfTradeRow, VobMsgETFQueryResultTradeOrder_v8, VobMsgETFQueryOrderEx_v8,
              ZORRspCashTradeOrderQueryResultMsg, kCashTradeQuery,
              "Cannot Find CashTradeQueryMessageCache, ClientSeqId: ",
              OnRspCashTradeOrderQueryResult, kEndsOnErrorOrStall)

ZOR_PAGED_ROW(CashShareRow, VobMsgExtQueryResultShareEx_v8, VobMsgExtQueryShareEx_v8,
              ZORRspCashShareQueryResultMsg, kCashShareQuery,
              "Cannot Find ZORReqCashShareQueryMsg ClientSeqId: ",
              OnRspCashShareQueryResult, kPagedOnError)
ZOR_PAGED_ROW(MarginShareRow, VobMsgExtQueryResultShareEx_v8, VobMsgExtQueryShareEx_v8,
              ZORRspMarginShareQueryResultMsg, kMarginShareQuery,
              "Cannot Find ZORReqMarginShareQueryMsg ClientSeqId: ",
              OnRspMarginShareQueryResult, kPagedOnError)
ZOR_PAGED_ROW(ShareLiabilityRow, VobMsgExtQueryResultShareLiability_v8,
              VobMsgExtQueryShareLiability_v8, ZORRspMarginQueryShareLiabilityQueryResultMsg,
              kMarginShareLiabilityQuery,
              "Cannot Find ZORReqMarginExtQueryShareLiabilityMsg ClientSeqId: ",
              OnRspMarginQueryShareLiabilityQueryResult, kPagedOnError)
ZOR_PAGED_ROW(SecuritiesLendingRow, VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,
              VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8,
              ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg,
              kMarginSecuritiesLendingQuery,
              "Cannot Find MarginSecuritiesLendingQueryMessageCache, ClientSeqId: ",
              OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult, kPagedOnError)
ZOR_PAGED_ROW(ContractSpecificationsRow, VobMsgExtQueryResultContractSpecifications_v8,
              VobMsgExtQueryContractSpecifications_v8,
              ZORRspMarginQueryContractSpecificationsQueryResultMsg,
              kMarginContractSpecificationsQuery,
              "Cannot Find ZORReqMarginExtQueryContractSpecificationsMsg ClientSeqId: ",
              OnRspMarginQueryContractSpecificationsQueryResult, kPagedOnError)
ZOR_PAGED_ROW(MarginUnderlyingRow, VobMsgExtQueryResultMarginUnderlying_v8,
              VobMsgExtQueryMarginUnderlying_v8, ZORRspMarginUnderlyingQueryResultMsg,
              kMarginUnderlyingQuery,
              "Cannot Find ZORReqMarginExtQueryMarginUnderlyingMsg ClientSeqId: ",
              OnRspMarginUnderlyingQueryResult, kPagedOnError)
// clang-format on

}  // namespace

// Passes the raw bytes on undecoded: the row given as template argument fixes the wire result
// type, the query type, the public message, the request cache and the callback. Both rows here
// name the same wire and query types, so the bytes read alike on either side; what differs is
// where the kept query is looked up and which callback the application gets.
void DealVobMsgExtQueryResultOrder_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    // The row is a compile-time argument, so the runtime account family has to pick between two
    // instantiations. A wrong pick would search the other side's cache, where this query was not
    // kept.
    if (h.IsMarginFamily()) {
        // Uses kMarginOrdQuery and pages on even when the answer carries an error code, unlike the
        // cash branch below.
        dispatch::DeliverPagedResult<MarginOrderRow>(h, data, len);
    } else {
        dispatch::DeliverPagedResult<CashOrderRow>(h, data, len);
    }
}
// Ties the message type to the handler. The number has to belong to the wire type named in the
// rows, because the handler gets only bytes and a length and checks no type itself.
ZOR_DISPATCH_ROW(3100002, DealVobMsgExtQueryResultOrder_v8)

void DealVobMsgExtQueryResultTradeOrder_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    // There is no family test: the one row for this message is a cash row, so whatever arrives
    // under this type goes to OnRspCashTradeOrderQueryResult. Margin trades have a row only for
    // the enhanced message below.
    dispatch::DeliverPagedResult<CashTradeRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100003, DealVobMsgExtQueryResultTradeOrder_v8)

// The cash side reads the one cash trade cache, whichever sender kept the query.
void DealVobMsgExtQueryResultTradeOrderEnhanceEx_v8(MessageHandlerExt& h, const char* data,
                                                    uint32_t len) {
    // The two sides differ in more than the callback: margin looks in kMarginTradeQuery and pages
    // on after an error code, while cash looks in kCashTradeQuery and ends there.
    if (h.IsMarginFamily()) {
        dispatch::DeliverPagedResult<MarginEnhancedTradeRow>(h, data, len);
    } else {
        // This row shares its cache, public message and callback with CashTradeRow and
        // EtfTradeRow, but each of the three names its own query type. A change to what
        // kCashTradeQuery holds therefore affects all three.
        dispatch::DeliverPagedResult<CashEnhancedTradeRow>(h, data, len);
    }
}
ZOR_DISPATCH_ROW(3100052, DealVobMsgExtQueryResultTradeOrderEnhanceEx_v8)

// One callback per share record of each trade record (one for a trade record without any);
// paging counts trade records.
void DealVobMsgETFQueryResultTradeOrder_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    // The only row here with kEndsOnErrorOrStall. Callbacks and paging progress can differ: two
    // trade records, one with three share records and one with none, give 3 + 1 = 4 callbacks but
    // move the paging on by 2. Counting callbacks instead would put the next page in the wrong
    // place.
    dispatch::DeliverPagedResult<EtfTradeRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100037, DealVobMsgETFQueryResultTradeOrder_v8)

void DealVobMsgExtQueryResultShareEx_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    // Both share rows carry kPagedOnError, so the family changes the cache, the public message,
    // the callback and the not-found text, but not how the query ends.
    if (h.IsMarginFamily()) {
        dispatch::DeliverPagedResult<MarginShareRow>(h, data, len);
    } else {
        dispatch::DeliverPagedResult<CashShareRow>(h, data, len);
    }
}
ZOR_DISPATCH_ROW(3100017, DealVobMsgExtQueryResultShareEx_v8)

void DealVobMsgExtQueryResultShareLiability_v8(MessageHandlerExt& h, const char* data,
                                               uint32_t len) {
    // A margin-only answer, so the account family isn't consulted. The kept query is sought in
    // kMarginShareLiabilityQuery, apart from the kMarginShareQuery cache of the share list above.
    dispatch::DeliverPagedResult<ShareLiabilityRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100108, DealVobMsgExtQueryResultShareLiability_v8)

void DealVobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8(MessageHandlerExt& h,
                                                                   const char* data, uint32_t len) {
    // Lending queries have a cache of their own, so a sender has to keep its query in
    // kMarginSecuritiesLendingQuery for this answer to find it.
    dispatch::DeliverPagedResult<SecuritiesLendingRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100129, DealVobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8)

void DealVobMsgExtQueryResultContractSpecifications_v8(MessageHandlerExt& h, const char* data,
                                                       uint32_t len) {
    // An error code doesn't finish this query, so the application can't take an error in the
    // callback as the end of the list.
    dispatch::DeliverPagedResult<ContractSpecificationsRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100101, DealVobMsgExtQueryResultContractSpecifications_v8)

void DealVobMsgExtQueryResultMarginUnderlying_v8(MessageHandlerExt& h, const char* data,
                                                 uint32_t len) {
    // Like the other margin-only lists, this one takes a single row without a branch; a cash
    // counterpart would need its own row, cache and callback, and a family test here.
    dispatch::DeliverPagedResult<MarginUnderlyingRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100119, DealVobMsgExtQueryResultMarginUnderlying_v8)

}  // namespace zovuv_ori
}  // namespace zor
