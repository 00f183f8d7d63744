// The default frame and print form of every margin query request and result, written from the
// field tables: one table, one row per class.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace margin_default_frames_test {

using namespace zor_test;

// What a default-built message leaves behind for the checks. Both strings own their contents, as
// the message is gone by the time they are compared.
struct Built {
    std::string bytes;
    std::string text;
    uint32_t capacity;
};

// Builds an M without calling any setter and records its frame, print text and capacity. The text
// is copied into a string before m is destroyed, so the pointer from ToString is not kept.
template <class M>
Built Build() {
    M m;
    return {Bytes(m), m.ToString(), m.Capacity()};
}

// Printed start of the request rows. It lists client_feature_code and password, which the result
// heads lack, while those have query_result_code instead.
constexpr const char kRequestHeadText[] =
    "cust_id=|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|user_info=|"
    "password=|yeb_info=|";
constexpr const char kResultHeadText[] =
    "cust_id=|fund_account_id=|account_id=|client_seq_id=0|query_result_code=0|user_info=|"
    "yeb_info=|";
// The plain result head plus last_index and total_num. The record count that follows them in the
// body is not printed, so nothing stands for it here.
constexpr const char kPageHeadText[] =
    "cust_id=|fund_account_id=|account_id=|client_seq_id=0|query_result_code=0|user_info=|"
    "yeb_info=|last_index=0|total_num=0|";

