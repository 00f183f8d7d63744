// Trade query: both request forms against their field tables (same criteria, different tails),
// paging on a kept copy, and the two results over one record layout: goldens, records cut
// short, strings that move the records, and the one-record view the responses store.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/query_paging.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace trade_query_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::GetterText;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

using Plain = VobMsgExtQueryTradeOrderEx_v8;
using Enhanced = VobMsgExtQueryTradeOrderEnhanceEx_v8;

// Expected frames are spelled with two fillers: an unset text field is spaces, an unset number or
// string length is zero bytes.
std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
// The text must not be longer than width: the subtraction is unsigned, so a negative difference
// would wrap to a huge count.
std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}
template <class T>
std::string BE(T v) {
    // The width comes from T alone, so callers name the field's type explicitly: BE<uint16_t>(101)
    // gives the two bytes 00 65, while a plain int argument would deduce four.
    std::string out(sizeof(T), '\0');
    StoreBE<T>(out.data(), v);
    return out;
}

// The 80 bytes both request forms share when nothing is set: 44 for the three ids, 8 for
// client_seq_id with 4 for the empty client_feature_code, 16 for user_info, and 4 each for the
// empty password and yeb_info.
const std::string kDefaultRequestHead = Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8);

TEST(TradeQueryRequestTest, DefaultFrames) {
    Plain plain;
    // The tail is 108 bytes, giving body 80 + 108 = 188 = 0xbc. Zeros(10) is cl_ord_no and
    // market_id, Zeros(19) runs from business_type to business_abstract_type, and Spaces(42) is
    // cl_ord_id and exec_id.
    EXPECT_EQ(Hex(Bytes(plain)),
              Hex(Unhex("002dc6e3 0008 0000 00000000 000000bc") + kDefaultRequestHead + Zeros(10) +
                  Spaces(8) + Zeros(19) + Spaces(42) + Zeros(9) + Spaces(20) + Zeros(4)));
    EXPECT_EQ(plain.Size(), 208u);
    EXPECT_STREQ(plain.ToString(),
                 "VobMsgExtQueryTradeOrderEx_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
                 "cl_ord_no=0|market_id=0|security_id=|business_type=0|query_index=0|"
                 "return_num=0|return_seq=0|business_abstract_type=0|cl_ord_id=|exec_id=|"
                 "batch_cl_ord_no=0|trade_order_query_condition=0|share_unit=|> ");

    Enhanced enhanced;
    // Here cl_ord_no follows business_abstract_type, so the first zero run shrinks to 2 and the
    // second grows to 19 + 8 = 27. The ten-byte branch_id widens the ids to 52 and the body to 198
    // = 0xc6.
    EXPECT_EQ(Hex(Bytes(enhanced)),
              Hex(Unhex("002dc6f4 0008 0000 00000000 000000c6") + kDefaultRequestHead + Zeros(2) +
                  Spaces(8) + Zeros(27) + Spaces(52) + Zeros(9) + Spaces(20) + Zeros(4)));
    EXPECT_EQ(enhanced.Size(), 218u);
    EXPECT_STREQ(enhanced.ToString(),
                 "VobMsgExtQueryTradeOrderEnhanceEx_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
                 "market_id=0|security_id=|business_type=0|query_index=0|return_num=0|"
                 "return_seq=0|business_abstract_type=0|cl_ord_no=0|cl_ord_id=|exec_id=|"
                 "branch_id=|batch_cl_ord_no=0|trade_order_query_condition=0|share_unit=|> ");
}

