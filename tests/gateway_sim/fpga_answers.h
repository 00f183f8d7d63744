#pragma once

// The FPGA path's side of the simulator: what it reads of the fast order (127 bytes) and cancel
// (106 bytes) records it receives, and the reply records it answers with (FRspOrder 2107102,
// FRtnOrder 2107002 and 2107015). Offsets are the FPGA path's own, written apart from the
// library's: the reply layouts are the test kit's (frame_builder.h).
//
//     script.responders[kFpgaNewOrderType] = FpgaResponder([](const FpgaRequest& r) {
//         return std::vector<std::string>{FpgaAnswer(r), FpgaReturn(r, '0', 0)};
//     });
//
// The server carrying the records runs in record mode (RudpGatewayServer::set_record_mode).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

inline constexpr uint32_t kFpgaNewOrderType = 1107001;
inline constexpr uint32_t kFpgaCancelType = 19107001;

// What the FPGA path reads of a received order or cancel.
struct FpgaRequest {
    bool cancel = false;
    int64_t request_id = 0;
    std::string cust_id;  // texts as received, blanks included
    std::string fund_account_id;
    std::string account_id;
    std::string security_id;  // orders only
    uint16_t market_id = 0;
    uint16_t opu_id = 0;
    uint64_t batch_cl_ord_no = 0;
    int64_t orig_cl_ord_no = 0;  // cancels only
    char side = 0;
    char order_type = 0;
    int64_t price = 0;
    int64_t order_qty = 0;
    uint8_t business_type = 0;
    int64_t cl_ord_no = 0;  // the number the FPGA path gives the request
};

template <class T>
T LoadLE(const std::string& r, size_t at) {
    T v{};
    if (at + sizeof(T) <= r.size()) std::memcpy(&v, r.data() + at, sizeof(T));
    return v;
}
inline std::string Field(const std::string& r, size_t at, size_t width) {
    return at + width <= r.size() ? r.substr(at, width) : std::string();
}

inline FpgaRequest ReadFpgaRequest(const std::string& r) {
    FpgaRequest q;
    q.cancel = r.size() == 106;
    if (!q.cancel) {
        q.business_type = LoadLE<uint8_t>(r, 8);
        q.opu_id = LoadLE<uint16_t>(r, 9);
        q.batch_cl_ord_no = LoadLE<uint64_t>(r, 11);
        q.side = r.size() > 19 ? r[19] : 0;
        q.order_qty = LoadLE<int64_t>(r, 20);
        q.price = LoadLE<int64_t>(r, 28);
        q.order_type = r.size() > 36 ? r[36] : 0;
        q.cust_id = Field(r, 37, 16);
        q.fund_account_id = Field(r, 53, 16);
        q.account_id = Field(r, 79, 12);
        q.security_id = Field(r, 91, 8);
        q.market_id = LoadLE<uint16_t>(r, 99);
        q.request_id = LoadLE<int64_t>(r, 105);
    } else {
        q.business_type = 1;
        q.opu_id = LoadLE<uint16_t>(r, 6);
        q.orig_cl_ord_no = LoadLE<int64_t>(r, 8);
        q.batch_cl_ord_no = LoadLE<uint64_t>(r, 16);
        q.cust_id = Field(r, 24, 16);
        q.fund_account_id = Field(r, 40, 16);
        q.account_id = Field(r, 66, 12);
        q.market_id = LoadLE<uint16_t>(r, 78);
        q.request_id = LoadLE<int64_t>(r, 84);
    }
    return q;
}

// The answer to an order or a cancel; `reject_code` 0 accepts it.
inline std::string FpgaAnswer(const FpgaRequest& q, uint16_t reject_code = 0) {
    using R = fpga::TestFRspOrder;
    fpga::Record<R> r(fpga::kRspOrderType);
    r.Put<R::cust_id>(q.cust_id)
        .Put<R::fund_account_id>(q.fund_account_id)
        .Put<R::account_id>(q.account_id)
        .Put<R::security_id>(q.security_id)
        .Put<R::market_id>(q.market_id)
        .Put<R::orig_cl_ord_no>(q.orig_cl_ord_no)
        .Put<R::batch_cl_ord_no>(static_cast<int64_t>(q.batch_cl_ord_no))
        .Put<R::price>(q.price)
        .Put<R::order_qty>(q.order_qty)
        .Put<R::side>(q.side)
        .Put<R::business_type>(q.business_type)
        .Put<R::order_type>(q.order_type)
        .Put<R::ord_status>(static_cast<uint8_t>(reject_code == 0 ? 0 : 8))
        .Put<R::reject_code>(reject_code)
        .Put<R::cl_ord_no>(q.cl_ord_no)
        .Put<R::request_id>(static_cast<uint64_t>(q.request_id))
        .Put<R::opu_id>(q.opu_id);
    return r.bytes();
}

// An order return (2107002) or, with `last_qty` set, an execution report (2107015) of the
// request; `leaves_qty` and `cum_qty` are scaled quantities.
inline std::string FpgaReturn(const FpgaRequest& q, char exec_type, uint8_t ord_status,
                              int64_t leaves_qty, int64_t cum_qty = 0, int64_t last_px = 0,
                              int64_t last_qty = 0) {
    using R = fpga::TestFRtnOrder;
    fpga::Record<R> r(last_qty != 0 ? fpga::kRtnOrderTradeType : fpga::kRtnOrderAckType);
    r.Put<R::cust_id>(q.cust_id)
        .Put<R::fund_account_id>(q.fund_account_id)
        .Put<R::account_id>(q.account_id)
        .Put<R::business_type>(q.business_type)
        .Put<R::cl_ord_no>(q.cl_ord_no)
        .Put<R::batch_cl_ord_no>(static_cast<int64_t>(q.batch_cl_ord_no))
        .Put<R::security_id>(q.security_id)
        .Put<R::market_id>(q.market_id)
        .Put<R::ord_status>(ord_status)
        .Put<R::price>(q.price)
        .Put<R::order_qty>(q.order_qty)
        .Put<R::leaves_qty>(leaves_qty)
        .Put<R::cum_qty>(cum_qty)
        .Put<R::side>(q.side)
        .Put<R::last_px>(last_px)
        .Put<R::last_qty>(last_qty)
        .Put<R::total_value_traded>(last_px * last_qty / 100)
        .Put<R::cash_margin>('1')
        .Put<R::orig_cl_ord_no>(q.orig_cl_ord_no)
        .Put<R::request_id>(static_cast<uint64_t>(q.request_id))
        .Put<R::exec_type>(exec_type)
        .Put<R::opu_id>(q.opu_id);
    if (last_qty != 0) r.Put<R::exec_id>("X" + std::to_string(q.cl_ord_no));
    return r.bytes();
}

// Answers each received record with `answers(request)`, numbering the requests from
// `first_cl_ord_no`.
inline Responder FpgaResponder(std::function<std::vector<std::string>(const FpgaRequest&)> answers,
                               int64_t first_cl_ord_no = 1001) {
    auto next = std::make_shared<std::atomic<int64_t>>(first_cl_ord_no);
    return [answers, next](const std::string& record) {
        FpgaRequest q = ReadFpgaRequest(record);
        q.cl_ord_no = next->fetch_add(1);
        return answers(q);
    };
}

}  // namespace zor_test::gateway_sim
