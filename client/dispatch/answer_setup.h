#pragma once

// What a delivery does to an answer view before the callback, for answers built without a
// received frame to fill them: nothing, or the identity taken from the kept request.

#include <cstdint>
#include <string_view>

namespace zor {
namespace zovuv_ori {
namespace dispatch {

struct NoSetup {
    template <class View>
    void operator()(View&) const {}
};

// The identity the answer does not carry, from the kept request.
template <class Request>
struct CopyIdentity {
    const Request& request;
    template <class View>
    void operator()(View& view) const {
        const std::string_view cust = request.GetCustId();
        const std::string_view fund = request.GetFundAccountId();
        const std::string_view branch = request.GetBranchId();
        const std::string_view account = request.GetAccountId();
        view.SetCustId(cust.data(), static_cast<uint32_t>(cust.size()));
        view.SetFundAccountId(fund.data(), static_cast<uint32_t>(fund.size()));
        view.SetBranchId(branch.data(), static_cast<uint32_t>(branch.size()));
        view.SetAccountId(account.data(), static_cast<uint32_t>(account.size()));
    }
};

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
