// The information query requests, as the application and the request path use them.
#include "client/messages/requests/info_queries/info_query_requests.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "client/session/crypto/encrypt.h"
#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace info_query_requests_test {

using zor_test::CheckByteForm;
using zor_test::CheckSessionFields;
using zor_test::Hex;
using zor_test::Made;
using zor_test::ScopedNoTransforms;
using zor_test::ScopedTaggedTransforms;
using zor_test::ScopedTransform;

using EtfInfoQuery = ZORReqExtQueryETFInfoMsgImpl;
using EtfComponentQuery = ZORReqExtQueryETFComponentInfoMsgImpl;
using OpuQuery = ZORReqOpuQueryMsgImpl;
using NewShareQuery = ZORReqNewShareHitQueryMsgImpl;

// The local date as one number: 5 January 2024 has tm_year 124 and tm_mon 0, giving 20240000 + 100
// + 5 = 20240105.
int64_t Today() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000LL + (local.tm_mon + 1) * 100 + local.tm_mday;
}

TEST(InfoQueryRequests, EveryAccessorReachesItsWireField) {
    // Keeps the new-share password untransformed, so its row can be compared with the text that
    // was set.
    ScopedNoTransforms none;
    ZOR_CHECK_ROWS_OF(ZORReqExtQueryETFInfoMsg)
    ZOR_CHECK_ROWS_OF(ZORReqExtQueryETFComponentInfoMsg)
    ZOR_CHECK_ROWS_OF(ZORReqOpuQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqNewShareHitQueryMsg)
}

// The presets come from the constructors: pr_type is 0 for the ETF information query and 1 for the
// component query, and the new-share query fills in today as its end date.
TEST(InfoQueryRequests, FreshQueriesHoldTheirPresetsAndPrintTheirDefaults) {
    // The date is taken before and after the queries are made. If midnight passes in between, the
    // end date may match either one.
    const int64_t before = Today();
    Made<EtfInfoQuery> etf;
    Made<EtfComponentQuery> component;
    Made<OpuQuery> opu;
    Made<NewShareQuery> hits;
    const int64_t after = Today();

    EXPECT_EQ(etf.wire()->MsgType(), 3000053u);
    EXPECT_EQ(component.wire()->MsgType(), 3000054u);
    EXPECT_EQ(opu.wire()->MsgType(), 3000058u);
    EXPECT_EQ(hits.wire()->MsgType(), 3000055u);
    EXPECT_EQ(etf.msg->GetPrType(), 0);
    EXPECT_EQ(component.msg->GetPrType(), 1);
    EXPECT_STREQ(etf.impl()->ToString(),
                 "ZORReqExtQueryETFInfoMsg: <market_id=0|security_id=|return_num=0|pr_type=0|>");
    EXPECT_STREQ(component.impl()->ToString(),
                 "ZORReqExtQueryETFComponentInfoMsg: <market_id=0|security_id=|"
                 "component_security_id=|return_num=0|pr_type=1|>");
    EXPECT_STREQ(opu.impl()->ToString(),
                 "ZORReqOpuQueryMsg: <account_id=|market_id=0|branch_id=|>");

    // The new-share query asks up to the day it was made.
    const int64_t end_date = hits.msg->GetEndDate();
    EXPECT_TRUE(end_date == before || end_date == after) << end_date;
    EXPECT_EQ(hits.msg->GetStartDate(), 0);
    EXPECT_EQ(hits.msg->GetHitDate(), 0);
    // The expected text is put together with the date just read, since that part changes from day
    // to day.
    EXPECT_EQ(std::string(hits.impl()->ToString()),
              "ZORReqNewShareHitQueryMsg: <branch_id=|cust_id=|fund_account_id=|account_id=|"
              "password=|market_id=0|security_id=|start_date=0|end_date=" +
                  std::to_string(end_date) + "|hit_date=0|extra_data=|return_num=0|>");

    EXPECT_EQ(etf.impl()->m_instance_id, -1);
    EXPECT_EQ(hits.impl()->m_instance_id, -1);
    EXPECT_TRUE(etf.impl()->Check());
    EXPECT_TRUE(hits.impl()->Check());
    EXPECT_EQ(hits.impl()->BadFieldText(), "");
}

