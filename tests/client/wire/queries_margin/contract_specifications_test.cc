// Contract specifications query: the request's fields behind its strings, the 249-byte contract
// record from its table (mixed scales, an unsigned ratio, a character flag that reads ' ' when
// absent), records cut short, and the one-record view.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace contract_specifications_test {

using namespace zor_test;

using Request = VobMsgExtQueryContractSpecifications_v8;
using Result = VobMsgExtQueryResultContractSpecifications_v8;
using Contract = VobContractSpecificationsArray_v8;

// A 5-byte client_feature_code: the body is 227 and return_num sits at 184.
TEST(ContractSpecificationsTest, RequestFieldsBehindTheStrings) {
    Request m;
    // The flag is the character '0', not the number zero, so the body below holds the text "0" at
    // this place.
    m.SetCloseOutFlag('0');
    m.SetBranchId("B1", 2);
    m.SetCashMarginSet("0,1", 3);
    m.SetOpeningDate(20240102);
    m.SetOpeningSerialNum("OS1", 3);
    m.SetQueryIndex(3);
    m.SetReturnNum(50);
    m.SetReturnSeq(1);
    m.SetContractSerialNum("CS1", 3);
    m.SetSecurityId("600000", 6);
    m.SetMarketId(101);
    // Set last on purpose of order: the fields behind it are already filled and must move by five
    // bytes, return_num from 179 to 184.
    m.SetClientFeatureCode("FEAT5", 5);
    // The pieces follow the wire order, not the order of the setters. The head is 44 + 8 + 4 + 5 +
    // 16 + 8 = 85 bytes, where the last eight zeros are the length words of the empty password and
    // yeb_info.
    const std::string body = Spaces(44) + Zeros(8) + BE<uint32_t>(5) + "FEAT5" + Spaces(16) +
                             Zeros(8) + Padded("B1", 10) + "0" + Padded("0,1", 40) +
                             BE<int64_t>(20240102) + Padded("OS1", 32) + BE<int64_t>(3) +
                             BE<int64_t>(50) + Unhex("01") + Padded("CS1", 24) +
                             Padded("600000", 8) + BE<uint16_t>(101);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3000101, body)));
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 184), 50);
    EXPECT_EQ(m.GetReturnNum(), 50);
    EXPECT_EQ(m.GetQueryIndex(), 3);
    EXPECT_EQ(m.GetCloseOutFlag(), '0');
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryContractSpecifications_v8: <cust_id=|fund_account_id=|"
                 "account_id=|client_seq_id=0|client_feature_code=FEAT5|user_info=|password=|"
                 "yeb_info=|branch_id=B1|close_out_flag=0|cash_margin_set=0,1|"
                 "opening_date=20240102|opening_serial_num=OS1|query_index=3|return_num=50|"
                 "return_seq=1|contract_serial_num=CS1|security_id=600000|market_id=101|> ");
    // A recorded request cut before close_out_flag reads a space there.
    Request cut(m.Data(), 16 + 95);
    // branch_id fills 85 to 94, so it is the last field inside the 95 body bytes given. The copied
    // header still says 227, so reads have to be bounded by the size passed in, not by that word.
    EXPECT_EQ(cut.GetBranchId(), "B1");
    EXPECT_EQ(cut.GetCloseOutFlag(), ' ');
}

