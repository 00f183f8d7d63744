// Order query and its paged result: the request's golden frame and its kept copy rewritten
// between pages, 404-byte order records with three strings inside, the writer the append
// returns, client_feature_code behind the group, corrupt in-record strings, and one-record
// frames.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/query_paging.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_query_test {

using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using Request = VobMsgExtQueryOrder_v8;
using Result = VobMsgExtQueryResultOrder_v8;
using Record = VobOrderArray_v8;

// cl_ord_no at body 80, share_unit at 127, transact_time_end at 155.
TEST(OrderQueryTest, DefaultRequestFrameAndPrint) {
    Request m;
    // The blocks add up to body 163 (0xa3). Zeros(12) holds client_seq_id and the 4-byte length of
    // an empty client_feature_code; the Zeros(8) behind user_info holds the lengths of password
    // and yeb_info. Unset text fields are blanks, numbers are zeros, and side is the single blank
    // between two zero bytes.
    const std::string body = Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8) + Zeros(8) + Zeros(2) +
                             Spaces(8) + Zeros(1) + Spaces(1) + Zeros(1) + Zeros(16) + Zeros(2) +
                             Zeros(8) + Spaces(20) + Zeros(16);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc6c2 0008 0000 00000000 000000a3") + body + Zeros(4)));
    // 16 header bytes, 163 body bytes and 4 trailer bytes: a fresh request has room for exactly
    // its default frame.
    EXPECT_EQ(m.Capacity(), 183u);
    // These three fields are checked as raw bytes at fixed offsets, because a setter and getter
    // that agreed on the same wrong offset would still pass a round trip.
    m.SetClOrdNo(-1);
    m.SetShareUnit("S", 1);
    m.SetTransactTimeEnd(2);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 80), -1);
    EXPECT_EQ(m.Data()[16 + 127], 'S');
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 155), 2);
    // A fresh request is printed, since m no longer holds its defaults.
    EXPECT_STREQ(Request().ToString(),
                 "VobMsgExtQueryOrder_v8: <cust_id=|fund_account_id=|account_id=|client_seq_id=0|"
                 "client_feature_code=|user_info=|password=|yeb_info=|cl_ord_no=0|market_id=0|"
                 "security_id=|business_type=0|side= |order_query_condition=0|query_index=0|"
                 "return_num=0|return_seq=0|business_abstract_type=0|batch_cl_ord_no=0|"
                 "share_unit=|transact_time_start=0|transact_time_end=0|> ");
}

// Shared by three tests whose numbers depend on it: the 2-byte password puts cl_ord_no at body 82
// instead of 80, and the paging table starts from return_num 10. A change here must be carried
// into those offsets, that table and the expected prints.
Request FilledRequest() {
    Request m;
    m.SetCustId("C1", 2);
    m.SetPassword("pw", 2);
    m.SetClOrdNo(-9);
    m.SetMarketId(101);
    m.SetSecurityId("6000001234", 10);  // cut to eight
    m.SetBusinessType(0);
    m.SetSide('0');
    m.SetOrderQueryCondition(4);
    m.SetQueryIndex(20);
    m.SetReturnNum(10);
    m.SetReturnSeq(1);
    m.SetBusinessAbstractType(2);
    // The top bit is set: the value is 2^63 + 5, which a signed print would show as a negative
    // number.
    m.SetBatchClOrdNo(0x8000000000000005u);
    return m;
}

// A 3-byte client_feature_code moves every later field by 3: body 166 on a default request.
// batch_cl_ord_no of 2^63 or more prints unsigned; the password prints as the mask.
TEST(OrderQueryTest, RequestFieldsMoveAndPrint) {
    Request plain;
    // Side is set before the string, so its byte has to be carried along when three bytes are
    // inserted ahead of it: from message offset 115 (16 + 80 + 19) to 118.
    plain.SetSide('2');
    plain.SetClientFeatureCode("CFC", 3);
    EXPECT_EQ(LoadBE<uint32_t>(plain.Data() + 12), 166u);
    EXPECT_EQ(plain.GetSide(), '2');
    EXPECT_EQ(plain.Data()[16 + 83 + 19], '2');  // side at E + 19, E = 80 + 3

    Request m = FilledRequest();
    m.SetClientFeatureCode("CFC", 3);
    EXPECT_EQ(m.GetSide(), '0');
    EXPECT_EQ(m.GetSecurityId(), "60000012");
    EXPECT_EQ(m.GetBatchClOrdNo(), 0x8000000000000005u);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryOrder_v8: <cust_id=C1|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=CFC|user_info=|password=******|yeb_info=|"
                 "cl_ord_no=-9|market_id=101|security_id=60000012|business_type=0|side=0|"
                 "order_query_condition=4|query_index=20|return_num=10|return_seq=1|"
                 "business_abstract_type=2|batch_cl_ord_no=9223372036854775813|share_unit=|"
                 "transact_time_start=0|transact_time_end=0|> ");
}