// The public class writes the same criteria into both forms through the same names.
template <class M>
void FillCriteria(M& m) {
    // The three variable-length strings are left unset on purpose of the offsets used by the
    // callers: with them empty the head stays 80 bytes. The paging test computes its query_index
    // positions from that.
    m.SetCustId("C001", 4);
    m.SetFundAccountId("F001", 4);
    m.SetAccountId("A001", 4);
    m.SetClientSeqId(77);
    m.SetClOrdNo(-5);
    m.SetMarketId(101);
    m.SetSecurityId("600000", 6);
    m.SetBusinessType(12);
    m.SetQueryIndex(40);
    m.SetReturnNum(100);
    m.SetReturnSeq(1);
    m.SetBusinessAbstractType(1);
    m.SetClOrdId("ABCDEFGHIJKL", 12);  // cut to ten
    m.SetExecId("E1", 2);
    // The top bit is set, so reading or printing this value as signed would turn it negative and
    // fail the comparison.
    m.SetBatchClOrdNo(0x8000000000000001u);
    m.SetTradeOrderQueryCondition(3);
    m.SetShareUnit("SU", 2);
}

// A 5-byte client_feature_code written last moves every criterion by 5 (bodies 193 and 203);
// the heads agree byte for byte and each tail keeps its own order.
TEST(TradeQueryRequestTest, SameCriteriaInEachFormsOwnOrder) {
    Plain plain;
    Enhanced enhanced;
    FillCriteria(plain);
    FillCriteria(enhanced);
    enhanced.SetBranchId("B1", 2);
    // Written after the criteria, so the setter has to shift fields that already hold values
    // instead of laying out an empty message.
    plain.SetClientFeatureCode("FEAT5", 5);
    enhanced.SetClientFeatureCode("FEAT5", 5);

    const std::string head = Padded("C001", 16) + Padded("F001", 16) + Padded("A001", 12) +
                             BE<int64_t>(77) + Unhex("00000005") + "FEAT5" + Spaces(16) + Zeros(8);
    // These 29 bytes, from market_id to business_abstract_type, are the same run in both forms.
    // The plain form puts cl_ord_no in front of them and the enhanced form puts it behind.
    const std::string market_to_abstract = BE<uint16_t>(101) + Padded("600000", 8) + Unhex("0c") +
                                           BE<int64_t>(40) + BE<int64_t>(100) + Unhex("01 01");
    const std::string ids = "ABCDEFGHIJ" + Padded("E1", 32);
    const std::string tail_end = BE<uint64_t>(0x8000000000000001u) + Unhex("03") + Padded("SU", 20);
    EXPECT_EQ(Hex(Bytes(plain)),
              Hex(Unhex("002dc6e3 0008 0000 00000000 000000c1") + head + BE<int64_t>(-5) +
                  market_to_abstract + ids + tail_end + Zeros(4)));
    EXPECT_EQ(Hex(Bytes(enhanced)),
              Hex(Unhex("002dc6f4 0008 0000 00000000 000000cb") + head + market_to_abstract +
                  BE<int64_t>(-5) + ids + Padded("B1", 10) + tail_end + Zeros(4)));
    EXPECT_TRUE(IsExact(plain));
    EXPECT_TRUE(IsExact(enhanced));
    EXPECT_EQ(plain.GetClOrdNo(), -5);
    EXPECT_EQ(enhanced.GetClOrdNo(), -5);
    EXPECT_EQ(plain.GetClOrdId(), "ABCDEFGHIJ");
    EXPECT_EQ(enhanced.GetBranchId(), "B1");
    EXPECT_EQ(plain.GetShareUnit(), "SU");

    // cl_ord_no prints signed, batch_cl_ord_no unsigned.
    EXPECT_STREQ(plain.ToString(),
                 "VobMsgExtQueryTradeOrderEx_v8: <cust_id=C001|fund_account_id=F001|"
                 "account_id=A001|client_seq_id=77|client_feature_code=FEAT5|user_info=|"
                 "password=|yeb_info=|cl_ord_no=-5|market_id=101|security_id=600000|"
                 "business_type=12|query_index=40|return_num=100|return_seq=1|"
                 "business_abstract_type=1|cl_ord_id=ABCDEFGHIJ|exec_id=E1|"
                 "batch_cl_ord_no=9223372036854775809|trade_order_query_condition=3|"
                 "share_unit=SU|> ");
    EXPECT_STREQ(enhanced.ToString(),
                 "VobMsgExtQueryTradeOrderEnhanceEx_v8: <cust_id=C001|fund_account_id=F001|"
                 "account_id=A001|client_seq_id=77|client_feature_code=FEAT5|user_info=|"
                 "password=|yeb_info=|market_id=101|security_id=600000|business_type=12|"
                 "query_index=40|return_num=100|return_seq=1|business_abstract_type=1|"
                 "cl_ord_no=-5|cl_ord_id=ABCDEFGHIJ|exec_id=E1|branch_id=B1|"
                 "batch_cl_ord_no=9223372036854775809|trade_order_query_condition=3|"
                 "share_unit=SU|> ");

    // A short client order id is padded with spaces and read back without them.
    plain.SetClOrdId("AB", 2);
    EXPECT_EQ(plain.GetClOrdId(), "AB");
    // The offset is the 16-byte header, the 85-byte head with FEAT5 in it, then 8 for cl_ord_no
    // and 29 for market_id to business_abstract_type. Checking the raw bytes shows that the last
    // eight letters of the earlier ten-byte id were overwritten.
    EXPECT_EQ(std::string(plain.Data() + 16 + 85 + 37, 10), "AB" + Spaces(8));
}

