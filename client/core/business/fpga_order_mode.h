#pragma once

// Cash orders and cancels as fixed records on the FPGA channel. The record a request keeps
// beside its wire message is completed from the account and security tables the gateway sent at
// login; an account the tables do not know sends the request back to the TE path.

#include <cstdint>
#include <memory>

#include "client/core/business/business_client_fixture.h"
#include "client/core/business/order_mode.h"
#include "client/messages/records/fpga_tables.h"

namespace zor {
namespace zovuv_ori {

class FPGAOrderModeImpl final : public BusinessClientFixture, public OrderMode {
public:
    FPGAOrderModeImpl() = default;
    ~FPGAOrderModeImpl() override = default;

    // Keeps `param`, builds the security table (huge pages when free, else malloc; all
    // unknown) and keeps the first four characters of the order way.
    int32_t Init(GeneralInitParam* param) override;
    // kAccountIdxNotExist when the request has no record or its account is unknown;
    // kSecurityIdxNotExist, nothing sent, when its security is unknown.
    ZORErrorCodeType ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                         int64_t request_id) override;
    // kAccountIdxNotExist as above; the security table is not consulted.
    ZORErrorCodeType ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg, int64_t request_id) override;
    // On the FPGA channel.
    ZORErrorCodeType Send(const char* data, uint32_t size) override;

    // Filled by the dispatch from the gateway's FPGA answers. Null security table before Init.
    fast::FpgaAccountTable& accounts() { return accounts_; }
    fast::FpgaSecurityTable* securities() { return securities_.get(); }

private:
    std::unique_ptr<fast::FpgaSecurityTable> securities_;
    fast::FpgaAccountTable accounts_;
    char order_way_[5] = {};
};

}  // namespace zovuv_ori
}  // namespace zor