// Fills contract i with values that mostly differ from field to field, so a setter writing to a
// neighbour's place shows up. It must agree with ContractBytes and ContractText: change a value in
// one and the other two need it as well.
void FillContract(Result& m, uint32_t i) {
    const std::string k = std::to_string(i);
    Contract::SetBranchId(m, i, "B1", 2);
    Contract::SetOpeningDate(m, i, 20240102);
    // The fixed length 3 covers "OS" and one digit, so i must stay below 10. The temporary string
    // lives until the call returns, which keeps the pointer valid for its duration.
    Contract::SetOpeningSerialNum(m, i, ("OS" + k).data(), 3);
    Contract::SetMarketId(m, i, 101);
    Contract::SetSecurityId(m, i, "600000", 6);
    Contract::SetCreditIdentification(m, i, 1);
    Contract::SetOpeningAmt(m, i, -1000000);
    Contract::SetTradingAmt(m, i, 2);
    Contract::SetOpeningQty(m, i, 3);
    Contract::SetOpeningPrice(m, i, 4);
    Contract::SetRepaymentAmt(m, i, 5);
    Contract::SetRepaymentQty(m, i, 6);
    Contract::SetExpirationDate(m, i, 20240701);
    Contract::SetInterestRateProduct(m, i, 7);
    Contract::SetRollOverNumber(m, i, 8);
    // Only the top bit is set, which tells an unsigned field from a signed one: it must print as
    // 9223372036854775808 and not as a negative number.
    Contract::SetDepositRation(m, i, 0x8000000000000000u);
    Contract::SetAssociateSerialNum(m, i, "AS", 2);
    Contract::SetAssociateDate(m, i, 20240103);
    Contract::SetUnsettledInterest(m, i, 9);
    Contract::SetUnsettledDefaultInterest(m, i, 10);
    Contract::SetFirstUsePrivateAmount(m, i, 2);
    Contract::SetContractSerialNum(m, i, ("CS" + k).data(), 3);
    Contract::SetTodayRepay(m, i, 11);
    Contract::SetCrdRequired(m, i, 12);
    Contract::SetCloseOutFlag(m, i, '1');
    Contract::SetPositionId(m, i, "P1", 2);
    Contract::SetPositionType(m, i, 3);
}

// Wire form of the contract FillContract(m, i) writes. The leading 249 counts its own four bytes,
// so the next contract starts exactly 249 bytes after this word.
std::string ContractBytes(uint32_t i) {
    const std::string k = std::to_string(i);
    return BE<uint32_t>(249) + Padded("B1", 10) + BE<int64_t>(20240102) + Padded("OS" + k, 32) +
           BE<uint16_t>(101) + Padded("600000", 8) + Unhex("01") + BE<int64_t>(-1000000) +
           BE<int64_t>(2) + BE<int64_t>(3) + BE<int64_t>(4) + BE<int64_t>(5) + BE<int64_t>(6) +
           BE<int64_t>(20240701) + Unhex("07") + BE<uint32_t>(8) +
           BE<uint64_t>(0x8000000000000000u) + Padded("AS", 32) + BE<int64_t>(20240103) +
           BE<int64_t>(9) + BE<int64_t>(10) + Unhex("02") + Padded("CS" + k, 24) + BE<int64_t>(11) +
           BE<int64_t>(12) + "1" + Padded("P1", 16) + Unhex("03");
}

// Print form of the same contract. Padded fields appear without their trailing spaces, and the
// leading length word is not printed.
std::string ContractText(uint32_t i) {
    const std::string k = std::to_string(i);
    return "VobContractSpecificationsArray_v8: <branch_id=B1|opening_date=20240102|"
           "opening_serial_num=OS" +
           k +
           "|market_id=101|security_id=600000|credit_identification=1|opening_amt=-1000000|"
           "trading_amt=2|opening_qty=3|opening_price=4|repayment_amt=5|repayment_qty=6|"
           "expiration_date=20240701|interest_rate_product=7|roll_over_number=8|"
           "deposit_ration=9223372036854775808|associate_serial_num=AS|associate_date=20240103|"
           "unsettled_interest=9|unsettled_default_interest=10|first_use_private_amount=2|"
           "contract_serial_num=CS" +
           k + "|today_repay=11|crd_required=12|close_out_flag=1|position_id=P1|position_type=3|> ";
}

