#pragma once

// What every order converter is, for cash and margin accounts alike: the request engine over
// the wire order of one business type, reporting its quantity as "(order_qty)", and the rules
// that come with the order kind whatever the account (a rights issue's side is its market's).
// A family that keeps more in step with the wire (the cash summary) hides OnWritten and calls
// this one after its own.

#include <cstddef>
#include <type_traits>

#include "client/messages/framework/wire_request.h"
#include "client/messages/requests/order_rules.h"
#include "client/wire/orders/issue_orders.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

template <class Derived, class Wire, class Base, class Record = void>
class OrderConverter : public WireRequest<Derived, Wire, Base, Record> {
    using Engine = WireRequest<Derived, Wire, Base, Record>;

public:
    static constexpr const char* kRangeBit0Text = kOrderQtyRangeText;

    using Engine::Engine;

    // After an accessor wrote wire field K. A rights issue's market_id writes its side too,
    // which the family then sees written like any other field.
    template <size_t K, class V>
    void OnWritten(const V& stored) {
        if constexpr (std::is_same_v<Wire, vob::VobMsgRightsIssueOrder_v8>) {
            if constexpr (K == Wire::Layout::k_market_id) {
                const char side = RightsIssueSide(stored);
                this->wire_->SetSide(side);
                static_cast<Derived&>(*this).template OnWritten<Wire::Layout::k_side>(side);
            }
        }
    }
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
