// Default frames of every transfer message, byte for byte from the field tables, with their
// type bytes, lengths, exact allocation and default print text.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace transfer_golden_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::Unhex;

// Hex of n zero bytes, of n spaces, and of an empty string field.
std::string Z(size_t n) { return std::string(2 * n, '0'); }
// Fixed-width text fields are padded with spaces, so their empty form is n bytes of 20 and not
// zeros.
std::string Sp(size_t n) { return HexSpaces(n); }
// An empty string is just its four-byte length word of zero, with no text after it.
const std::string kStr = "00000000";

// One row holds the literal expectations for one message class. Sizes, bytes and text are all
// written out, so a wrong field width disagrees with several columns at once.
struct Golden {
    const char* name;
    // A factory is stored instead of a message because the vector is filled from a braced list,
    // which copies its rows; a unique_ptr member could not be copied.
    std::function<std::unique_ptr<ExternalMessageBase>()> make;
    // Capacity is reached through the concrete class, so each row carries a function that casts
    // back to its own M. It may be given only a message that the same row's make produced.
    std::function<uint32_t(const ExternalMessageBase&)> capacity;
    const char* type_hex;
    // The same number as type_hex in decimal, 007a1220 being 8000032. One is compared with the
    // frame bytes, the other with MsgType().
    uint32_t msg_type;
    uint32_t body_length;
    // Whole frame: body_length plus 20, for the 16-byte header and the four closing bytes.
    uint32_t size;
    // Covers the body alone, since the test adds the header and the closing bytes itself.
    std::string body_hex;
    std::string text;
};

// Only M is named by the caller; the name and both functions follow from it, so they cannot refer
// to different classes. Neither lambda captures anything, so a row stays valid after this call
// returns.
template <class M>
Golden Row(const char* type_hex, uint32_t msg_type, uint32_t body_length, uint32_t size,
           std::string body_hex, std::string text) {
    return {M::kName,
            [] { return std::make_unique<M>(); },
            [](const ExternalMessageBase& m) { return static_cast<const M&>(m).Capacity(); },
            type_hex,
            msg_type,
            body_length,
            size,
            std::move(body_hex),
            std::move(text)};
}