TEST(MarginDefaultFramesTest, EveryClassFromItsTable) {
    // One row per class. The bytes and the text are given separately, so a field missing from only
    // one of the two forms still fails.
    struct Case {
        Built built;
        // Must be the class name exactly as ToString prints it. One result starts with VobExtMsg
        // where the others have VobMsgExt, so copying a neighbour's prefix can break a row.
        const char* name;
        // A result's type is its request's plus 100000, as in 3000101 and 3100101.
        uint32_t msg_type;
        // Text fields default to spaces and numbers to zeros, so neighbours of one kind merge into
        // a single run. In the contract query, Spaces(51) is branch_id 10, close_out_flag 1 and
        // cash_margin_set 40, and Zeros(17) is two 8-byte numbers and the one-byte return_seq.
        std::string body;
        std::string fields;  // print text after the head
        const char* head;
    };
    // The three heads hold their strings as empty, so only length words stand for them and the
    // fields behind start at their lowest offsets.
    const std::string req = DefaultRequestHead();
    const std::string res = DefaultResultHead();
    const std::string page = DefaultPageHead();
    // Long zero runs can be checked against the printed names. The fund liability result has 19
    // eight-byte amounts and the one-byte te_partition_no, 19 * 8 + 1 = 153. Equal print text does
    // not mean equal bytes: the share liability and securities lending requests list the same
    // fields, yet have 6 and 2 zero bytes between branch_id and security_id.
    const std::vector<Case> cases = {
        {Build<VobMsgExtQueryContractSpecifications_v8>(),
         "VobMsgExtQueryContractSpecifications_v8", 3000101,
         req + Spaces(51) + Zeros(8) + Spaces(32) + Zeros(17) + Spaces(32) + Zeros(2),
         "branch_id=|close_out_flag= |cash_margin_set=|opening_date=0|opening_serial_num=|"
         "query_index=0|return_num=0|return_seq=0|contract_serial_num=|security_id=|"
         "market_id=0|",
         kRequestHeadText},
        {Build<VobMsgExtQueryResultContractSpecifications_v8>(),
         "VobMsgExtQueryResultContractSpecifications_v8", 3100101, page, "", kPageHeadText},
        {Build<VobMsgExtQueryCreditAmount_v8>(), "VobMsgExtQueryCreditAmount_v8", 3000102,
         req + Spaces(10) + Zeros(2), "branch_id=|market_id=0|", kRequestHeadText},
        {Build<VobMsgExtQueryResultCreditAmount_v8>(), "VobMsgExtQueryResultCreditAmount_v8",
         3100102, page, "", kPageHeadText},
        {Build<VobMsgExtQueryMarginUseable_v8>(), "VobMsgExtQueryMarginUseable_v8", 3000103,
         req + Spaces(11) + Zeros(2) + Spaces(8),
         "branch_id=|query_contents= |market_id=0|security_id=|", kRequestHeadText},
        {Build<VobMsgExtQueryResultMarginUseable_v8>(), "VobMsgExtQueryResultMarginUseable_v8",
         3100103, res + Spaces(10) + Zeros(16),
         "branch_id=|margin_useable_balance=0|margin_trans=0|", kResultHeadText},
        {Build<VobMsgExtQueryFundLiability_v8>(), "VobMsgExtQueryFundLiability_v8", 3000107,
         req + Spaces(14) + Zeros(2), "branch_id=|currency=|market_id=0|", kRequestHeadText},
        {Build<VobMsgExtQueryResultFundLiability_v8>(), "VobMsgExtQueryResultFundLiability_v8",
         3100107, res + Spaces(14) + Zeros(153),
         "branch_id=|currency=|real_time_balance=0|init_balance=0|settle_unpay_interest=0|"
         "settle_unpay_penalty=0|unpay_interest=0|unpay_penalty=0|today_open=0|today_repay=0|"
         "crd_buy_required=0|crd_sell_required=0|crd_buy_un_trade=0|crd_sell_un_trade=0|"
         "temp_add=0|temp_sub=0|te_partition_no=0|private_amount_occupied=0|"
         "public_amount_occupied=0|private_amount_frozen=0|public_amount_frozen=0|"
         "today_designate_repay_amt=0|",
         kResultHeadText},
        {Build<VobMsgExtQueryShareLiability_v8>(), "VobMsgExtQueryShareLiability_v8", 3000108,
         req + Spaces(10) + Zeros(6) + Spaces(8) + Zeros(16),
         "branch_id=|market_id=0|security_id=|query_index=0|return_num=0|", kRequestHeadText},
        {Build<VobMsgExtQueryResultShareLiability_v8>(), "VobMsgExtQueryResultShareLiability_v8",
         3100108, page + Zeros(1), "te_partition_no=0|", kPageHeadText},
        {Build<VobMsgExtQueryMarginTradingPrivateAmountInfo_v8>(),
         "VobMsgExtQueryMarginTradingPrivateAmountInfo_v8", 3000128, req + Spaces(14) + Zeros(2),
         "branch_id=|currency=|market_id=0|", kRequestHeadText},
        {Build<VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8>(),
         "VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8", 3100128,
         res + Spaces(10) + Zeros(89),
         "branch_id=|private_amount=0|private_amount_occupied=0|public_amount_occupied=0|"
         "first_use_private_amount=0|private_available=0|public_available=0|public_amount=0|"
         "credit_buy_avaiable=0|private_repay_controled_amt=0|public_repay_controled_amt=0|"
         "private_repay_interest_amt=0|public_repay_interest_amt=0|",
         kResultHeadText},
        {Build<VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8>(),
         "VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8", 3000129,
         req + Spaces(10) + Zeros(2) + Spaces(8) + Zeros(16),
         "branch_id=|market_id=0|security_id=|query_index=0|return_num=0|", kRequestHeadText},
        {Build<VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>(),
         "VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8", 3100129, page, "",
         kPageHeadText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = Frame(c.msg_type, c.body);
        // Frame adds what surrounds the body, so a wrong type or body length shows here as well as
        // a wrong default.
        EXPECT_EQ(Hex(c.built.bytes), Hex(frame));
        // A message without strings or records has no spare room: its capacity is exactly its
        // frame.
        EXPECT_EQ(c.built.capacity, frame.size());
        // Page results print no record text, because a new message has no records. One-character
        // flags print their default space, as in "close_out_flag= |", while empty strings print
        // nothing.
        EXPECT_EQ(c.built.text, std::string(c.name) + ": <" + c.head + c.fields + "> ");
    }
}

}  // namespace margin_default_frames_test
}  // namespace zor::vob