// Paging rewrites the kept copy's query_index and return_num, those 16 bytes only, and never
// the object the copy was made from.
template <class M>
void ExpectPagingTouchesOnlyTheCopy(uint32_t query_index_offset) {
    SCOPED_TRACE(M::kName);
    M source;
    FillCriteria(source);
    const std::string before = Bytes(source);
    M kept(source);
    // The copy asked for 100 records from index 40. With 99 as the last index and 60 records
    // counted, the next page starts at 99 + 1 = 100 and asks for the remaining 100 - 60 = 40.
    EXPECT_EQ(PrepareNextPage(kept, 99, 400, 60), QueryPageOutcome::kNextPage);
    EXPECT_EQ(kept.GetQueryIndex(), 100);
    EXPECT_EQ(kept.GetReturnNum(), 40);
    EXPECT_EQ(Bytes(source), before);
    const std::string after = Bytes(kept);
    ASSERT_EQ(after.size(), before.size());
    // Only bytes that differ are held to the 16-byte window, since a small change leaves most of a
    // big-endian number alone: 40 to 100 changes just the last byte of query_index.
    for (uint32_t k = 0; k < after.size(); ++k) {
        if (after[k] != before[k]) {
            EXPECT_GE(k, query_index_offset);
            EXPECT_LT(k, query_index_offset + 16);
        }
    }
    // The loop above would also pass if nothing had changed, so the window's full content is
    // compared as well.
    EXPECT_EQ(after.substr(query_index_offset, 16), BE<int64_t>(100) + BE<int64_t>(40));
}

TEST(TradeQueryRequestTest, PagingTouchesOnlyTheKeptCopy) {
    // In the plain form query_index comes after cl_ord_no, market_id, security_id and
    // business_type, 8 + 2 + 8 + 1 = 19 bytes past the head. The enhanced form has no cl_ord_no
    // there, which leaves 11.
    ExpectPagingTouchesOnlyTheCopy<Plain>(16 + 80 + 19);
    ExpectPagingTouchesOnlyTheCopy<Enhanced>(16 + 80 + 11);
}

// A recorded plain request that ends right after exec_id: the last three criteria default.
TEST(TradeQueryRequestTest, PlainFormCutAfterExecId) {
    Plain full;
    FillCriteria(full);
    const std::string all = GetterText(full, false);
    const std::string cut = all.substr(0, all.find("batch_cl_ord_no=")) +
                            "batch_cl_ord_no=0|trade_order_query_condition=0|share_unit=|";
    // exec_id ends at 80 + 37 + 42 = 159 and batch_cl_ord_no fills 159 to 166. A 166-byte body
    // holds seven of its eight bytes and must still read 0, not a partial number; at 167 it is
    // whole and only the last two fields default.
    ExpectBodyCases(full,
                    {{159, cut},
                     {166, cut},
                     {167, all.substr(0, all.find("trade_")) + "trade_order_query_condition=0|"
                                                               "share_unit=|"}});
}

