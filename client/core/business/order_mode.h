#pragma once

// The two ways a cash order or cash cancel leaves: as a gateway message through the session
// (TE) or as a fixed record on the FPGA channel.

#include <cstdint>

#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor {
namespace zovuv_ori {

struct GeneralInitParam;

class OrderMode {
public:
    virtual ~OrderMode() = default;
    // Keeps `param` (borrowed) and sets up what the mode sends with; 0.
    virtual int32_t Init(GeneralInitParam* param) = 0;
    virtual ZORErrorCodeType ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                                 int64_t request_id) = 0;
    virtual ZORErrorCodeType ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg,
                                                int64_t request_id) = 0;
};

}  // namespace zovuv_ori
}  // namespace zor