// An older peer's body that ends after query_index (body 109).
TEST(OrderQueryTest, ShortRequestReadsDefaultsAfterQueryIndex) {
    Request m = FilledRequest();
    // Without the password cl_ord_no is back at body 80, so query_index fills body 101 to 109 and
    // the cut falls exactly behind it.
    m.SetPassword("", 0);
    // share_unit and transact_time_start get values of their own, so that defaults in the expected
    // text show that the cut fields were not read, rather than never set.
    m.SetShareUnit("SU", 2);
    m.SetTransactTimeStart(1);
    ExpectBodyCases(m, {{109,
                         "cust_id=C1|fund_account_id=|account_id=|client_seq_id=0|"
                         "client_feature_code=|user_info=|password=|yeb_info=|cl_ord_no=-9|"
                         "market_id=101|security_id=60000012|business_type=0|side=0|"
                         "order_query_condition=4|query_index=20|return_num=0|return_seq=0|"
                         "business_abstract_type=0|batch_cl_ord_no=0|share_unit=|"
                         "transact_time_start=0|transact_time_end=0|"}});
}

// The request path keeps a copy; between pages only its query_index and return_num change
// (16 bytes). return_num 10 against pages of 4 records asks again for 6, then 2.
TEST(OrderQueryTest, KeptCopyIsRewrittenBetweenPages) {
    Request sent = FilledRequest();
    sent.SetQueryIndex(0);
    Request kept(sent);
    // The copy has its own buffer with no spare room. Paging can still rewrite it, because
    // query_index and return_num have a fixed width and the frame does not grow.
    EXPECT_NE(kept.Data(), sent.Data());
    EXPECT_EQ(kept.Capacity(), kept.Size());
    EXPECT_EQ(Bytes(kept), Bytes(sent));

    struct Page {
        int64_t last_index;
        QueryPageOutcome outcome;
        int64_t query_index, return_num;
    };
    // The rows run in order on the same kept request. A page ending at index 3 gives query_index 4
    // and return_num 10 - 4 = 6; one ending at 7 gives 8 and 6 - 4 = 2. The page ending at 11
    // covers the last 2, so the outcome is kReturnNumMet and the request stays at 8 and 2.
    const std::vector<Page> pages = {{3, QueryPageOutcome::kNextPage, 4, 6},
                                     {7, QueryPageOutcome::kNextPage, 8, 2},
                                     {11, QueryPageOutcome::kReturnNumMet, 8, 2}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.last_index);
        const std::string before = Bytes(kept);
        EXPECT_EQ(PrepareNextPage(kept, p.last_index, 100, 4), p.outcome);
        EXPECT_EQ(kept.GetQueryIndex(), p.query_index);
        EXPECT_EQ(kept.GetReturnNum(), p.return_num);
        const std::string after = Bytes(kept);
        // query_index and return_num, behind the 2-byte password: E + 21 .. E + 37, E = 82.
        const size_t changed_from = 16 + 82 + 21, changed_to = 16 + 82 + 37;
        // Only message bytes 119 to 134 may differ. Header, body length, the strings ahead and the
        // fields behind must match the copy taken before this step.
        EXPECT_EQ(after.substr(0, changed_from), before.substr(0, changed_from));
        EXPECT_EQ(after.substr(changed_to), before.substr(changed_to));
    }
    // Rewriting the copy must leave the request it was made from as it was.
    EXPECT_EQ(sent.GetQueryIndex(), 0);
    EXPECT_EQ(sent.GetReturnNum(), 10);
}