// Fields are listed in wire order, one term per field except where a shared group or a run of
// equal fields is folded, so body_hex can be read against the printed names. The terms have to add
// up to the row's body_length.
std::vector<Golden> Table() {
    // Account and market pairs of the partition transfers: fund_account_id .. fund_in_market_id.
    const std::string pairs = Sp(16) + Sp(10) + Sp(12) + Z(2) + Sp(12) + Z(2);
    // The credit-amount answer's nine fields, shared by both answers.
    const std::string amount_resp =
        Z(8) + Z(4) + kStr + kStr + Sp(16) + Sp(16) + Sp(10) + Sp(16) + Z(8);
    // Starts at the colon because the two answers differ only in the class name, which each row
    // puts in front.
    const std::string amount_resp_text =
        ": <client_seq_id=0|unify_error_code=0|unify_error_info=|yeb_info=|cust_id=|"
        "fund_account_id=|branch_id=|user_info=|serial_no=0|> ";
    // The first row adds up as 28 bytes up to password, 54 for pairs, 32 for four eight-byte
    // numbers and 45 for the rest, giving 159 and a frame of 179. A lone "20" is a one-character
    // field, which prints its space, as in "order_way= |", while the wider padded fields print as
    // empty. Z(20 * 8) stands for the twenty amounts from init_amt to transfer_value.
    return {
        Row<VobExternalInsTETransCreditAmountReq_v8>(
            "007a1220", 8000032, 159, 179,
            Z(8) + Sp(16) + kStr + pairs + Z(8) + Z(8) + Z(8) + Z(8) + kStr + Sp(16) + kStr +
                Sp(16) + Z(1) + kStr,
            "VobExternalInsTETransCreditAmountReq_v8: <client_time=0|cust_id=|password=|"
            "fund_account_id=|branch_id=|fund_out_account_id=|fund_out_market_id=0|"
            "fund_in_account_id=|fund_in_market_id=0|total_value=0|fund_value=0|"
            "stocks_value=0|client_seq_id=0|client_feature_code=|user_info=|yeb_info=|"
            "operation_staff=|opchannel=0|extra_data=|> "),
        Row<VobExternalInsTETransCreditAmountResp_v8>(
            "007a1221", 8000033, 86, 106, amount_resp,
            "VobExternalInsTETransCreditAmountResp_v8" + amount_resp_text),
        Row<VobExternalInsTETransCrdbuyAmountReq_v8>(
            "007a1222", 8000034, 143, 163,
            Z(8) + Sp(16) + kStr + pairs + Z(8) + Z(8) + kStr + Sp(16) + kStr + Sp(16) + Z(1) +
                kStr,
            "VobExternalInsTETransCrdbuyAmountReq_v8: <client_time=0|cust_id=|password=|"
            "fund_account_id=|branch_id=|fund_out_account_id=|fund_out_market_id=0|"
            "fund_in_account_id=|fund_in_market_id=0|value=0|client_seq_id=0|"
            "client_feature_code=|user_info=|yeb_info=|operation_staff=|opchannel=0|"
            "extra_data=|> "),
        Row<VobExternalInsTETransCrdbuyAmountResp_v8>(
            "007a1223", 8000035, 86, 106, amount_resp,
            "VobExternalInsTETransCrdbuyAmountResp_v8" + amount_resp_text),
        Row<VobExternalInsTETransFundReq_v8>(
            "007b98a1", 8100001, 200, 220,
            Z(8) + Sp(16) + kStr + pairs + Z(8) + Sp(4) + Z(8) + kStr + Sp(16) + kStr + "20" +
                Sp(16) + Z(1) + Sp(20) + Sp(32) + kStr,
            "VobExternalInsTETransFundReq_v8: <client_time=0|cust_id=|password=|"
            "fund_account_id=|branch_id=|fund_out_account_id=|fund_out_market_id=0|"
            "fund_in_account_id=|fund_in_market_id=0|value=0|currency=|client_seq_id=0|"
            "client_feature_code=|user_info=|yeb_info=|fund_property= |operation_staff=|"
            "opchannel=0|share_unit=|trader_id=|comments=|> "),
        Row<VobExternalInsTETransFundResp_v8>(
            "007b98a2", 8100002, 136, 156,
            Sp(16) + Sp(16) + Sp(10) + Z(2) + Z(8) + Sp(16) + kStr + kStr + Z(8) + Sp(20) + Sp(32),
            "VobExternalInsTETransFundResp_v8: <cust_id=|fund_account_id=|branch_id=|"
            "external_ins_error_code=0|client_seq_id=0|user_info=|yeb_info=|reject_desc=|"
            "serial_no=0|share_unit=|trader_id=|> "),
        Row<VobMsgCashBankSecuritiesFundTransfer_v8>(
            "007a122c", 8000044, 179, 199,
            Z(8) + Sp(16) + Sp(16) + Sp(10) + Sp(12) + Z(2) + Sp(4) + Z(1) + Z(8) + kStr + kStr +
                Z(8) + kStr + Sp(16) + kStr + kStr + "20" + Sp(16) + Z(1) + kStr + kStr + Sp(32),
            "VobMsgCashBankSecuritiesFundTransfer_v8: <time=0|cust_id=|fund_account_id=|"
            "branch_id=|account_id=|market_id=0|currency=|transfer_way=0|transfer_value=0|"
            "remark=|password=|client_seq_id=0|client_feature_code=|user_info=|extra_data=|"
            "yeb_info=|order_way= |operation_staff=|opchannel=0|fund_password=|"
            "bank_password=|order_way_ext=|> "),
        Row<VobMsgCashBankSecuritiesFundTransferResult_v8>(
            "007a122d", 8000045, 77, 97,
            Z(1) + Z(4) + Z(8) + Z(8) + Z(2) + Z(1) + Z(8) + Z(8) + kStr + Sp(16) + kStr + kStr +
                Z(8) + Z(1),
            "VobMsgCashBankSecuritiesFundTransferResult_v8: <partition=0|index=0|"
            "transact_time=0|client_seq_id=0|reject_reason_code=0|transfer_way=0|"
            "transfer_serial_no=0|bank_transfer_serial_no=0|yeb_info=|user_info=|"
            "reject_desc=|extra_data=|serial_no=0|business_status=0|> "),
        Row<VobMsgExtFundTransfer_v8>(
            "007a1209", 8000009, 200, 220,
            Z(8) + Sp(16) + Sp(16) + Sp(10) + Sp(12) + Sp(4) + Z(1) + Z(8) + kStr + kStr + "20" +
                Z(8) + kStr + Sp(16) + kStr + Z(2) + "20" + Sp(32) + Sp(16) + Z(1) + Sp(32),
            "VobMsgExtFundTransfer_v8: <time=0|cust_id=|fund_account_id=|branch_id=|"
            "account_id=|currency=|transfer_way=0|transfer_value=0|remark=|password=|"
            "order_way= |client_seq_id=0|client_feature_code=|user_info=|yeb_info=|"
            "market_id=0|fund_property= |order_way_ext=|operation_staff=|opchannel=0|"
            "trader_id=|> "),
        Row<VobMsgExtFundTransferResult_v8>(
            "007a120a", 8000010, 273, 293,
            Z(1) + Z(4) + Z(2) + kStr + Z(8) + Z(8) + Sp(16) + Sp(16) + Sp(10) + Sp(12) + Sp(4) +
                Z(20 * 8) + Sp(16) + kStr + Z(8),
            "VobMsgExtFundTransferResult_v8: <partition=0|index=0|reject_reason_code=0|"
            "reject_desc=|transact_time=0|client_seq_id=0|cust_id=|fund_account_id=|"
            "branch_id=|account_id=|currency=|init_amt=0|order_frozen=0|buy_trade=0|"
            "sell_trade=0|unusual_frozen=0|unusual_frozen_cancel=0|fee_frozen=0|fee_trade=0|"
            "today_in=0|today_out=0|temp_add=0|temp_sub=0|temp_frozen=0|temp_frozen_cancel=0|"
            "pre_balance=0|pre_available_t0=0|pre_on_the_way_t1=0|pre_on_the_way_t2=0|"
            "pre_on_the_way_t3=0|transfer_value=0|user_info=|yeb_info=|serial_no=0|> "),
        Row<VobMsgExtRepay_v8>(
            "007a126a", 8000106, 151, 171,
            Z(8) + Sp(16) + Sp(16) + Sp(10) + Z(2) + Sp(12) + Sp(4) + Z(1) + Z(8) + "20" + kStr +
                Z(8) + kStr + Sp(16) + kStr + kStr + Sp(32) + Z(1),
            "VobMsgExtRepay_v8: <time=0|cust_id=|fund_account_id=|branch_id=|market_id=0|"
            "account_id=|currency=|repay_way=0|repay_value=0|order_way= |password=|"
            "client_seq_id=0|client_feature_code=|user_info=|yeb_info=|json_msg=|"
            "order_way_ext=|force_close_flag=0|> "),
        Row<VobMsgExtRepayResult_v8>(
            "007a126b", 8000107, 46, 66, Z(8) + Z(8) + Z(2) + Sp(16) + kStr + Z(8),
            "VobMsgExtRepayResult_v8: <transact_time=0|client_seq_id=0|reject_reason_code=0|"
            "user_info=|yeb_info=|repay_amt=0|> "),
        Row<VobMsgExternalShareTransfer_v8>(
            "007a1214", 8000020, 196, 216,
            Z(8) + Sp(16) + Sp(16) + Sp(10) + Sp(12) + Z(1) + Z(8) + Sp(8) + Z(2) + kStr + "20" +
                Z(8) + kStr + Sp(16) + kStr + kStr + kStr + Sp(32) + Sp(6) + Sp(32),
            "VobMsgExternalShareTransfer_v8: <transact_time=0|cust_id=|fund_account_id=|"
            "branch_id=|account_id=|transfer_type=0|value=0|security_id=|market_id=0|"
            "password=|order_way= |client_seq_id=0|client_feature_code=|user_info=|yeb_info=|"
            "extra_data=|description=|order_way_ext=|pbu_id=|trader_id=|> "),
        Row<VobMsgExternalShareTransferResult_v8>(
            "007a1215", 8000021, 132, 152,
            Z(1) + Z(4) + Z(2) + kStr + Z(8) + Z(8) + Sp(16) + Sp(16) + Sp(10) + Sp(12) + Z(1) +
                Z(8) + Sp(8) + Z(2) + Sp(16) + kStr + kStr + Z(8),
            "VobMsgExternalShareTransferResult_v8: <partition=0|index=0|reject_reason_code=0|"
            "reject_desc=|transact_time=0|client_seq_id=0|cust_id=|fund_account_id=|"
            "branch_id=|account_id=|transfer_type=0|value=0|security_id=|market_id=0|"
            "user_info=|yeb_info=|extra_data=|serial_no=0|> "),
    };
}

