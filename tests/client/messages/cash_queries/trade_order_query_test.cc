// The cash trade query and its three forms: the plain one the accessors read, the ETF one and
// the enhanced one, kept in step for the request path to send whichever the gateway takes.
#include "client/messages/requests/cash_queries/trade_order_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"

namespace zor {
namespace zovuv_ori {
namespace trade_order_query_test {

using zor_test::Hex;
using zor_test::ScopedNoTransforms;
using zor_test::ScopedTaggedTransforms;

// Holds one cash trade query and reaches its three wire forms, so the tests can set a field once
// through the public message and read it back from the plain, ETF and enhanced forms. Value and
// the two EXPECT_IN macros compare a getter of the plain form with the same getter of another
// form, and Fill sets the public fields. A scoped transform decides how a password is stored: as
// given, or tagged with the customer id it was keyed with. The scope has to be open before the
// setter whose effect a test reads.
struct Query : zor_test::Made<ZORReqCashTradeOrderQueryMsgImpl> {
    vob::VobMsgExtQueryTradeOrderEx_v8* plain() { return wire(); }
    vob::VobMsgETFQueryOrderEx_v8* etf() { return impl()->GetETFWireMsg(); }
    vob::VobMsgExtQueryTradeOrderEnhanceEx_v8* enhanced() { return impl()->GetEnhanceWireMsg(); }
    std::string EtfFrame() { return std::string(etf()->Data(), etf()->Size()); }
};

// Turns a getter's result into something that can be compared and printed. A string_view is copied
// into a string of its own, and a number passes through unchanged.
template <class V>
auto Value(V v) {
    // The choice has to be made at compile time: the branches return different types, and a number
    // would not convert to std::string.
    if constexpr (std::is_same_v<V, std::string_view>) {
        return std::string(v);
    } else {
        return v;
    }
}

// Field `get` of the plain form, as the other forms named by the rest of the line hold it.
#define EXPECT_IN_ETF(q, get) EXPECT_EQ(Value(q.plain()->get()), Value(q.etf()->get())) << #get;
// Both macros end in their own semicolon, so the lines that use them carry none. The #get suffix
// names the getter that differed.
#define EXPECT_IN_ENHANCED(q, get) \
    EXPECT_EQ(Value(q.plain()->get()), Value(q.enhanced()->get())) << #get;

// Gives the public fields values that differ from a fresh query's presets, so a setter that misses
// a form shows up. The password goes in before the customer id, so under the tagged transform it
// has to be keyed again when the id arrives, ending as S:pw|CUST0001.
void Fill(ZORReqCashTradeOrderQueryMsg* m) {
    m->SetPassword("pw");
    m->SetCustId("CUST0001");
    m->SetFundAccountId("FUND0001");
    m->SetAccountId("A123456789");
    m->SetMarketId(102);
    m->SetSecurityId("000001");
    m->SetBusinessType(1);
    m->SetReturnNum(50);
    m->SetReturnSeq(2);
    m->SetClOrdNo(-12);
    m->SetClOrdId("CLORD00001");
    m->SetExecId("EXEC0000000000000000000000000001");
    // The largest unsigned value: read as a signed number it would print as -1 and not as
    // 18446744073709551615.
    m->SetBatchClOrdNo(UINT64_MAX);
    m->SetTradeOrderQueryCondition(3);
    m->SetQueryIndex(77);
}

TEST(CashTradeOrderQuery, NewQueryPresetsEachFormAndReadsThePlainOne) {
    Query q;
    EXPECT_EQ(q.plain()->MsgType(), 3000035u);
    EXPECT_EQ(q.etf()->MsgType(), 3000037u);
    EXPECT_EQ(q.enhanced()->MsgType(), 3000052u);
    // The public getter answers 0 while the ETF form holds 12, which proves that it reads the
    // plain form.
    EXPECT_EQ(q.msg->GetBusinessType(), 0);
    EXPECT_EQ(q.etf()->GetBusinessType(), 12);  // the ETF form's own
    EXPECT_EQ(q.enhanced()->GetBusinessType(), 0);
    EXPECT_EQ(q.msg->GetReturnSeq(), 1);
    EXPECT_EQ(q.etf()->GetReturnSeq(), 1);
    EXPECT_EQ(q.enhanced()->GetReturnSeq(), 1);
    EXPECT_EQ(q.plain()->GetBusinessAbstractType(), 1);
    EXPECT_EQ(q.etf()->GetBusinessAbstractType(), 1);
    EXPECT_EQ(q.enhanced()->GetBusinessAbstractType(), 1);

    // Business type 12 reaches every form; the bytes shown are the plain form's.
    q.msg->SetBusinessType(12);
    EXPECT_EQ(q.plain()->GetBusinessType(), 12);
    EXPECT_EQ(q.etf()->GetBusinessType(), 12);
    EXPECT_EQ(q.enhanced()->GetBusinessType(), 12);
    // Serialize hands out the plain form's own buffer and not a copy: the check on data below
    // compares addresses. The bytes can therefore be used only while the query lives.
    ZORSerializedMsg bytes = q.msg->Serialize();
    EXPECT_EQ(bytes.data, q.plain()->Data());
    EXPECT_EQ(bytes.size, q.plain()->Size());
}

TEST(CashTradeOrderQuery, EverySetterReachesEachFormThatHasTheField) {
    ScopedNoTransforms none;
    Query q;
    // A copy of the whole frame, so that a stray write to any byte of the ETF form shows, even in
    // a field with no getter here.
    const std::string etf_before = q.EtfFrame();
    // What the ETF form lacks leaves it as it was.
    q.msg->SetClOrdId("CLORD00001");
    q.msg->SetExecId("EXEC1");
    q.msg->SetBatchClOrdNo(5);
    q.msg->SetTradeOrderQueryCondition(2);
    EXPECT_EQ(q.EtfFrame(), etf_before);
    // Shows that the setters above did act, so the unchanged ETF frame is not just the result of
    // calls that wrote nowhere.
    EXPECT_EQ(std::string(q.enhanced()->GetExecId()), "EXEC1");

    Fill(q.msg);
    // All eight bytes differ, so a form that cut the number short or swapped its bytes would not
    // compare equal.
    q.impl()->SetClientSeqId(0x0102030405060708);
    q.impl()->SetClientFeatureCode("PC;IIP=127.0.0.1");
    // Four getters of the enhanced list are absent from this one: GetClOrdId, GetExecId,
    // GetBatchClOrdNo and GetTradeOrderQueryCondition. The ETF form has no such fields.
    EXPECT_IN_ETF(q, GetCustId)
    EXPECT_IN_ETF(q, GetFundAccountId)
    EXPECT_IN_ETF(q, GetAccountId)
    EXPECT_IN_ETF(q, GetPassword)
    EXPECT_IN_ETF(q, GetMarketId)
    EXPECT_IN_ETF(q, GetSecurityId)
    EXPECT_IN_ETF(q, GetBusinessType)
    EXPECT_IN_ETF(q, GetReturnNum)
    EXPECT_IN_ETF(q, GetReturnSeq)
    EXPECT_IN_ETF(q, GetClOrdNo)
    EXPECT_IN_ETF(q, GetQueryIndex)
    EXPECT_IN_ETF(q, GetClientSeqId)
    EXPECT_IN_ETF(q, GetClientFeatureCode)
    EXPECT_IN_ENHANCED(q, GetCustId)
    EXPECT_IN_ENHANCED(q, GetFundAccountId)
    EXPECT_IN_ENHANCED(q, GetAccountId)
    EXPECT_IN_ENHANCED(q, GetPassword)
    EXPECT_IN_ENHANCED(q, GetMarketId)
    EXPECT_IN_ENHANCED(q, GetSecurityId)
    EXPECT_IN_ENHANCED(q, GetBusinessType)
    EXPECT_IN_ENHANCED(q, GetReturnNum)
    EXPECT_IN_ENHANCED(q, GetReturnSeq)
    EXPECT_IN_ENHANCED(q, GetClOrdNo)
    EXPECT_IN_ENHANCED(q, GetClOrdId)
    EXPECT_IN_ENHANCED(q, GetExecId)
    EXPECT_IN_ENHANCED(q, GetBatchClOrdNo)
    EXPECT_IN_ENHANCED(q, GetTradeOrderQueryCondition)
    EXPECT_IN_ENHANCED(q, GetQueryIndex)
    EXPECT_IN_ENHANCED(q, GetClientSeqId)
    EXPECT_IN_ENHANCED(q, GetClientFeatureCode)
    // And the plain form holds what was set.
    EXPECT_STREQ(q.msg->GetCustId(), "CUST0001");
    // Forms that agree could still agree on a wrong value, so literal values are checked as well.
    EXPECT_EQ(q.msg->GetMarketId(), 102);
    EXPECT_EQ(q.msg->GetClOrdNo(), -12);
    EXPECT_STREQ(q.msg->GetExecId(), "EXEC0000000000000000000000000001");
    EXPECT_EQ(q.msg->GetBatchClOrdNo(), UINT64_MAX);
    EXPECT_EQ(q.msg->GetTradeOrderQueryCondition(), 3);
    EXPECT_EQ(q.msg->GetQueryIndex(), 77);
    EXPECT_EQ(q.impl()->GetClientSeqId(), 0x0102030405060708);
    EXPECT_STREQ(q.impl()->GetClientFeatureCode(), "PC;IIP=127.0.0.1");
    // A null text writes nowhere.
    q.msg->SetCustId(nullptr);
    q.impl()->SetClientFeatureCode(nullptr);
    EXPECT_EQ(std::string(q.etf()->GetCustId()), "CUST0001");
    EXPECT_EQ(std::string(q.enhanced()->GetClientFeatureCode()), "PC;IIP=127.0.0.1");
}

TEST(CashTradeOrderQuery, PasswordIsKeyedAgainInEveryFormWhenTheCustIdChanges) {
    ScopedTaggedTransforms tagged;
    Query q;
    // Set before any customer id is known, so the clear text has to be kept for keying later.
    q.msg->SetPassword("pw");
    q.msg->SetCustId("C1");
    q.msg->SetCustId("C2");
    // The stored text is derived from the clear password each time: after C1 and then C2 it is
    // S:pw|C2, not a tag wrapped around the earlier S:pw|C1.
    EXPECT_EQ(std::string(q.plain()->GetPassword()), "S:pw|C2");
    EXPECT_EQ(std::string(q.etf()->GetPassword()), "S:pw|C2");
    EXPECT_EQ(std::string(q.enhanced()->GetPassword()), "S:pw|C2");
    EXPECT_EQ(std::string(q.etf()->GetCustId()), "C2");
}

TEST(CashTradeOrderQuery, PasswordStoredBeforeStartUpIsTransformedInEveryFormWhenStamped) {
    Query q;
    {
        ScopedNoTransforms none;
        q.msg->SetCustId("C1");
        q.msg->SetPassword("pw");
        // With no transform installed the clear text goes into the form as it is.
        EXPECT_EQ(std::string(q.etf()->GetPassword()), "pw");
    }
    ScopedTaggedTransforms tagged;
    // Stamping the sequence id is the trigger. No password or customer id setter runs after the
    // transform appears, yet the three forms must hold the keyed text.
    q.impl()->SetClientSeqId(1);
    EXPECT_EQ(std::string(q.plain()->GetPassword()), "S:pw|C1");
    EXPECT_EQ(std::string(q.etf()->GetPassword()), "S:pw|C1");
    EXPECT_EQ(std::string(q.enhanced()->GetPassword()), "S:pw|C1");
}

TEST(CashTradeOrderQuery, DeserializeLoadsThePlainFormAndCopiesItIntoTheOthers) {
    ScopedTaggedTransforms tagged;
    Query from;
    Fill(from.msg);
    // Fill left 3 here and 1 in the business type. The 0 set next differs from the ETF preset of
    // 12, so the copy into that form can be seen.
    from.msg->SetTradeOrderQueryCondition(2);
    from.msg->SetBusinessType(0);
    from.impl()->SetClientSeqId(99);
    from.impl()->SetClientFeatureCode("PC");

    Query to;
    // Any value but -1 will do: it makes the reset visible.
    to.impl()->m_instance_id = 4;
    ZORSerializedMsg frame = from.msg->Serialize();
    // One byte short is refused. The instance id is reset even so, but the ETF form keeps its
    // preset 12, so nothing was copied into it.
    EXPECT_FALSE(to.msg->Deserialize({frame.size - 1, frame.data}));
    EXPECT_EQ(to.impl()->m_instance_id, -1);
    EXPECT_EQ(to.etf()->GetBusinessType(), 12);

    ASSERT_TRUE(to.msg->Deserialize(frame));
    EXPECT_EQ(Hex(std::string(to.plain()->Data(), to.plain()->Size())), Hex(from.Frame()));
    // One side is made a std::string so that the texts are compared and not two pointers.
    EXPECT_EQ(std::string(to.impl()->ToString()), from.impl()->ToString());
    EXPECT_EQ(to.msg->GetTradeOrderQueryCondition(), 2);
    EXPECT_EQ(to.enhanced()->GetTradeOrderQueryCondition(), 2);
    EXPECT_EQ(to.etf()->GetBusinessType(), 0);  // the plain form's, over the ETF preset
    EXPECT_EQ(std::string(to.enhanced()->GetCustId()), "CUST0001");
    EXPECT_EQ(std::string(to.etf()->GetClientFeatureCode()), "PC");
    EXPECT_EQ(to.enhanced()->GetClientSeqId(), 99);
    EXPECT_EQ(to.enhanced()->GetBatchClOrdNo(), UINT64_MAX);
    // The password as stored, not transformed again; a new cust_id cannot derive it again.
    EXPECT_EQ(std::string(to.etf()->GetPassword()), "S:pw|CUST0001");
    EXPECT_EQ(std::string(to.enhanced()->GetPassword()), "S:pw|CUST0001");
    // A loaded query has only the transformed password and no clear text, so the new id reaches
    // the forms while the password stays keyed to CUST0001.
    to.msg->SetCustId("C9");
    EXPECT_EQ(std::string(to.etf()->GetPassword()), "S:pw|CUST0001");
    EXPECT_EQ(std::string(to.etf()->GetCustId()), "C9");
}

TEST(CashTradeOrderQuery, PrintFormLeavesTheQueryConditionOut) {
    ScopedNoTransforms none;
    Query q;
    Fill(q.msg);
    // Fill set the condition to 3, but no such field is printed. The two-character password shows
    // as six stars, and the last field is followed by a bar before the closing bracket.
    EXPECT_STREQ(q.impl()->ToString(),
                 "ZORReqCashTradeOrderQueryMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "account_id=A123456789|password=******|market_id=102|security_id=000001|"
                 "business_type=1|return_num=50|return_seq=2|cl_ord_no=-12|cl_ord_id=CLORD00001|"
                 "exec_id=EXEC0000000000000000000000000001|batch_cl_ord_no=18446744073709551615|"
                 "query_index=77|>");
}

}  // namespace trade_order_query_test
}  // namespace zovuv_ori
}  // namespace zor

#undef EXPECT_IN_ETF
#undef EXPECT_IN_ENHANCED