// The bytes of an appended record: every field at its default, the three string lengths 0.
std::string DefaultRecord() {
    // Each Str("") is a bare 4-byte length. With empty strings client_feature_code starts at
    // record offset 227, batch_cl_ord_no at 231, extra_data at 289 and external_rej_code at 348;
    // each byte put into one of the strings moves what follows it. The leading 404 counts itself.
    return BE<uint32_t>(404) + Zeros(1) + Spaces(48) + Zeros(2) + Spaces(12) + Spaces(2) +
           Zeros(1) + Zeros(56) + Spaces(26) + Zeros(32) + Zeros(2) + Spaces(9) + Zeros(16) +
           Zeros(2) + Spaces(1) + Zeros(8) + Spaces(1) + Zeros(4) + Str("") + Zeros(8) +
           Spaces(16) + Zeros(2) + Spaces(32) + Str("") + Spaces(32) + Zeros(16) + Zeros(2) +
           Zeros(4) + Spaces(1) + Str("") + Spaces(20) + Spaces(32);
}

TEST(OrderQueryTest, DefaultResultFrameAndPrint) {
    Result m;
    // The record count sits at body 90, message offset 106, so the first record starts at message
    // offset 110, and client_feature_code comes behind the last record. The later tests build on
    // these offsets.
    const std::string body =
        Spaces(44) + Zeros(10) + Spaces(16) + Zeros(4) + Zeros(16) + BE<uint32_t>(0) + Str("");
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4d62 0008 0000 00000000 00000062") + body + Zeros(4)));
    EXPECT_EQ(m.Capacity(), 118u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultOrder_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|last_index=0|"
                 "total_num=0|client_feature_code=|> ");
}

// The append returns a writer on the new record; a string set inside the record grows the
// record and the body (407 and 505) and moves batch_cl_ord_no to record offset 234.
TEST(OrderQueryTest, AppendReturnsAWriterAndRecordStringsGrowTheRecord) {
    Result m;
    // Set before the append so that there are bytes behind the group: the record has to be
    // inserted ahead of them, giving body 98 + 4 + 404 = 506.
    m.SetClientFeatureCode("tail", 4);
    wire::RecordWriter<Result> w = m.AddOrderArray();
    EXPECT_EQ(w.Index(), 0u);
    EXPECT_EQ(&w.Target(), &m);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 506u);
    EXPECT_EQ(m.GetOrderArrayCount(), 1u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 110, 404)), Hex(DefaultRecord()));
    EXPECT_EQ(m.GetClientFeatureCode(), "tail");

    m.SetClientFeatureCode("", 0);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 502u);
    // Written while client_feature_code is still empty, at record offset 231. Setting "abc" next
    // must move the stored 77 three bytes on, not just change where it is looked up.
    Record::SetBatchClOrdNo(w.Target(), w.Index(), 77);
    Record::SetClientFeatureCode(w.Target(), w.Index(), "abc", 3);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 110), 407u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 505u);
    EXPECT_EQ(LoadBE<uint64_t>(m.Data() + 110 + 234), 77u);
    EXPECT_EQ(Record::GetClientFeatureCode(m, 0), "abc");
    EXPECT_TRUE(IsExact(m));

    // The writer is an index: it still names the record after the buffer has moved.
    const std::string big(3000, 'x');
    // Record 0 grows to 407 + 3000 = 3407 bytes, so record 1 starts at 110 + 3407 = 3517.
    // trader_id is the last field of a record, so setting it in record 0 means passing all three
    // strings.
    Record::SetExtraData(m, 0, big.data(), 3000);
    wire::RecordWriter<Result> second = m.AddOrderArray();
    EXPECT_EQ(second.Index(), 1u);
    Record::SetTraderId(second.Target(), second.Index(), "T2", 2);
    Record::SetTraderId(w.Target(), w.Index(), "T1", 2);
    EXPECT_EQ(Record::GetTraderId(m, 0), "T1");
    EXPECT_EQ(Record::GetTraderId(m, 1), "T2");
    EXPECT_EQ(Record::GetExtraData(m, 0), big);
    EXPECT_TRUE(IsExact(m));

    // Nothing is appended to received bytes.
    const std::string bytes = Bytes(m);
    Result wrapped(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(wrapped.AddOrderArray().Index(), wire::RecordWriter<Result>::kNoRecord);
    EXPECT_EQ(Bytes(wrapped), bytes);
}