// ---- Results: one layout under two message types --------------------------------------------

struct PlainResult {
    using Result = VobMsgExtQueryResultTradeOrder_v8;
    using Record = VobTradeOrderArray_v8;
    // Kept as hex text because the default-frame test joins it to the rest of the header before
    // converting the whole to bytes.
    static constexpr const char* kType = "002f4d63";
    static constexpr const char* kRecordLabel = "VobTradeOrderArray_v8: ";
    // The accessors carry the array's name, so these wrappers give the typed tests one spelling
    // for both results.
    static uint32_t Count(const Result& m) { return m.GetTradeOrderArrayCount(); }
    static uint32_t Present(const Result& m) { return m.GetTradeOrderArrayPresentCount(); }
    static void Add(Result& m) { m.AddTradeOrderArray(); }
};
struct EnhancedResult {
    using Result = VobMsgExtQueryResultTradeOrderEnhanceEx_v8;
    using Record = VobTradeOrderEnhanceExArray_v8;
    // The member names must match those in PlainResult, because the typed tests and helpers reach
    // everything through them. Only the message type, the label and the accessor names differ; the
    // record bytes are expected to be the same.
    static constexpr const char* kType = "002f4d94";
    static constexpr const char* kRecordLabel = "VobTradeOrderEnhanceExArray_v8: ";
    static uint32_t Count(const Result& m) { return m.GetTradeOrderEnhanceExArrayCount(); }
    static uint32_t Present(const Result& m) { return m.GetTradeOrderEnhanceExArrayPresentCount(); }
    static void Add(Result& m) { m.AddTradeOrderEnhanceExArray(); }
};

template <class T>
class TradeQueryResultTest : public ::testing::Test {};
using ResultKinds = ::testing::Types<PlainResult, EnhancedResult>;
// Each TYPED_TEST below runs once per entry in ResultKinds, so an expectation added there must
// hold for both message types.
TYPED_TEST_SUITE(TradeQueryResultTest, ResultKinds);

template <class T>
void FillRecord(typename T::Result& m, uint32_t i) {
    using R = typename T::Record;
    // Three fields depend on i, which lets a test tell records apart: record 1 has exec_id EX1,
    // cl_ord_no 1001 and index 8. RecordBytes and RecordText repeat these values, so a change here
    // must be made in both.
    const std::string exec_id = "EX" + std::to_string(i);
    R::SetBusinessType(m, i, 1);
    R::SetSecurityId(m, i, "600000", 6);
    R::SetSecuritySymbol(m, i, "SAMPLE CO", 9);
    R::SetMarketId(m, i, 101);
    R::SetAccountId(m, i, "A0001", 5);
    R::SetSide(m, i, '1');
    R::SetOrdType(m, i, '2');
    R::SetExecType(m, i, 'F');
    R::SetExecId(m, i, exec_id.data(), static_cast<uint32_t>(exec_id.size()));
    R::SetClOrdNo(m, i, 1000 + i);
    R::SetOrderId(m, i, "O1", 2);
    R::SetClOrdId(m, i, "CL1", 3);
    R::SetTransactTime(m, i, 20240102093000123);
    R::SetLastPx(m, i, 123456);
    R::SetLastQty(m, i, 10000);
    R::SetTotalValueTraded(m, i, 12345600);
    R::SetFee(m, i, -500);
    R::SetCurrency(m, i, "CNY", 3);
    R::SetClientSeqId(m, i, 42);
    R::SetSecurityType(m, i, 2);
    R::SetOrderQty(m, i, 20000);
    // This value and the next have their top bit set, so they show that both fields are read and
    // printed unsigned: 2147483649 and 18446744073709551615.
    R::SetParticularFlags(m, i, 0x80000001u);
    R::SetBatchClOrdNo(m, i, 0xffffffffffffffffu);
    R::SetNetTotalValueTraded(m, i, 12345100);
    R::SetCancelFlag(m, i, 1);
    R::SetRejectReasonCode(m, i, 100);
    R::SetOrdRejReason(m, i, "12345", 5);
    R::SetOrdStatus(m, i, 2);
    R::SetUserInfo(m, i, "UI", 2);
    R::SetIndex(m, i, 7 + i);
    R::SetEtfReportComponentNum(m, i, 3);
    R::SetLotType(m, i, '0');
    R::SetEtfTradeMsgType(m, i, 'R');
    R::SetRelatedSecurityId(m, i, "510050", 6);
    R::SetRelatedSecuritySymbol(m, i, "ETF50", 5);
    R::SetShareUnit(m, i, "SU", 2);
    R::SetTraderId(m, i, "T1", 2);
}