// The ETF queries carry no customer: their head fields go out as blanks.
TEST(InfoQueryRequests, EtfInfoSerializesItsDefaultFrame) {
    Made<EtfInfoQuery> query;
    ZORSerializedMsg frame = query.msg->Serialize();
    ASSERT_EQ(frame.size, 127u);
    // The message type opens the frame with its high byte first: 3000053 is 0x2DC6F5.
    EXPECT_EQ(Hex(std::string(frame.data, 4)), "00 2d c6 f5");  // 3000053
    EXPECT_EQ(std::string(frame.data + 16, 44), std::string(44, ' '));
    // The frame points into the request's own message, so it must be used or copied before the
    // request changes or goes away.
    EXPECT_EQ(frame.data, query.impl()->Data());
}

// Where char is signed, 200 is held as -56. The getter has to return the byte as 200, and the
// frame has to carry it as c8 at offset 122.
TEST(InfoQueryRequests, PrTypeIsSetAsACharAndReadAsANumber) {
    Made<EtfInfoQuery> query;
    query.msg->SetPrType(static_cast<char>(200));
    EXPECT_EQ(query.msg->GetPrType(), 200);
    EXPECT_EQ(Hex(query.Frame().substr(122, 1)), "c8");
    EXPECT_NE(std::string(query.impl()->ToString()).find("|pr_type=200|"), std::string::npos);
}

// The lambdas take `auto*`, so the same callable serves whatever pointer type the checker passes.
// They set differing numbers and texts, as a frame of defaults could not show that a value was
// carried over.
TEST(InfoQueryRequests, ByteFormRoundTripsAndRefusesAFrameOneByteOff) {
    CheckByteForm<EtfInfoQuery>("ETF information", [](auto* m) {
        m->SetMarketId(101);
        m->SetSecurityId("510050");
        m->SetReturnNum(20);
        m->SetPrType(2);
    });
    CheckByteForm<EtfComponentQuery>("ETF component", [](auto* m) {
        m->SetSecurityId("510050");
        m->SetComponentSecurityId("600000");
    });
    CheckByteForm<OpuQuery>("OPU", [](auto* m) {
        m->SetAccountId("A0001");
        m->SetMarketId(102);
        m->SetBranchId("B1");
    });
}

// Deserialize copies the bytes, although Serialize only lends them. Changes to the copy must
// therefore not reach the source, and the two frames have to lie at different addresses.
TEST(InfoQueryRequests, DeserializedCopiesAreIndependent) {
    Made<EtfInfoQuery> from;
    from.msg->SetSecurityId("510050");
    Made<EtfInfoQuery> to;
    ASSERT_TRUE(to.msg->Deserialize(from.msg->Serialize()));
    to.msg->SetSecurityId("510300");
    to.msg->SetReturnNum(7);
    EXPECT_STREQ(from.msg->GetSecurityId(), "510050");
    EXPECT_EQ(from.msg->GetReturnNum(), 0);
    EXPECT_STREQ(to.msg->GetSecurityId(), "510300");
    EXPECT_NE(to.msg->Serialize().data, from.msg->Serialize().data);
}

TEST(InfoQueryRequests, DeserializeRefusesWhatIsNoFrameAndChangesNothing) {
    Made<OpuQuery> query;
    query.msg->SetAccountId("A0001");
    const std::string before = query.Frame();
    const std::string header = before.substr(0, 16);
    // {20, nullptr} has an acceptable size, so it is the missing data that must be noticed. The
    // sizes 0, 16 and 19 come with real data but are below the 20-byte minimum; 16 bytes hold the
    // header and nothing after it.
    const std::vector<ZORSerializedMsg> refused = {
        {0, nullptr}, {20, nullptr}, {0, before.data()}, {16, header.data()}, {19, before.data()},
    };
    for (const ZORSerializedMsg& bytes : refused) {
        SCOPED_TRACE(bytes.size);
        // A value other than -1 is needed here, or the reset below would prove nothing.
        query.impl()->m_instance_id = 5;
        EXPECT_FALSE(query.msg->Deserialize(bytes));
        EXPECT_EQ(query.impl()->m_instance_id, -1);  // the next send stamps it again
        EXPECT_EQ(query.Frame(), before);
    }
}

