/*
 * Creates and frees the cash query requests. Most come from one macro that pairs a request with
 * its wire presets, and only the order query passes presets of its own there. The trade order
 * query is written by hand because one request carries three wire messages, which have to be
 * built, handed over and freed together.
 */
#include "client/messages/requests/cash_queries/cash_query_requests.h"

#include <memory>

#include "client/messages/framework/delete_message.h"
#include "client/messages/framework/new_request.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"

namespace zor {
namespace zovuv_ori {

namespace {

// A new order query asks for every order, first to last.
struct OrderQueryPresets {
    void operator()(vob::VobMsgExtQueryOrder_v8& wire) const {
        wire.SetMarketId(0);
        wire.SetBusinessType(0);
        // Side is a character field: this is the digit '0', not a zero byte.
        wire.SetSide('0');
        wire.SetOrderQueryCondition(0);
        wire.SetReturnSeq(1);
        wire.SetBusinessAbstractType(1);
    }
};

// The same for the trade query's forms; the ETF form's own business type is 12.
template <class Wire>
void TradeQueryPresets(Wire& wire, uint8_t business_type) {
    wire.SetBusinessAbstractType(1);
    wire.SetReturnSeq(1);
    // The type is a parameter because the three forms differ in it: NewMessage passes 0, 12 and 0.
    wire.SetBusinessType(business_type);
}

}  // namespace

ZOR_DEFINE_WIRE_REQUEST(ZORReqCashAssetQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashExtQuerySecurityInfoMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashFundQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashMaxOrderQtyQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashOrderFlowQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashOrderQueryMsg, OrderQueryPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashShareQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashTradeCollectQueryMsg, msg::NoPresets{})

ZORReqCashTradeOrderQueryMsg::~ZORReqCashTradeOrderQueryMsg() = default;

ZORReqCashTradeOrderQueryMsg* ZORReqCashTradeOrderQueryMsg::NewMessage() {
    using Impl = ZORReqCashTradeOrderQueryMsgImpl;
    // All three wires stay in unique_ptrs until the request exists, so if a later allocation
    // throws, the earlier ones are freed.
    auto plain = std::make_unique<vob::VobMsgExtQueryTradeOrderEx_v8>();
    auto etf = std::make_unique<Impl::EtfWire>();
    auto enhanced = std::make_unique<Impl::EnhancedWire>();
    TradeQueryPresets(*plain, 0);
    TradeQueryPresets(*etf, 12);
    TradeQueryPresets(*enhanced, 0);
    auto* request = new Impl(plain.get(), etf.get(), enhanced.get());
    // Ownership is given up only once construction has succeeded; from here DeleteMessage is the
    // way to free the wires.
    plain.release();
    etf.release();
    enhanced.release();
    return request;
}

void ZORReqCashTradeOrderQueryMsg::DeleteMessage(ZORReqCashTradeOrderQueryMsg* msg) {
    // Needed before the getters below, which would otherwise be called on a null request.
    if (msg == nullptr) return;
    // The downcast holds only for objects made by NewMessage above.
    auto* request = static_cast<ZORReqCashTradeOrderQueryMsgImpl*>(msg);
    // The two extra wires are fetched through the request, so they must go before DeleteRequest
    // takes it.
    delete request->GetETFWireMsg();
    delete request->GetEnhanceWireMsg();
    msg::DeleteRequest(msg);
}

}  // namespace zovuv_ori
}  // namespace zor
