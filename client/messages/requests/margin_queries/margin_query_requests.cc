/*
 * Defines the margin query requests and decides what each holds before a caller touches it. Small
 * function objects write the starting values through the wire setters, and each definition line
 * pairs a request class with one of them, or with NoPresets where the wire defaults stand. A
 * preset is a start and not a limit: a field that also has a row in the class's table can be set
 * again by the caller.
 */
#include "client/messages/requests/margin_queries/margin_query_requests.h"

#include "client/messages/framework/new_request.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace zor {
namespace zovuv_ori {

namespace {

// What NewMessage writes over the wire message's defaults.
struct AllContracts {
    void operator()(vob::VobMsgExtQueryContractSpecifications_v8& wire) const {
        wire.SetCloseOutFlag(ZORCloseOutFlagConst::kAll);
    }
};
struct DefaultRedeliver {
    void operator()(vob::VobMsgExtQueryMaxOrderQty_v8& wire) const {
        wire.SetRedeliverType(ZORRedeliverTypeConst::Default);
    }
};
// Every margin order, first to last.
struct AllMarginOrders {
    void operator()(vob::VobMsgExtQueryOrder_v8& wire) const {
        wire.SetBusinessType(ZORBusinessTypeConst::kAll);
        wire.SetOrderQueryCondition(0);
        wire.SetReturnSeq(ZORReturnSeqConst::kTimeOrder);
        // The order table has no row for this field, so this line alone decides it among the order
        // presets and rows. The trade query does the same with 3.
        wire.SetBusinessAbstractType(2);
        wire.SetSide(ZORSideConst::kAll);
        // Market, side and business type all have rows too, so a caller narrows the query by
        // setting them afterwards.
        wire.SetMarketId(ZORMarketIDConst::kNULL);
    }
};
// Every margin trade, first to last.
struct AllMarginTrades {
    void operator()(vob::VobMsgExtQueryTradeOrderEnhanceEx_v8& wire) const {
        wire.SetBusinessAbstractType(3);
        wire.SetBusinessType(ZORBusinessTypeConst::kAll);
        wire.SetReturnSeq(ZORReturnSeqConst::kTimeOrder);
    }
};
struct CurrencyCny {
    void operator()(vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8& wire) const {
        // The length is passed apart from the text: 3 counts C, N and Y without the terminating
        // zero.
        wire.SetCurrency("CNY", 3);
    }
};

}  // namespace

ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryContractSpecificationsMsg, AllContracts{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryCreditAmountMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryMarginUseableMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryFundLiabilityMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryShareLiabilityMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtQueryMarginUnderlyingMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginTradingAvailableAmtQueryMsg, CurrencyCny{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginTradingAvailableQtyQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginFundQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginMaxOrderQtyQueryMsg, DefaultRedeliver{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginOrderQueryMsg, AllMarginOrders{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginShareQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginTradeOrderQueryMsg, AllMarginTrades{})

}  // namespace zovuv_ori
}  // namespace zor