// Record i must already have been appended. The three strings add 2 + 5 + 2 bytes, making a record
// of 413. Only security_id and cl_ord_no differ between records, which is what tells them apart in
// the prints.
void FillRecord(Result& m, uint32_t i, const std::string& code) {
    Record::SetBusinessType(m, i, 1);
    Record::SetSecurityId(m, i, code.data(), static_cast<uint32_t>(code.size()));
    Record::SetMarketId(m, i, 102);
    Record::SetSide(m, i, '2');
    Record::SetOrdStatus(m, i, 12);
    Record::SetOrderPrice(m, i, 105000);
    Record::SetClOrdNo(m, i, 1000 + i);
    Record::SetParticularFlags(m, i, 0xffffffffu);
    Record::SetClientFeatureCode(m, i, "cf", 2);
    Record::SetBatchClOrdNo(m, i, 0xffffffffffffffffu);
    Record::SetExtraData(m, i, "extra", 5);
    Record::SetOrderWay(m, i, "way-of-32", 9);
    // Five billion does not fit in 32 bits, so a field cut to that width would show up.
    Record::SetIndex(m, i, 5000000000);
    Record::SetCombNo(m, i, -2);
    Record::SetExternalRejCode(m, i, "E1", 2);
    Record::SetTraderId(m, i, "T", 1);
}

Result ThreeRecordPage() {
    // The records start at message offsets 110, 523 and 936, each 413 bytes long, with "after"
    // behind the last one.
    Result m;
    m.SetLastIndex(2);
    m.SetTotalNum(3);
    for (uint32_t i = 0; i < 3; ++i) {
        m.AddOrderArray();
        FillRecord(m, i, "60000" + std::to_string(i));
    }
    m.SetClientFeatureCode("after", 5);
    return m;
}

// Must be kept in step with FillRecord; the texts of records 1 and 2 are derived from it. Unset
// one-character fields print as a blank, unset strings as nothing.
const char kRecord0Text[] =
    "VobOrderArray_v8: <business_type=1|security_id=600000|security_symbol=|market_id=102|"
    "account_id=|side=2|ord_type= |ord_status=12|transact_time=0|order_price=105000|"
    "exec_price=0|order_qty=0|leaves_qty=0|cum_qty=0|cl_ord_no=1000|order_id=|cl_ord_id=|"
    "client_seq_id=0|orig_cl_ord_no=0|frozen_trade_value=0|frozen_fee=0|"
    "reject_reason_code=0|ord_rej_reason=|currency=|order_entrusted_amt=0|"
    "order_cum_transaction_amt=0|security_type=0|exec_type= |canceled_qty=0|order_flag= |"
    "particular_flags=4294967295|client_feature_code=cf|"
    "batch_cl_ord_no=18446744073709551615|user_info=|opu_id=0|exec_id=|extra_data=extra|"
    "order_way=way-of-32|exchange_transact_time=0|index=5000000000|declare_type=0|"
    "position_type=0|comb_no=-2|lot_type= |external_rej_code=E1|share_unit=|trader_id=T|> ";

// Three records print between total_num and client_feature_code; index 3 reads defaults.
TEST(OrderQueryTest, PageReadsAndPrintsItsRecords) {
    Result built = ThreeRecordPage();
    const std::string bytes = Bytes(built);
    // Reading goes through a second message over the finished bytes, so the results depend on the
    // wire form alone.
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetOrderArrayCount(), 3u);
    EXPECT_EQ(m.GetOrderArrayPresentCount(), 3u);
    EXPECT_EQ(m.GetClientFeatureCode(), "after");
    EXPECT_EQ(Record::GetOrderWay(m, 2), "way-of-32");
    EXPECT_EQ(Record::GetIndex(m, 1), 5000000000);
    EXPECT_EQ(Record::GetCombNo(m, 2), -2);
    EXPECT_EQ(Record::GetExternalRejCode(m, 2), "E1");
    EXPECT_EQ(Record::GetSide(m, 3), ' ');
    EXPECT_EQ(Record::GetMarketId(m, 3), 0);
    EXPECT_EQ(Record::GetExtraData(m, 3), "");
    EXPECT_STREQ(Record::ToString(m, 0), kRecord0Text);
    const std::string text = m.ToString();
    // Both search texts occur once in the record's text and are replaced by others of the same
    // length.
    std::string record1 = kRecord0Text;
    record1.replace(record1.find("600000"), 6, "600001");
    record1.replace(record1.find("cl_ord_no=1000"), 14, "cl_ord_no=1001");
    std::string record2 = kRecord0Text;
    record2.replace(record2.find("600000"), 6, "600002");
    record2.replace(record2.find("cl_ord_no=1000"), 14, "cl_ord_no=1002");
    EXPECT_EQ(text,
              "VobMsgExtQueryResultOrder_v8: <cust_id=|fund_account_id=|account_id=|"
              "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|last_index=2|"
              "total_num=3|" +
                  std::string(kRecord0Text) + record1 + record2 + "client_feature_code=after|> ");
}

