// Default frames of the single-answer cash queries, byte for byte from the field tables, with
// their exact allocation and default print text.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace single_answer_golden_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::Unhex;
using zor_test::frame::Spaces;
using zor_test::frame::Zeros;

// One table-driven test checks the default state of each single-answer query and result against
// bytes and text written out by hand. Table() gives each message class a row, and Row<M>() turns
// the class into functions that create it and read its capacity, so a single loop can handle
// unrelated types through ExternalMessageBase. A separate test fills two fund requests alike and
// checks that they differ only in message type and printed name.
struct Golden {
    const char* name;
    std::function<std::unique_ptr<ExternalMessageBase>()> make;
    std::function<uint32_t(const ExternalMessageBase&)> capacity;
    std::string header_hex;  // msg_type .. body_length
    std::string body;
    std::string text;
};

// The class must offer kName and a default constructor. The cast to M is valid only for an object
// that the same row's make() created, so the two functions must not be mixed between rows.
template <class M>
Golden Row(std::string header_hex, std::string body, std::string text) {
    return {M::kName,
            [] { return std::make_unique<M>(); },
            [](const ExternalMessageBase& m) { return static_cast<const M&>(m).Capacity(); },
            std::move(header_hex),
            std::move(body),
            std::move(text)};
}

// The print text common to the requests, from just behind the class name to the last head field.
// It ends with a separator, so a row's own fields can be appended directly.
const char kRequestHeadText[] =
    ": <cust_id=|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|"
    "user_info=|password=|yeb_info=|";
// The counterpart for results, with query_result_code in the place of client_feature_code and no
// password.
const char kResultHeadText[] =
    ": <cust_id=|fund_account_id=|account_id=|client_seq_id=0|query_result_code=0|"
    "user_info=|yeb_info=|";

std::vector<Golden> Table() {
    // Request head with its three strings empty (80 bytes), result head with yeb_info empty
    // (74 bytes).
    const std::string request_head = Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8);
    // The ten zeros are client_seq_id (8) and query_result_code (2), and the last four are the
    // length word of the empty yeb_info. Fields behind this head start at body offset 74.
    const std::string result_head = Spaces(44) + Zeros(10) + Spaces(16) + Zeros(4);
    // Held as std::string because the rows add it to string literals, and two character arrays
    // cannot be joined with +.
    const std::string req = kRequestHeadText;
    const std::string res = kResultHeadText;
    // The last word of each header must equal the length of the row's body. For the first row that
    // is 80 + 14 + 2 + 20 = 116, or 0x74, where the 14 spaces are currency (4) and branch_id (10).
    // One-character fields such as side default to a space and print it, while wider text fields
    // of spaces print as empty, so the blank after "side=" belongs to the expected text.
    return {
        Row<VobMsgExtQueryFundEx_v8>(
            "002dc6e1 0008 0000 00000000 00000074",
            request_head + Spaces(14) + Zeros(2) + Spaces(20),
            "VobMsgExtQueryFundEx_v8" + req + "currency=|branch_id=|market_id=0|share_unit=|> "),
        Row<VobMsgExtQueryResultFundEx_v8>(
            "002f4d81 0008 0000 00000000 00000061", result_head + Zeros(1) + Spaces(10) + Zeros(12),
            "VobMsgExtQueryResultFundEx_v8" + res +
                "te_partition_no=0|branch_id=|account_market_value=0|> "),
        Row<VobMsgExtQueryAssetEx_v8>(
            "002dc6ee 0008 0000 00000000 00000060", request_head + Spaces(14) + Zeros(2),
            "VobMsgExtQueryAssetEx_v8" + req + "currency=|branch_id=|market_id=0|> "),
        Row<VobMsgExtQueryResultAssetEx_v8>(
            "002f4d8e 0008 0000 00000000 000000d5",
            result_head + Zeros(65) + Spaces(10) + Zeros(64),
            "VobMsgExtQueryResultAssetEx_v8" + res +
                "leaves_value=0|init_leaves_value=0|available_t0=0|available_t1=0|"
                "available_t2=0|available_t3=0|available_tall=0|frozen_all=0|"
                "te_partition_no=0|branch_id=|credit_sell_frozen=0|credit_sell_occupied=0|"
                "credit_sell_pre_occupied=0|init_credit_sell=0|total_asset=0|market_value=0|"
                "fund_buy=0|fund_sale=0|> "),
        // Body offsets 100 business_type, 101 side, 102 price, 110 immediate_effect, 111
        // redeliver_type, 112 json_msg, 116 order_way, 149 force_close_flag, 150 order_type.
        Row<VobMsgExtQueryMaxOrderQty_v8>(
            "002dc6c1 0008 0000 00000000 000000ab",
            request_head + Zeros(2) + Spaces(18) + Zeros(1) + Spaces(1) + Zeros(14) + Spaces(1) +
                Spaces(32) + Zeros(1) + Spaces(1) + Spaces(20),
            "VobMsgExtQueryMaxOrderQty_v8" + req +
                "market_id=0|security_id=|branch_id=|business_type=0|side= |price=0|"
                "immediate_effect=0|redeliver_type=0|json_msg=|order_way= |order_way_ext=|"
                "force_close_flag=0|order_type= |share_unit=|> "),
        Row<VobMsgNewExtQueryMaxOrderQty_v8>(
            "002dc6cd 0008 0000 00000000 000000ad",
            request_head + Zeros(2) + Spaces(18) + Zeros(1) + Spaces(1) + Zeros(8) + Spaces(1) +
                Zeros(1) + Spaces(1) + Spaces(32) + Spaces(20) + Zeros(8),
            "VobMsgNewExtQueryMaxOrderQty_v8" + req +
                "market_id=0|security_id=|branch_id=|business_type=0|side= |price=0|"
                "order_type= |trd_sub_type=0|order_way= |order_way_ext=|corporate_action_id=|"
                "announcement_number=|proxy_form_number=|> "),
        Row<VobMsgExtQueryMaxOrderQtyResult_v8>(
            "002f4d61 0008 0000 00000000 00000078",
            result_head + Spaces(10) + Zeros(16) + Spaces(20),
            "VobMsgExtQueryMaxOrderQtyResult_v8" + res +
                "branch_id=|max_order_qty=0|theoretical_order_qty=0|share_unit=|> "),
        Row<VobMsgExtRealtimeQueryFund_v8>(
            "002dc6e7 0008 0000 00000000 00000060", request_head + Spaces(14) + Zeros(2),
            "VobMsgExtRealtimeQueryFund_v8" + req + "currency=|branch_id=|market_id=0|> "),
        Row<VobMsgExtRealtimeQueryResultFund_v8>(
            "002f4d87 0008 0000 00000000 00000070", result_head + Zeros(16) + Spaces(14) + Zeros(8),
            "VobMsgExtRealtimeQueryResultFund_v8" + res +
                "fund_balance=0|fund_available=0|branch_id=|currency=|fund_fetch=0|> "),
        Row<VobMsgExtQueryTradeCollect_v8>(
            "002dc6c9 0008 0000 00000000 0000005c", request_head + Zeros(2) + Spaces(8) + Zeros(2),
            "VobMsgExtQueryTradeCollect_v8" + req +
                "market_id=0|security_id=|business_type=0|business_abstract_type=0|> "),
        Row<VobExtQueryResultTradeCollect_v8>(
            "002f4d69 0008 0000 00000000 00000086", result_head + Zeros(56) + Zeros(4),
            "VobExtQueryResultTradeCollect_v8" + res +
                "all_buy_avg_price=0|all_buy_cum_qty=0|all_buy_total_value_traded=0|"
                "all_sell_avg_price=0|all_sell_cum_qty=0|all_sell_total_value_traded=0|"
                "all_total_value_traded=0|> "),
    };
}