// Record k as FillRecord writes it, from the record table.
std::string RecordBytes(uint32_t k) {
    // The widths add up to 361, the leading length included. "12F" is side, ord_type and exec_type
    // at one byte each, and "0R" is lot_type and etf_trade_msg_type. Built without the record
    // setters, so it checks them independently.
    return BE<uint32_t>(361) + Unhex("01") + Padded("600000", 8) + Padded("SAMPLE CO", 40) +
           BE<uint16_t>(101) + Padded("A0001", 12) + "12F" + Padded("EX" + std::to_string(k), 32) +
           BE<int64_t>(1000 + k) + Padded("O1", 16) + Padded("CL1", 10) +
           BE<int64_t>(20240102093000123) + BE<int64_t>(123456) + BE<int64_t>(10000) +
           BE<int64_t>(12345600) + BE<int64_t>(-500) + "CNY " + BE<int64_t>(42) + BE<uint16_t>(2) +
           BE<int64_t>(20000) + BE<uint32_t>(0x80000001u) + BE<uint64_t>(0xffffffffffffffffu) +
           BE<int64_t>(12345100) + Unhex("01") + BE<uint16_t>(100) + "12345" + Unhex("02") +
           Padded("UI", 16) + BE<int64_t>(7 + k) + BE<int64_t>(3) + "0R" + Padded("510050", 8) +
           Padded("ETF50", 40) + Padded("SU", 20) + Padded("T1", 32);
}

std::string RecordText(const char* label, uint32_t k) {
    // The label is a parameter because it is the only part of the printed record that differs
    // between the two results.
    return std::string(label) +
           "<business_type=1|security_id=600000|security_symbol=SAMPLE CO|market_id=101|"
           "account_id=A0001|side=1|ord_type=2|exec_type=F|exec_id=EX" +
           std::to_string(k) + "|cl_ord_no=" + std::to_string(1000 + k) +
           "|order_id=O1|cl_ord_id=CL1|transact_time=20240102093000123|last_px=123456|"
           "last_qty=10000|total_value_traded=12345600|fee=-500|currency=CNY|"
           "client_seq_id=42|security_type=2|order_qty=20000|particular_flags=2147483649|"
           "batch_cl_ord_no=18446744073709551615|net_total_value_traded=12345100|"
           "cancel_flag=1|reject_reason_code=100|ord_rej_reason=12345|ord_status=2|"
           "user_info=UI|index=" +
           std::to_string(7 + k) +
           "|etf_report_component_num=3|lot_type=0|etf_trade_msg_type=R|"
           "related_security_id=510050|related_security_symbol=ETF50|share_unit=SU|"
           "trader_id=T1|> ";
}

// An unset one-byte char field prints its space, as in "side= |", while an unset text field prints
// nothing because its padding is dropped. The short-record test also cuts its expected tail from
// this string.
const char kDefaultRecordFields[] =
    "<business_type=0|security_id=|security_symbol=|market_id=0|account_id=|side= |"
    "ord_type= |exec_type= |exec_id=|cl_ord_no=0|order_id=|cl_ord_id=|transact_time=0|"
    "last_px=0|last_qty=0|total_value_traded=0|fee=0|currency=|client_seq_id=0|"
    "security_type=0|order_qty=0|particular_flags=0|batch_cl_ord_no=0|"
    "net_total_value_traded=0|cancel_flag=0|reject_reason_code=0|ord_rej_reason=|"
    "ord_status=0|user_info=|index=0|etf_report_component_num=0|lot_type= |"
    "etf_trade_msg_type= |related_security_id=|related_security_symbol=|share_unit=|"
    "trader_id=|> ";