// An extra_data length of 200000 inside record 0: every later field of that record reads its
// default, and record 1 is still found by the record length.
TEST(OrderQueryTest, CorruptStringInsideARecord) {
    std::string bytes = Bytes(ThreeRecordPage());
    const uint32_t record0 = 110;
    const uint32_t extra = record0 + 289 + 2;  // behind a 2-byte client_feature_code
    // Confirms that the offset really hits the extra_data length before it is overwritten; after a
    // layout change the test would otherwise corrupt some other field.
    ASSERT_EQ(LoadBE<uint32_t>(bytes.data() + extra), 5u);
    StoreBE<uint32_t>(bytes.data() + extra, 200000);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(Record::GetExecId(m, 0), "");
    // batch_cl_ord_no lies ahead of the corrupt length and keeps its value. order_way and the
    // fields after it are placed by that length, which points far outside the 413-byte record.
    EXPECT_EQ(Record::GetBatchClOrdNo(m, 0), 0xffffffffffffffffu);
    EXPECT_EQ(Record::GetExtraData(m, 0), "");
    EXPECT_EQ(Record::GetOrderWay(m, 0), "");
    EXPECT_EQ(Record::GetIndex(m, 0), 0);
    EXPECT_EQ(Record::GetLotType(m, 0), ' ');
    EXPECT_EQ(Record::GetTraderId(m, 0), "");
    // Record 1 is reached through record 0's own length, 110 + 413 = 523, which the corrupt string
    // does not touch.
    EXPECT_EQ(Record::GetSecurityId(m, 1), "600001");
    EXPECT_EQ(Record::GetTraderId(m, 1), "T");
    EXPECT_EQ(m.GetClientFeatureCode(), "after");
    EXPECT_EQ(m.GetOrderArrayPresentCount(), 3u);
    const std::string text = m.ToString();
    EXPECT_NE(text.find("extra_data=|order_way=|exchange_transact_time=0|index=0|"),
              std::string::npos);
    EXPECT_NE(text.find("security_id=600001|"), std::string::npos);
}

// One-record frames of a page with records of 404 and 410 bytes: 118 + 404 and 118 + 410,
// each with client_feature_code and the trailer behind the record.
TEST(OrderQueryTest, OneRecordFramesKeepTheFieldAfterTheGroup) {
    Result built;
    built.AddOrderArray();
    built.AddOrderArray();
    Record::SetClOrdNo(built, 0, 1);
    Record::SetClOrdNo(built, 1, 2);
    // Six bytes make record 1 longer than record 0, so a frame cut with the wrong record's length
    // would be noticed.
    Record::SetExternalRejCode(built, 1, "ABCDEF", 6);
    built.SetClientFeatureCode("", 0);
    const std::string bytes = Bytes(built);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.ResetRecordCursor(), 2u);
    const uint32_t sizes[] = {404, 410};
    // Start of the current record in the full message: 110, then 110 + 404 = 514.
    uint32_t at = 110;
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        std::string_view one = m.CurrentRecordMessage();
        ASSERT_EQ(one.size(), 118u + sizes[k]);
        // The first 106 bytes run from the header through total_num. A count of 1 replaces the 2,
        // the record's bytes follow unchanged, and the body length is then patched to 98 + 404 =
        // 502 or 98 + 410 = 508.
        std::string expected = bytes.substr(0, 106) + BE<uint32_t>(1) + bytes.substr(at, sizes[k]) +
                               Str("") + Zeros(4);
        StoreBE<uint32_t>(expected.data() + 12, 98 + sizes[k]);
        EXPECT_EQ(Hex(one), Hex(expected));
        Result reduced(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(Record::GetClOrdNo(reduced, 0), k + 1);
        at += sizes[k];
        // Also true on the last record: that step moves the cursor past the end, and only the call
        // after it returns false.
        EXPECT_TRUE(m.NextRecord());
    }
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(m.NextRecord());
}

}  // namespace order_query_test
}  // namespace zor::vob