// Appended contracts start at their defaults (a space in close_out_flag), the next one 249
// bytes further; filled, a contract is its table byte for byte. Index 2 of two is the count.
TEST(ContractSpecificationsTest, ContractRecords) {
    Result m;
    m.AddContractSpecificationsArray();
    // 94 body bytes come before the first contract, and 94 + 249 = 343.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 343u);
    EXPECT_EQ(Contract::GetCloseOutFlag(m, 0), ' ');
    // The field holds ten spaces, which a string getter trims to nothing, while the one-character
    // flag above is returned as the space itself.
    EXPECT_EQ(Contract::GetBranchId(m, 0), "");
    m.AddContractSpecificationsArray();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 94 + 249), 249u);
    FillContract(m, 0);
    FillContract(m, 1);
    EXPECT_TRUE(IsExact(m));
    // 498 is two contracts of 249 with nothing between them. Filling contract 0 after contract 1
    // was appended must therefore leave its neighbour's bytes alone.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 94, 498)),
              Hex(ContractBytes(0) + ContractBytes(1)));
    EXPECT_EQ(Contract::GetDepositRation(m, 1), 0x8000000000000000u);
    EXPECT_EQ(Contract::GetCloseOutFlag(m, 1), '1');
    const char* whole = m.ToString();
    EXPECT_EQ(std::string(whole),
              "VobMsgExtQueryResultContractSpecifications_v8: <cust_id=|"
              "fund_account_id=|account_id=|client_seq_id=0|"
              "query_result_code=0|user_info=|yeb_info=|last_index=0|"
              "total_num=0|" +
                  ContractText(0) + ContractText(1) + "> ");
    // A copy of the text, because whole points at memory the message handed out. Comparing the two
    // at the end shows that printing a missing contract did not overwrite it.
    const std::string text = whole;

    // Index 2 is one past the last contract. Getters there give defaults, and setters must change
    // no byte of the frame, neither growing the array nor touching what follows the last contract.
    const std::string before = Bytes(m);
    EXPECT_EQ(Contract::GetCloseOutFlag(m, 2), ' ');
    EXPECT_EQ(Contract::GetOpeningAmt(m, 2), 0);
    EXPECT_EQ(Contract::GetPositionId(m, 2), "");
    Contract::SetCloseOutFlag(m, 2, '2');
    Contract::SetOpeningAmt(m, 2, 1);
    Contract::SetPositionId(m, 2, "P", 1);
    EXPECT_EQ(Bytes(m), before);
    EXPECT_STREQ(Contract::ToString(m, 2), "");
    EXPECT_EQ(std::string(whole), text);
}

// A received page of two contracts: one-record views of 363 bytes (body 343); a second contract
// whose length word says 100 holds the fields up to opening_price, and the third follows 100
// bytes after it.
TEST(ContractSpecificationsTest, ReceivedContracts) {
    {
        const std::string bytes =
            Frame(3100101, PageBody(1, 2, {ContractBytes(0), ContractBytes(1)}));
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetContractSpecificationsArrayPresentCount(), 2u);
        EXPECT_EQ(m.BeginRecords(), 2u);
        // The loop runs on the count from BeginRecords, since NextRecord also returns true when it
        // steps off the last contract. Only the call after that returns false, and an empty
        // CurrentRecordMessage is what marks the end.
        for (uint32_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            std::string_view one = m.CurrentRecordMessage();
            // A view is a complete frame of its own: 16 + 343 + 4 = 363 bytes, with the page's
            // leading values 1 and 2 kept although it carries a single contract.
            EXPECT_EQ(Hex(one), Hex(Frame(3100101, PageBody(1, 2, {ContractBytes(k)}))));
            Result wrapped(one.data(), static_cast<uint32_t>(one.size()));
            EXPECT_EQ(std::string(Contract::ToString(wrapped, 0)), ContractText(k));
            EXPECT_TRUE(m.NextRecord());
        }
        EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
        EXPECT_FALSE(m.NextRecord());
    }
    const std::string bytes = Frame(
        3100101,
        PageBody(2, 3, {ContractBytes(0), CutRecord(ContractBytes(1), 100), ContractBytes(2)}));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetContractSpecificationsArrayPresentCount(), 3u);
    // In a contract, opening_qty takes bytes 81 to 88 and opening_price 89 to 96, so both lie
    // whole within the first 100.
    EXPECT_EQ(Contract::GetOpeningQty(m, 1), 3);
    EXPECT_EQ(Contract::GetOpeningPrice(m, 1), 4);
    // repayment_amt would take bytes 97 to 104, and only three of them are there. A field cut in
    // the middle reads as its default, not as a partial number.
    EXPECT_EQ(Contract::GetRepaymentAmt(m, 1), 0);
    EXPECT_EQ(Contract::GetDepositRation(m, 1), 0u);
    EXPECT_EQ(Contract::GetContractSerialNum(m, 1), "");
    EXPECT_EQ(Contract::GetCloseOutFlag(m, 1), ' ');
    EXPECT_EQ(Contract::GetPositionType(m, 1), 0);
    // The third contract is found by adding up the length words before it, 249 + 100, and not by
    // multiplying the index by 249.
    EXPECT_EQ(std::string(Contract::ToString(m, 2)), ContractText(2));
}

}  // namespace contract_specifications_test
}  // namespace zor::vob