template <class T>
std::string HeadText(const std::string& cust, int64_t seq, int64_t last, int64_t total) {
    // The text is left open after total_num: callers append the records, if there are any, and
    // then the closing "> ".
    return std::string(T::Result::kName) + ": <cust_id=" + cust +
           "|fund_account_id=|account_id=|client_seq_id=" + std::to_string(seq) +
           "|query_result_code=0|user_info=|yeb_info=|last_index=" + std::to_string(last) +
           "|total_num=" + std::to_string(total) + "|";
}

TYPED_TEST(TradeQueryResultTest, DefaultFrameAndPrint) {
    using Result = typename TypeParam::Result;
    Result m;
    // Body 94 = 0x5e is 44 for the ids, 10 for client_seq_id and query_result_code, 16 for
    // user_info, and 24 for the empty yeb_info, last_index, total_num and the count.
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex(std::string(TypeParam::kType) + "0008 0000 00000000 0000005e") +
                  Spaces(44) + Zeros(10) + Spaces(16) + Zeros(24) + Zeros(4)));
    EXPECT_EQ(TypeParam::Count(m), 0u);
    EXPECT_EQ(m.GetLastIndex(), 0);
    EXPECT_EQ(m.GetTotalNum(), 0);
    EXPECT_EQ(std::string(m.ToString()), HeadText<TypeParam>("", 0, 0, 0) + "> ");
    // With no records the stored form of a response is the whole message.
    EXPECT_EQ(m.BeginRecords(), 0u);
    // Equal pointers show that the view is the message's own buffer and not a rebuilt copy; its
    // 114 bytes are 16 + 94 + 4.
    EXPECT_EQ(m.CurrentRecordMessage().data(), m.Data());
    EXPECT_EQ(m.CurrentRecordMessage().size(), 114u);
}

// An appended record holds the defaults (spaces in text and char fields); filled, it is the
// table's layout byte for byte and prints every kind in its form.
TYPED_TEST(TradeQueryResultTest, AppendedRecordLayoutAndPrint) {
    using Result = typename TypeParam::Result;
    using R = typename TypeParam::Record;
    Result m;
    TypeParam::Add(m);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 455u);
    EXPECT_EQ(TypeParam::Count(m), 1u);
    // Record 0 starts at 16 + 94 = 110. Zeros(41) covers client_seq_id to reject_reason_code, and
    // the last Spaces(100) the four text fields from related_security_id to trader_id.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 110, 361)),
              Hex(BE<uint32_t>(361) + Zeros(1) + Spaces(48) + Zeros(2) + Spaces(15) + Spaces(32) +
                  Zeros(8) + Spaces(26) + Zeros(40) + Spaces(4) + Zeros(41) + Spaces(5) + Zeros(1) +
                  Spaces(16) + Zeros(16) + Spaces(2) + Spaces(100)));
    EXPECT_EQ(std::string(R::ToString(m, 0)),
              TypeParam::kRecordLabel + std::string(kDefaultRecordFields));

    FillRecord<TypeParam>(m, 0);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 110, 361)), Hex(RecordBytes(0)));
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(R::GetSide(m, 0), '1');
    EXPECT_EQ(R::GetBatchClOrdNo(m, 0), 0xffffffffffffffffu);
    EXPECT_EQ(R::GetOrdRejReason(m, 0), "12345");
    const std::string record = RecordText(TypeParam::kRecordLabel, 0);
    EXPECT_EQ(std::string(m.ToString()), HeadText<TypeParam>("", 0, 0, 0) + record + "> ");
    EXPECT_EQ(std::string(R::ToString(m, 0)), record);

    // Index 1 is the count: defaults, no writes, and an empty record print that leaves the
    // text an earlier print handed out as it was.
    const char* whole = m.ToString();
    const std::string before = Bytes(m);
    EXPECT_EQ(R::GetLastPx(m, 1), 0);
    EXPECT_EQ(R::GetSide(m, 1), ' ');
    EXPECT_EQ(R::GetTraderId(m, 1), "");
    // With one record, index 1 is just past the end. The bytes there are the frame's last four, so
    // a setter that did not check the index would write over them or beyond the message.
    R::SetLastPx(m, 1, 5);
    R::SetSide(m, 1, 'S');
    R::SetTraderId(m, 1, "T", 1);
    EXPECT_EQ(Bytes(m), before);
    EXPECT_STREQ(R::ToString(m, 1), "");
    // The pointer was taken before the out-of-range print, so this fails if that print clears or
    // reuses the text behind it.
    EXPECT_EQ(std::string(whole), HeadText<TypeParam>("", 0, 0, 0) + record + "> ");
}

