#pragma once

// Crafted reports for the return tests, built with the fake gateway's answer builders, and a
// reader that shows a converter's view of one as the fields of its print form.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/messages/returns/order_returns.h"
#include "tests/gateway_sim/order_answers.h"

namespace zor_test::returns {

namespace gs = zor_test::gateway_sim;
namespace zo = zor::zovuv_ori;

// The report kinds returns are read from.
enum class Report { kCash, kEtf, kAck, kRepo, kTib, kBond, kCredit, kRepay };

// The order every report is about. Prices and amounts x 10000, quantities x 100.
inline gs::OrderFacts Order(uint16_t market_id = 101) {
    gs::OrderFacts o;
    o.business_type = 1;
    o.client_order_no = 5001;
    o.security_id = "600000";
    o.market_id = market_id;
    o.cust_id = "C0001";
    o.fund_account_id = "F0001";
    o.account_id = "A0001";
    o.side = '1';
    o.price = 105000;
    o.order_qty = 10000;
    o.leaves_qty = 4000;
    o.cum_qty = 6000;
    o.transact_time = 20240105093000123;
    o.order_id = "GW-1";
    o.cl_ord_id = "CL-1";
    return o;
}

// A report about the cancel of order 5000 that also carries a fill.
inline gs::FillFacts CancelFill() {
    gs::FillFacts f;
    f.exec_type = '4';
    f.order_status = 4;
    f.exec_id = "EX-1";
    f.last_px = 104500;
    f.last_qty = 6000;
    f.total_value_traded = 6270000;
    f.orig_cl_ord_no = 5000;
    return f;
}

// Two constituents of an ETF report: the first on Shanghai, the second on Shenzhen.
inline std::vector<gs::ConstituentFacts> Units() {
    gs::ConstituentFacts a;
    a.security_id = "510050";
    a.market_id = 101;
    a.qty = 100000;
    a.amt = 2500000;
    a.price = 25000;
    a.etf_trade_report_type = 1;
    a.exec_id = "U-0";
    gs::ConstituentFacts b;
    b.security_id = "000001";
    b.market_id = 102;
    b.qty = 20000;
    b.amt = 3000000;
    b.price = 150000;
    b.etf_trade_report_type = 2;
    b.exec_id = "U-1";
    return {a, b};
}

// A report of kind `kind` with the fill's state, codes and numbers (an acknowledgement takes
// exec_type, order_status, the earlier order's number and the reject fields). Every field the
// report has beyond the facts is set too, so that a converter that drops one shows.
inline std::string Frame(Report kind, const gs::FillFacts& fill,
                         const gs::OrderFacts& order = Order(),
                         const std::vector<gs::ConstituentFacts>& units = Units()) {
    using namespace zor::vob;
    auto tail = [](auto& m) {
        m.SetOpuId(9);
        m.SetCashMargin('1');
        m.SetBatchClOrdNo(77);
    };
    switch (kind) {
        case Report::kCash:
            return gs::ExecutionReport<VobMsgCashAuctionTradeER_v8>(order, fill, [&](auto& m) {
                tail(m);
                m.SetParentClOrdNo(4001);
                m.SetNetTotalValueTraded(123456);
            });
        case Report::kEtf:
            return gs::EtfRedemptionReport(order, fill, units, [](auto& m) {
                m.SetOpuId(9);
                m.SetBatchClOrdNo(77);
            });
        case Report::kAck: {
            gs::AckFacts ack;
            ack.exec_type = fill.exec_type;
            ack.order_status = fill.order_status;
            ack.orig_cli_ord_no = fill.orig_cl_ord_no;
            ack.reject_reason_code = fill.reject_reason_code;
            ack.ord_rej_reason = fill.ord_rej_reason;
            ack.frozen_trade_value = 1050000;
            ack.frozen_fee = 50000;
            ack.batch_cl_ord_no = 77;
            return gs::OrderStatusAck(order, ack, [](auto& m) {
                m.SetExecId("EX-1", 4);
                m.SetOrigClOrdId("CL-0", 4);
                m.SetOpuId(9);
                m.SetParentClOrdNo(4001);
            });
        }
        case Report::kRepo:
            return gs::ExecutionReport<VobMsgRepoAuctionTradeER_v8>(order, fill, [](auto& m) {
                m.SetMaturityDate(20240201);
                m.SetOpuId(9);
            });
        case Report::kTib:
            return gs::ExecutionReport<VobMsgTibAfterHourAuctionTradeER_v8>(
                order, fill, [](auto& m) {
                    m.SetOpuId(9);
                    m.SetCashMargin('1');
                });
        case Report::kBond:
            return gs::ExecutionReport<VobMsgBondDistributionTradeER_v8>(order, fill);
        case Report::kCredit:
            return gs::ExecutionReport<VobMsgCreditTradeER_v8>(order, fill, tail);
        case Report::kRepay:
            return gs::ExecutionReport<VobMsgMarginRepayTradeER_v8>(order, fill, tail);
    }
    return {};
}

// A print form's fields by name.
using Fields = std::map<std::string, std::string>;

inline Fields ParseFields(const std::string& print, const std::string& class_name) {
    Fields out;
    const std::string head = class_name + ": <";
    EXPECT_EQ(print.compare(0, head.size(), head), 0) << print;
    EXPECT_EQ(print.substr(print.size() - 2), "|>") << print;
    size_t at = head.size();
    while (at + 1 < print.size()) {
        const size_t eq = print.find('=', at);
        const size_t bar = print.find('|', eq);
        if (eq == std::string::npos || bar == std::string::npos) break;
        out[print.substr(at, eq - at)] = print.substr(eq + 1, bar - eq - 1);
        at = bar + 1;
    }
    return out;
}

// Converter View over the received `frame`, as dispatch delivers it once (its first record,
// where it walks records), seen through its print form.
template <class Impl, class View>
Fields Read(const std::string& frame) {
    zo::msg::ResponseOnStack<Impl, View> stack(frame.data(), static_cast<uint32_t>(frame.size()));
    if constexpr (View::kIterator) stack.view.First();
    stack.view.Next();
    return ParseFields(stack.view.ToString(), Impl::kPrintName);
}
using Reader = Fields (*)(const std::string&);

// The readers of every converter, by its name after the class's.
#define ZOR_TEST_CASH(Converter)                                                \
    &::zor_test::returns::Read<::zor::zovuv_ori::ZORRtnCashAuctionOrderMsgImpl, \
                               ::zor::zovuv_ori::ZORRtnCashAuctionOrderMsg_##Converter>
#define ZOR_TEST_MARGIN(Converter)                                         \
    &::zor_test::returns::Read<::zor::zovuv_ori::ZORRtnMarginOrderMsgImpl, \
                               ::zor::zovuv_ori::ZORRtnMarginOrderMsg_##Converter>

}  // namespace zor_test::returns
