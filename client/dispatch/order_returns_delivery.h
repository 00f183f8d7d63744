#pragma once

// Delivery of order returns, shared by the execution reports and the order status
// acknowledgement: the family (public class, callback, journal kinds) and the walk of one
// converter over a received report. Everything lives on the caller's stack.

#include <cstdint>
#include <string_view>

#include "client/dispatch/message_handler_ext.h"
#include "client/messages/returns/order_returns.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

struct CashReturns {
    using Impl = ZORRtnCashAuctionOrderMsgImpl;
    static constexpr uint8_t kPlainKind = 9;
    static constexpr uint8_t kMappingKind = 10;
    static void Call(ZORQuantHandler& app, const Impl& rtn) { app.OnRtnCashAuctionOrder(&rtn); }
};

struct MarginReturns {
    using Impl = ZORRtnMarginOrderMsgImpl;
    static constexpr uint8_t kPlainKind = 59;
    static constexpr uint8_t kMappingKind = 60;
    static void Call(ZORQuantHandler& app, const Impl& rtn) { app.OnRtnMarginOrder(&rtn); }
};

// Journal before the callback; the journal after it (the acknowledgement's plain return of an
// order); no journal record at all (ETF redemption: the raw frame is journalled on receipt).
enum class Journal : uint8_t { kBefore, kAfter, kNone };

// Delivers the returns of converter View over `wire`: one per record present of a report with
// records (one when it has none), else one. `around` runs its two members around the callback
// (latency time points); the default does nothing.
struct NoTimePoints {
    void Before() const {}
    void After() const {}
};

template <class Family, class View, class Wire, class Around = NoTimePoints>
void DeliverReturns(MessageHandlerExt& h, Wire& wire, uint8_t kind, Journal journal,
                    const Around& around = {}) {
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    View view(&wire);
    typename Family::Impl rtn(&view);
    const std::string_view cust_id = wire.GetCustId();
    if constexpr (View::kIterator) view.First();
    for (;;) {
        view.Next();
        if (journal == Journal::kBefore) h.RecordAPIMsg(wire.Data(), wire.Size(), kind);
        h.Deliver(MessageHandlerExt::Family::kReturn, [&] {
            around.Before();
            Family::Call(*app, rtn);
            around.After();
            if constexpr (View::kIterator) view.Advance();
        });
        if (journal == Journal::kAfter) h.RecordAPIMsg(wire.Data(), wire.Size(), kind);
        h.LogReturn(cust_id, [&] { return view.ToString(); });
        if (view.IsLast() || h.mute.On()) return;
    }
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