template <class T>
std::string TwoRecordResult() {
    typename T::Result m;
    m.SetCustId("C9", 2);
    m.SetClientSeqId(31);
    m.SetLastIndex(1);
    m.SetTotalNum(2);
    T::Add(m);
    T::Add(m);
    FillRecord<T>(m, 0);
    FillRecord<T>(m, 1);
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(IsExact(m));
    return Bytes(m);
}

// Two full records (body 816): each one-record view is 475 bytes with body 455, count 1 and the
// record, and reads back as that record.
TYPED_TEST(TradeQueryResultTest, CursorViewsOfTwoRecords) {
    using Result = typename TypeParam::Result;
    using R = typename TypeParam::Record;
    const std::string bytes = TwoRecordResult<TypeParam>();
    // 94 + 2 * 361 = 816. A wrong length would spoil every offset below, so the test stops here.
    ASSERT_EQ(LoadBE<uint32_t>(bytes.data() + 12), 816u);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(TypeParam::Present(m), 2u);
    EXPECT_EQ(R::GetClOrdNo(m, 1), 1001);
    EXPECT_EQ(R::GetIndex(m, 1), 8);
    // Not positioned yet: nothing to hand out.
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    // BeginRecords must come first: a freshly wrapped message has no current record, although it
    // already counts two.
    EXPECT_FALSE(m.NextRecord());

    EXPECT_EQ(m.BeginRecords(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        std::string_view one = m.CurrentRecordMessage();
        // The first 110 bytes are the header and the body through the count, copied unchanged. The
        // two stores then patch the body length at 12 and the count at 16 + 90 = 106, which still
        // say 816 and 2.
        std::string expected = bytes.substr(0, 110) + RecordBytes(k) + Zeros(4);
        StoreBE<uint32_t>(expected.data() + 12, 455);
        StoreBE<uint32_t>(expected.data() + 106, 1);
        EXPECT_EQ(Hex(one), Hex(expected));
        Result wrapped(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(std::string(R::ToString(wrapped, 0)), R::ToString(m, k));
        EXPECT_EQ(wrapped.GetCustId(), "C9");
        EXPECT_EQ(wrapped.GetTotalNum(), 2);
        // True for k = 1 as well, where the step goes past the last record; the empty view and the
        // false result after the loop mark the end.
        EXPECT_TRUE(m.NextRecord());
    }
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(m.NextRecord());
}

// A record of length 200 holds fields up to order_qty: particular_flags and every later field
// read and print as defaults, and the next record starts 200 bytes on, as record 0 or 1.
TYPED_TEST(TradeQueryResultTest, ShortRecordReadsDefaultsFromParticularFlags) {
    using Result = typename TypeParam::Result;
    using R = typename TypeParam::Record;
    const std::string source = TwoRecordResult<TypeParam>();
    const std::string head = source.substr(0, 110);
    // order_qty ends at record offset 198, so the cut leaves two of the four bytes of
    // particular_flags. The stored length is rewritten to 200 to match.
    std::string cut = RecordBytes(0).substr(0, 200);
    StoreBE<uint32_t>(cut.data(), 200);
    const std::string cut_text = RecordText(TypeParam::kRecordLabel, 0);
    // The expected text is spliced from the filled record up to particular_flags and the default
    // record from there on.
    const std::string short_text =
        cut_text.substr(0, cut_text.find("particular_flags=")) +
        std::string(kDefaultRecordFields)
            .substr(std::string(kDefaultRecordFields).find("particular_flags="));
    for (uint32_t at : {0u, 1u}) {
        SCOPED_TRACE(at);
        // The full record is RecordBytes(1) in both orders, so cl_ord_no 1001 is expected at
        // whichever index the short one does not take.
        const std::string records = at == 0 ? cut + RecordBytes(1) : RecordBytes(1) + cut;
        std::string bytes = head + records + Zeros(4);
        StoreBE<uint32_t>(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 20));
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint32_t other = 1 - at;
        EXPECT_EQ(R::GetOrderQty(m, at), 20000);
        EXPECT_EQ(R::GetSecurityType(m, at), 2);
        // Reading four bytes at 198 regardless would run into the next record's length, or the
        // trailing bytes when the short record is last, and give 0x80000000 either way.
        EXPECT_EQ(R::GetParticularFlags(m, at), 0u);
        EXPECT_EQ(R::GetBatchClOrdNo(m, at), 0u);
        EXPECT_EQ(R::GetLotType(m, at), ' ');
        EXPECT_EQ(R::GetTraderId(m, at), "");
        EXPECT_EQ(R::GetClOrdNo(m, other), 1001);
        EXPECT_EQ(R::GetTraderId(m, other), "T1");
        EXPECT_EQ(std::string(R::ToString(m, at)), short_text);
        EXPECT_EQ(m.BeginRecords(), 2u);
        // The cursor starts on record 0, so only in this order is the short record the current
        // one. Its view has to use the record's stored 200 bytes, not the full 361.
        if (at == 0) {
            EXPECT_EQ(m.CurrentRecordMessage().size(), 20u + 94u + 200u);
        }
    }
}

// A 30-byte yeb_info moves last_index to body 104, total_num to 112, the count to 120 and
// record 0 to 124; the records move intact.
TYPED_TEST(TradeQueryResultTest, YebInfoMovesTheRecordsIntact) {
    using Result = typename TypeParam::Result;
    using R = typename TypeParam::Record;
    const std::string bytes = TwoRecordResult<TypeParam>();
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Result owned;
    // These calls repeat TwoRecordResult so that the records can be compared with m, whose
    // yeb_info is empty. The two must be kept in step.
    owned.SetCustId("C9", 2);
    owned.SetClientSeqId(31);
    owned.SetLastIndex(1);
    owned.SetTotalNum(2);
    TypeParam::Add(owned);
    TypeParam::Add(owned);
    FillRecord<TypeParam>(owned, 0);
    FillRecord<TypeParam>(owned, 1);
    const std::string yeb(30, 'y');
    // Set last, so 30 bytes have to be opened up in front of last_index, total_num, the count and
    // both filled records.
    owned.SetYebInfo(yeb.data(), 30);
    EXPECT_TRUE(IsExact(owned));
    const char* body = owned.Data() + 16;
    EXPECT_EQ(LoadBE<int64_t>(body + 104), 1);
    EXPECT_EQ(LoadBE<int64_t>(body + 112), 2);
    EXPECT_EQ(LoadBE<uint32_t>(body + 120), 2u);
    // 722 is 2 * 361: both records are compared as one block, so a gap or an overlap between them
    // would show too.
    EXPECT_EQ(Hex(std::string_view(body + 124, 722)), Hex(RecordBytes(0) + RecordBytes(1)));
    EXPECT_EQ(TypeParam::Count(owned), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(std::string(R::ToString(owned, k)), R::ToString(m, k));
    }
    EXPECT_EQ(owned.GetYebInfo(), yeb);
}

}  // namespace trade_query_test
}  // namespace zor::vob
