#pragma once

// The cash trade-order query goes out in the form the gateway understands: older gateways take
// the plain query (3000035) or, for ETF real-time purchase and redemption (business type 12),
// the ETF query (3000037); gateways from "V3.2.3.3" on take the enhanced query (3000052). The
// request keeps all three forms in step; the strategy the business client was built with picks
// one, keeps a copy of it in its own map and sends it.

#include <atomic>
#include <cstdint>

#include "client/common/save_message_map.h"
#include "client/core/business/business_client_fixture.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"

namespace zor {
namespace vob {
class ExternalMessageBase;
}  // namespace vob

namespace zovuv_ori {

class TradeOrderQuery {
public:
    TradeOrderQuery() = default;
    TradeOrderQuery(const TradeOrderQuery&) = delete;
    TradeOrderQuery& operator=(const TradeOrderQuery&) = delete;
    // Queries still waiting for their results are dropped with the map.
    virtual ~TradeOrderQuery();

    // 0 when sent, otherwise the send's code (the copy is not kept then).
    virtual ZORErrorCodeType ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* request,
                                                    int64_t request_id) = 0;

    // The sent queries by client sequence number: "CashTradeQueryMessageCache" to the dispatch.
    api::SaveMessageMap* GetMessageCache() { return &save_map_; }

protected:
    api::SaveMessageMap save_map_;
};

// Gateways before "V3.2.3.3": 3000037 for business type 12, 3000035 otherwise.
class TradeOrderQueryImpl final : public TradeOrderQuery, public BusinessClientFixture {
public:
    explicit TradeOrderQueryImpl(GeneralInitParam* param) : BusinessClientFixture(param) {}
    ZORErrorCodeType ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* request,
                                            int64_t request_id) override;
    uint64_t zovuv_ori_key() const { return zovuv_ori_key_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> zovuv_ori_key_{0};
};

// Gateways from "V3.2.3.3" on: 3000052 whatever the business type.
class ETFTradeOrderQueryImpl final : public TradeOrderQuery, public BusinessClientFixture {
public:
    explicit ETFTradeOrderQueryImpl(GeneralInitParam* param) : BusinessClientFixture(param) {}
    ZORErrorCodeType ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* request,
                                            int64_t request_id) override;
    uint64_t zovuv_ori_key() const { return zovuv_ori_key_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> zovuv_ori_key_{0};
};

}  // namespace zovuv_ori
}  // namespace zor