TEST(SingleAnswerGoldenTest, DefaultFramesAndPrints) {
    for (const Golden& g : Table()) {
        SCOPED_TRACE(g.name);
        std::unique_ptr<ExternalMessageBase> m = g.make();
        // header_hex covers the whole 16-byte header, and the four zeros are the closing word that
        // the body length leaves out. Those 20 bytes are also what the size check below adds to
        // the body.
        const std::string expected = Unhex(g.header_hex) + g.body + Zeros(4);
        EXPECT_EQ(Hex(Bytes(*m)), Hex(expected));
        EXPECT_EQ(m->Size(), g.body.size() + 20);
        // A new message must have allocated exactly what its default frame needs, with no spare
        // room.
        EXPECT_EQ(g.capacity(*m), m->Size());
        EXPECT_EQ(m->MsgVersion(), 8);
        EXPECT_EQ(std::string(m->ToString()), g.text);
    }
}

// The cash fund request is the margin fund request's body under its own type.
TEST(SingleAnswerGoldenTest, FundExRequestIsTheFundRequestBody) {
    // Both requests get the same calls in the same order, the password included, since its six
    // bytes move the currency and market_id set after it.
    VobMsgExtQueryFund_v8 fund;
    VobMsgExtQueryFundEx_v8 fund_ex;
    fund.SetCustId("C1", 2);
    fund_ex.SetCustId("C1", 2);
    fund.SetPassword("secret", 6);
    fund_ex.SetPassword("secret", 6);
    fund.SetCurrency("HKD", 3);
    fund_ex.SetCurrency("HKD", 3);
    fund.SetMarketId(103);
    fund_ex.SetMarketId(103);
    EXPECT_EQ(fund_ex.MsgType(), 3000033u);
    // The first four bytes hold the message type, the one part of the frame that may differ, so
    // the comparison starts behind them.
    EXPECT_EQ(Hex(Bytes(fund_ex).substr(4)), Hex(Bytes(fund).substr(4)));
    std::string text = fund_ex.ToString();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // sizeof counts the terminating null of the literal, hence the - 1. What is left of the fund
    // request's text after its class name must match the cash request's text exactly.
    EXPECT_EQ(text, "VobMsgExtQueryFundEx_v8" +
                        std::string(fund.ToString()).substr(sizeof("VobMsgExtQueryFund_v8") - 1));
}

}  // namespace single_answer_golden_test
}  // namespace zor::vob