// The frame's type is not compared, so a foreign or short frame can be loaded; every accessor
// then stays inside it and reads what is there or the default.
TEST(InfoQueryRequests, AccessorsStayInsideAShortOrForeignFrame) {
    const std::string long_text(40, 'X');
    {
        Made<OpuQuery> opu;
        opu.msg->SetAccountId("A0001");
        Made<EtfComponentQuery> query;  // the longer message over the shorter frame
        ASSERT_TRUE(query.msg->Deserialize(opu.msg->Serialize()));
        // Kept to compare sizes later: the setters that follow may change bytes but not the
        // length.
        const std::string loaded = query.Frame();
        query.msg->SetMarketId(101);
        query.msg->SetSecurityId(long_text.c_str());
        query.msg->SetComponentSecurityId(long_text.c_str());
        // These two fields lie past the end of the shorter OPU frame. The writes are dropped, and
        // the getters below return 0 instead of the 9 and 1.
        query.msg->SetReturnNum(9);
        query.msg->SetPrType(1);
        query.impl()->SetClientSeqId(3);
        EXPECT_EQ(query.Frame().size(), loaded.size());
        EXPECT_EQ(query.msg->GetReturnNum(), 0);  // beyond the frame
        EXPECT_EQ(query.msg->GetPrType(), 0);
        EXPECT_EQ(query.impl()->GetClientSeqId(), 3);  // the head both share
        // The feature code is the string both share: it grows the frame where it stands.
        query.impl()->SetClientFeatureCode(long_text.c_str());
        // The feature code was empty before, so the frame grows by exactly its 40 characters.
        EXPECT_EQ(query.Frame().size(), loaded.size() + long_text.size());
        EXPECT_STREQ(query.impl()->GetClientFeatureCode(), long_text.c_str());
        query.impl()->ToString();
    }
    {
        // A bare header: body length 0.
        std::string bare(20, '\0');
        // Gives the frame type 1, which is not that of the query loading it. The body length stays
        // 0, which agrees with the size of 20, so the frame is accepted.
        bare[3] = 1;
        Made<EtfInfoQuery> query;
        ASSERT_TRUE(query.msg->Deserialize({static_cast<uint32_t>(bare.size()), bare.data()}));
        query.msg->SetMarketId(101);
        query.msg->SetSecurityId(long_text.c_str());
        query.msg->SetReturnNum(9);
        query.msg->SetPrType(1);
        query.impl()->SetClientFeatureCode(long_text.c_str());
        // There is no field at all to write to, not even the length of the feature code, so even
        // the string setter leaves the 20 bytes as they were.
        EXPECT_EQ(query.Frame(), bare);
        EXPECT_EQ(query.msg->GetMarketId(), 0);
        EXPECT_STREQ(query.msg->GetSecurityId(), "");
        EXPECT_STREQ(query.impl()->GetClientFeatureCode(), "");
    }
}

// A later cust_id derives the digest again from the clear text the request holds, so the order of
// the two setters does not matter. Unlike the password row of the framework's test request, this
// getter returns the clear text, not the wire value.
TEST(InfoQueryRequests, NewSharePasswordIsDigestedWithTheLatestCustId) {
    ScopedTaggedTransforms tagged;
    {
        Made<NewShareQuery> query;
        query.msg->SetPassword("pw");
        EXPECT_EQ(std::string(query.wire()->GetPassword()), "S:pw|");
        query.msg->SetCustId("C1");
        EXPECT_EQ(std::string(query.wire()->GetPassword()), "S:pw|C1");
        EXPECT_STREQ(query.msg->GetPassword(), "pw");  // the clear text, not the digest
        query.msg->SetCustId("C2");
        EXPECT_EQ(std::string(query.wire()->GetPassword()), "S:pw|C2");
        // A null password neither clears the held text nor changes the digest.
        query.msg->SetPassword(nullptr);
        EXPECT_STREQ(query.msg->GetPassword(), "pw");
    }
    {
        Made<NewShareQuery> query;
        // Deriving without a password would send "S:|C1", which would look like a real one; the
        // field has to stay empty.
        query.msg->SetCustId("C1");  // no password yet: none to send
        EXPECT_EQ(std::string(query.wire()->GetPassword()), "");
        EXPECT_STREQ(query.msg->GetPassword(), "");
    }
}

