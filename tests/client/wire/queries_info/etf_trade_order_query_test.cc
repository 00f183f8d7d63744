// ETF trade-order query request: the golden default frame, its fields behind the strings,
// fixed-text cutting, a body that ends behind yeb_info, the password mask, the paging kept on a
// copy, and header reads of frames too short to hold them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_trade_order_query_test {

using namespace zor_test;  // NOLINT: byte builders
using Request = VobMsgETFQueryOrderEx_v8;

TEST(EtfTradeOrderQueryTest, DefaultFrameAndPrint) {
    Request q;
    EXPECT_EQ(Hex(Bytes(q)),
              Hex(Frame(3000037, DefaultRequestHead() + Zeros(8) + Zeros(2) + Spaces(8) + Zeros(1) +
                                     Zeros(16) + Zeros(2) + Spaces(20))));
    EXPECT_EQ(Hex(Bytes(q).substr(0, 4)), "00 2d c6 e5");
    EXPECT_EQ(q.Size(), 157u);
    EXPECT_EQ(q.Capacity(), 157u);
    q.SetBusinessType(field_values::kBusinessETFRealTimePurchaseRedemption);
    EXPECT_EQ(static_cast<uint8_t>(q.Data()[114]), 12);
    q.SetShareUnit("SU", 2);
    EXPECT_EQ(std::string(q.Data() + 16 + 117, 2), "SU");
    q.SetBusinessType(0);
    q.SetShareUnit("", 0);
    EXPECT_EQ(std::string(q.ToString()),
              std::string("VobMsgETFQueryOrderEx_v8: <") + kDefaultRequestHeadText +
                  "cl_ord_no=0|market_id=0|security_id=|business_type=0|query_index=0|"
                  "return_num=0|return_seq=0|business_abstract_type=0|share_unit=|> ");
}

TEST(EtfTradeOrderQueryTest, FieldsAndPrint) {
    Request q;
    q.SetCustId("C001", 4);
    q.SetClOrdNo(-9);
    q.SetMarketId(field_values::kMarketShenZhen);
    q.SetSecurityId("15991912345678901234", 20);
    EXPECT_EQ(q.GetSecurityId(), "15991912");
    q.SetBusinessType(field_values::kBusinessETFRealTimePurchaseRedemption);
    q.SetQueryIndex(3);
    q.SetReturnNum(100);
    q.SetReturnSeq(field_values::kReturnSeqDefault);
    q.SetBusinessAbstractType(1);
    q.SetPassword("0123456789ab", 12);
    EXPECT_EQ(
        Hex(Bytes(q).substr(16 + 92)),
        Hex(BE<int64_t>(-9) + BE<uint16_t>(102) + "15991912" + BE<uint8_t>(12) + BE<int64_t>(3) +
            BE<int64_t>(100) + BE<uint8_t>(255) + BE<uint8_t>(1) + Spaces(20) + Zeros(4)));
    EXPECT_TRUE(IsExact(q));
    const std::string text = q.ToString();
    EXPECT_EQ(text,
              "VobMsgETFQueryOrderEx_v8: <cust_id=C001|fund_account_id=|account_id=|"
              "client_seq_id=0|client_feature_code=|user_info=|password=******|yeb_info=|"
              "cl_ord_no=-9|market_id=102|security_id=15991912|business_type=12|"
              "query_index=3|return_num=100|return_seq=255|business_abstract_type=1|"
              "share_unit=|> ");

    q.SetSecurityId("", 0);
    EXPECT_EQ(std::string(q.Data() + 16 + 92 + 10, 8), Spaces(8));
    EXPECT_EQ(q.GetSecurityId(), "");
}

// The dispatch pages on the request path's copy: the copy owns its bytes, the original keeps
// its own.
TEST(EtfTradeOrderQueryTest, PagingChangesOnlyTheKeptCopy) {
    Request q;
    q.SetReturnNum(30);
    Request kept(q);
    EXPECT_NE(kept.Data(), q.Data());
    EXPECT_EQ(kept.Capacity(), kept.Size());
    kept.SetQueryIndex(11);
    kept.SetReturnNum(30 - 10);
    EXPECT_EQ(kept.GetQueryIndex(), 11);
    EXPECT_EQ(kept.GetReturnNum(), 20);
    EXPECT_EQ(q.GetQueryIndex(), 0);
    EXPECT_EQ(q.GetReturnNum(), 30);
}

// A body that ends right behind yeb_info, and header reads of frames shorter than the header.
TEST(EtfTradeOrderQueryTest, ShortFramesReadDefaults) {
    Request full;
    full.SetClOrdNo(5);
    full.SetQueryIndex(6);
    full.SetReturnNum(7);
    full.SetShareUnit("SU", 2);
    std::string bytes = Bytes(full).substr(0, 16 + 80);
    StoreBE<uint32_t>(bytes.data() + 12, 80);
    Request cut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(cut.GetClOrdNo(), 0);
    EXPECT_EQ(cut.GetQueryIndex(), 0);
    EXPECT_EQ(cut.GetReturnNum(), 0);
    EXPECT_EQ(cut.GetShareUnit(), "");
    EXPECT_NE(std::string(cut.ToString()).find("|cl_ord_no=0|"), std::string::npos);

    Request three(full.Data(), 3);
    EXPECT_EQ(three.MsgType(), 0u);
    Request four(full.Data(), 4);
    EXPECT_EQ(four.MsgType(), 3000037u);
    Request five(full.Data(), 5);
    EXPECT_EQ(five.MsgVersion(), 0);
    Request six(full.Data(), 6);
    EXPECT_EQ(six.MsgVersion(), 8);
}

}  // namespace etf_trade_order_query_test
}  // namespace zor::vob