std::string HexWord(uint32_t v) {
    // Eight hex digits and the terminator.
    char buf[9];
    // Zero padding keeps the word at four bytes whatever the value: 159 becomes 0000009f. The
    // digits come out most significant first, matching the frame's byte order.
    std::snprintf(buf, sizeof(buf), "%08x", v);
    return buf;
}

// Each row is checked twice, first as a freshly built message and then as the same bytes wrapped
// again, so building and reading must agree on the layout.
TEST(TransferGoldenTest, DefaultFramesMatchTheFieldTables) {
    const std::vector<Golden> table = Table();
    // Ties the table to the shared list of transfer classes: a class added there without a row
    // here fails on this count. The rows present are still checked, as the expectation does not
    // stop the test.
    EXPECT_EQ(table.size(), zor_test::CountOf(zor_test::TransferWireMessages{}));
    for (const Golden& g : table) {
        // Names the message class in each failure, since all rows run through the same lines.
        SCOPED_TRACE(g.name);
        std::unique_ptr<ExternalMessageBase> m = g.make();
        // Header: type, version 8, two zero words, body_length; four zero bytes after the body.
        const std::string image = Unhex(std::string(g.type_hex) + "0008 0000 00000000" +
                                        HexWord(g.body_length) + g.body_hex + "00000000");
        // Compares two columns of the table before the message is involved: if this fails,
        // body_hex and size disagree with each other, and the byte comparison below will fail as
        // well.
        EXPECT_EQ(image.size(), g.size);
        EXPECT_EQ(Hex(Bytes(*m)), Hex(image));
        EXPECT_EQ(m->Size(), g.size);
        // A default message allocates exactly its frame, with no spare room; a block only gains
        // slack once a string grows.
        EXPECT_EQ(g.capacity(*m), g.size);
        EXPECT_EQ(m->MsgType(), g.msg_type);
        // A constant here, unlike the type, because every row's header is built with version 0008.
        EXPECT_EQ(m->MsgVersion(), 8);
        // ToString() gives a C string, so it is put into a std::string to compare characters and
        // to print both texts on a mismatch.
        EXPECT_EQ(std::string(m->ToString()), g.text);

        // A received copy of the default frame reads and prints the same.
        auto wrapped = zor_test::WrapByType(zor_test::TransferWireMessages{}, g.msg_type,
                                            image.data(), static_cast<uint32_t>(image.size()));
        // The check has to be fatal because the next line dereferences the result. A type number
        // that finds no class ends the whole test here, leaving later rows unchecked.
        ASSERT_TRUE(wrapped);
        // Reading goes by the received bytes this time, yet padded and empty fields have to print
        // just as they do in the built message. The image is declared before wrapped and so is
        // destroyed after it.
        EXPECT_EQ(std::string(wrapped->ToString()), g.text);
    }
}

}  // namespace transfer_golden_test
}  // namespace zor::vob