// A transform is installed here, but one that returns the password as it is, so wire and getter
// agree even though cust_id was set.
TEST(InfoQueryRequests, NewSharePasswordPassesThroughWithSchemaZero) {
    api::EncryptImplTrans pass_through;
    ScopedTransform slot(api::g_sha256_password_encrypt, &pass_through);
    Made<NewShareQuery> query;
    query.msg->SetCustId("C1");
    query.msg->SetPassword("pw");
    EXPECT_EQ(std::string(query.wire()->GetPassword()), "pw");
    EXPECT_STREQ(query.msg->GetPassword(), "pw");
}

TEST(InfoQueryRequests, NewSharePrintNeverShowsThePassword) {
    ScopedTaggedTransforms tagged;
    Made<NewShareQuery> query;
    query.msg->SetPassword("Qz7secret");
    query.msg->SetCustId("C1");
    // Called for its side effect: if the getter leaves a clear copy in the request, it is there
    // when the print form is built.
    query.msg->GetPassword();
    const std::string print = query.impl()->ToString();
    EXPECT_NE(print.find("|password=******|"), std::string::npos) << print;
    EXPECT_EQ(print.find("Qz7secret"), std::string::npos) << print;
    // The digest must stay out of the print form too; "S:" is the mark that the tagged transform
    // puts in front of it.
    EXPECT_EQ(print.find("S:"), std::string::npos) << print;
    // Nor the wire message's own print form.
    EXPECT_EQ(std::string(query.wire()->ToString()).find("Qz7secret"), std::string::npos);
}

// The clear text the getter gave back does not outlive the request in its memory.
TEST(InfoQueryRequests, NewShareClearPasswordIsWipedWithTheRequest) {
    ScopedTaggedTransforms tagged;
    // The wire message lies outside the storage, so the search below looks at the bytes of the
    // request object alone.
    vob::VobMsgNewShareHitQuery_v8 wire;
    alignas(NewShareQuery) unsigned char storage[sizeof(NewShareQuery)];
    // Placement new keeps the memory in the test's hands: after the destructor has run, the array
    // still exists and its bytes can be read.
    auto* query = new (storage) NewShareQuery(&wire);
    query->SetPassword("Qz7secret");
    EXPECT_STREQ(query->GetPassword(), "Qz7secret");
    const std::string bytes_alive(reinterpret_cast<const char*>(storage), sizeof(storage));
    // Shows that the clear text does lie in the object before destruction. Without this, the check
    // at the end could pass because the search never had anything to find.
    EXPECT_NE(bytes_alive.find("Qz7secret"), std::string::npos);
    // Has to be called by hand, since an object made with placement new is not destroyed on its
    // own and must not be deleted.
    query->~NewShareQuery();
    const std::string bytes_after(reinterpret_cast<const char*>(storage), sizeof(storage));
    EXPECT_EQ(bytes_after.find("Qz7secret"), std::string::npos);
}

// The wire field takes the 1500 bytes whole, while the getter's buffer ends at 1000.
TEST(InfoQueryRequests, NewShareExtraDataIsSentWholeAndReadBackUpTo1000Bytes) {
    Made<NewShareQuery> query;
    const std::string data = zor_test::Pattern(1500, 3);
    query.msg->SetExtraData(data.c_str());
    EXPECT_EQ(std::string(query.wire()->GetExtraData()), data);
    EXPECT_EQ(std::string(query.msg->GetExtraData()), data.substr(0, 1000));
    // The fields behind the string moved with it and still read back.
    query.msg->SetReturnNum(50);
    // return_num follows the string, so its place depends on the string's length. Reading it
    // through both request and wire shows that the two use the shifted position.
    EXPECT_EQ(query.msg->GetReturnNum(), 50);
    EXPECT_EQ(query.wire()->GetReturnNum(), 50);
}

// The two false arguments state that the query has neither a client order time nor an order way.
TEST(InfoQueryRequests, NoQueryHasATimeOrAnOrderWay) {
    CheckSessionFields<EtfInfoQuery>("ETF information", false, false);
    CheckSessionFields<EtfComponentQuery>("ETF component", false, false);
    CheckSessionFields<OpuQuery>("OPU", false, false);
    CheckSessionFields<NewShareQuery>("new-share hits", false, false);
}

}  // namespace info_query_requests_test
}  // namespace zovuv_ori
}  // namespace zor
