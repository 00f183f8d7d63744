// The session records: the login property's fields and set marks, the customer info read over a
// received login answer with every index checked, the connection info, the client feature code
// parts, and the print forms the session log lines use.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "client/messages/records/client_feature_code_impl.h"
#include "client/messages/records/connection_info_impl.h"
#include "client/messages/records/customer_info_impl.h"
#include "client/messages/records/login_property_impl.h"
#include "client/wire/codec.h"
#include "client/wire/cust_login_messages.h"
#include "zor_zovuv_ori/zor_records.h"

namespace records_test {

using zor::vob::VobMsgCustLoginResp_v8;
using namespace zor::zovuv_ori;

// Pairs NewMessage with DeleteMessage, so the object is given back the proper way even when a
// fatal assertion leaves the test early.
struct LoginPropertyDeleter {
    void operator()(ZORLoginProperty* p) const { ZORLoginProperty::DeleteMessage(p); }
};
using LoginPropertyPtr = std::unique_ptr<ZORLoginProperty, LoginPropertyDeleter>;

// Reaches the set marks and the print form, which the tests read from the implementation class.
// The cast is unchecked: it holds because the objects passed in come from NewMessage, and p must
// not be empty.
const ZORLoginPropertyImpl& Impl(const LoginPropertyPtr& p) {
    return static_cast<const ZORLoginPropertyImpl&>(*p);
}

TEST(LoginProperty, FreshObjectHasTheDefaultsAndNoMarks) {
    LoginPropertyPtr p(ZORLoginProperty::NewMessage());
    EXPECT_STREQ(p->GetUserId(), "");
    EXPECT_STREQ(p->GetBranchId(), "");
    EXPECT_STREQ(p->GetPassword(), "");
    EXPECT_STREQ(p->GetExtraData(), "");
    EXPECT_EQ(p->GetLoginMode(), 2);
    EXPECT_EQ(p->GetConnectChannel(), 0);
    EXPECT_FALSE(Impl(p).HasUserId());
    EXPECT_FALSE(Impl(p).HasPassword());
    // Deleting null is allowed and does nothing.
    ZORLoginProperty::DeleteMessage(nullptr);
}

// One table drives the same steps over three text fields through member pointers, so a new text
// field needs only a row. width is the number of characters the field keeps.
TEST(LoginProperty, TextsAreCutToTheirFieldsAndMarkedAsSet) {
    struct Row {
        const char* name;
        void (ZORLoginProperty::*set)(const char*);
        const char* (ZORLoginProperty::*get)() const;
        size_t width;
        bool (ZORLoginPropertyImpl::*has)() const;  // null: no mark
    };
    const Row rows[] = {
        {"user_id", &ZORLoginProperty::SetUserId, &ZORLoginProperty::GetUserId, 16,
         &ZORLoginPropertyImpl::HasUserId},
        {"branch_id", &ZORLoginProperty::SetBranchId, &ZORLoginProperty::GetBranchId, 10, nullptr},
        {"password", &ZORLoginProperty::SetPassword, &ZORLoginProperty::GetPassword, 1000,
         &ZORLoginPropertyImpl::HasPassword},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so the marks start unset and no text is left from the row
        // before.
        LoginPropertyPtr p(ZORLoginProperty::NewMessage());
        ZORLoginProperty& prop = *p;
        const ZORLoginPropertyImpl& impl = Impl(p);
        (prop.*row.set)(nullptr);  // ignored: no text, no mark
        EXPECT_STREQ((prop.*row.get)(), "");
        // branch_id has no mark, and calling through a null member pointer would be undefined, so
        // each mark check is guarded.
        if (row.has != nullptr) {
            EXPECT_FALSE((impl.*row.has)());
        }

        (prop.*row.set)("");  // an empty text counts as set
        // The mark separates "set to nothing" from "not set": the getter answers an empty text in
        // both cases.
        if (row.has != nullptr) {
            EXPECT_TRUE((impl.*row.has)());
        }

        // Four characters too many, with the alphabet repeated so that a text cut or copied from
        // the wrong place differs. For width 16 the field keeps a to p and loses q to t.
        std::string longer(row.width + 4, 'a');
        for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>('a' + i % 26);
        (prop.*row.set)(longer.c_str());
        EXPECT_EQ((prop.*row.get)(), longer.substr(0, row.width));

        // A shorter text leaves nothing of the longer one; a field may be set from itself.
        (prop.*row.set)("xy");
        EXPECT_STREQ((prop.*row.get)(), "xy");
        (prop.*row.set)((prop.*row.get)() + 1);
        // The source was the second character of the field's own "xy", so source and target
        // overlap and the setter has to cope with that.
        EXPECT_STREQ((prop.*row.get)(), "y");
        (prop.*row.set)(nullptr);
        // Null is ignored on a filled field as well: it does not clear it.
        EXPECT_STREQ((prop.*row.get)(), "y");
    }

    LoginPropertyPtr p(ZORLoginProperty::NewMessage());
    p->SetUserId("12345678901234567890");
    EXPECT_STREQ(p->GetUserId(), "1234567890123456");
    p->SetExtraData("extra");
    // extra_data treats null like the other texts do, keeping the old value.
    p->SetExtraData(nullptr);
    EXPECT_STREQ(p->GetExtraData(), "extra");
    p->SetLoginMode(1);
    p->SetConnectChannel(1);
    EXPECT_EQ(p->GetLoginMode(), 1);
    EXPECT_EQ(p->GetConnectChannel(), 1);
}

TEST(LoginProperty, PrintFormNeverShowsThePassword) {
    LoginPropertyPtr p(ZORLoginProperty::NewMessage());
    // The stars are printed for an empty password too, and their number is fixed, so a log line
    // tells neither the length nor whether a password was set.
    EXPECT_STREQ(Impl(p).ToString(),
                 "ZORLoginProperty: <user_id=|branch_id=|password=******|login_mode=2|"
                 "extra_data=|connect_channel=0|>");
    p->SetUserId("U0001");
    p->SetBranchId("B01");
    p->SetPassword("S3cret!");
    p->SetLoginMode(1);
    p->SetExtraData("x=1");
    p->SetConnectChannel(1);
    const std::string printed = Impl(p).ToString();
    EXPECT_EQ(printed,
              "ZORLoginProperty: <user_id=U0001|branch_id=B01|password=******|login_mode=1|"
              "extra_data=x=1|connect_channel=1|>");
    // Searched without the final '!', so a print that cut the password short by that one character
    // would still be caught.
    EXPECT_EQ(printed.find("S3cret"), std::string::npos);
}

// The object is built inside a local byte array, which stays readable after the destructor has
// run. With ordinary new and delete the memory would be gone before it could be searched.
TEST(LoginProperty, DestructionWipesThePassword) {
    alignas(ZORLoginPropertyImpl) unsigned char storage[sizeof(ZORLoginPropertyImpl)];
    auto* p = new (storage) ZORLoginPropertyImpl();
    const std::string secret = "correct horse battery staple";
    p->SetPassword(secret.c_str());
    const char* begin = reinterpret_cast<const char*>(storage);
    const char* end = begin + sizeof storage;
    // std::search returns end when it finds nothing. This first search proves that the password
    // lies in the object's own bytes; without it, the check after destruction would also pass for
    // a password kept elsewhere.
    ASSERT_NE(std::search(begin, end, secret.begin(), secret.end()), end);
    // Called by hand, since the array owns the memory and there is nothing to delete.
    p->~ZORLoginPropertyImpl();
    EXPECT_EQ(std::search(begin, end, secret.begin(), secret.end()), end);
}

// Two fund accounts: the first with three accounts, the second with none.
VobMsgCustLoginResp_v8 TwoFundAccounts() {
    VobMsgCustLoginResp_v8 m;
    m.SetCustId("C000000000000001", 16);
    m.SetIsMultiPartitions(1);
    // A record has to be added before its fields are set by index: this call makes fund account 0,
    // and each AddAccountUnit(0) below makes its next account j.
    m.AddFundAccountUnit();
    m.SetFundAccountId(0, "F00000000000000A", 16);
    m.SetBranchId(0, "B123456789", 10);
    for (uint32_t j = 0; j < 3; ++j) {
        m.AddAccountUnit(0);
        // The values differ from field to field so that a mix-up shows: j = 1 gives account
        // A00000000001, market 102, role 2 and partition 11.
        const std::string id = "A0000000000" + std::to_string(j);
        m.SetAccountId(0, j, id.data(), static_cast<uint32_t>(id.size()));
        m.SetMarketId(0, j, static_cast<uint16_t>(101 + j));
        m.SetAccountRole(0, j, static_cast<uint8_t>(j + 1));
        m.SetPartitionNo(0, j, static_cast<uint8_t>(10 + j));
    }
    m.AddFundAccountUnit();
    m.SetFundAccountId(1, "F2", 2);
    m.SetBranchId(1, "B2", 2);
    return m;
}

TEST(CustomerInfo, EveryIndexReadsItsRecordOrTheEmptyValue) {
    const VobMsgCustLoginResp_v8 built = TwoFundAccounts();
    // The answer passes through plain bytes, so the customer info is read over a message made from
    // received data and not over the one that built it.
    const std::string bytes(built.Data(), built.Size());
    const VobMsgCustLoginResp_v8 received(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const ZORCustomerInfoImpl impl(&received);
    const ZORCustomerInfo& info = impl;

    // Each text is the object's own for its life: reading another index leaves it as it was.
    const char* cust_id = info.GetCustId();
    // These pointers are kept and compared again at the end of the test, after many other reads.
    // Getters that shared one return buffer would fail there.
    const char* fund_0 = info.GetFundAccountId(0);
    const char* branch_0 = info.GetBranchId(0);
    const char* account_00 = info.GetAccountId(0, 0);
    EXPECT_STREQ(cust_id, "C000000000000001");
    EXPECT_EQ(info.GetIsMultiPartitions(), 1);
    EXPECT_EQ(info.GetFundAccountCount(), 2u);
    EXPECT_STREQ(fund_0, "F00000000000000A");
    EXPECT_STREQ(branch_0, "B123456789");
    EXPECT_STREQ(info.GetFundAccountId(1), "F2");
    EXPECT_STREQ(info.GetBranchId(1), "B2");
    // The channel does not come from the login answer; it stays 0 until SetConnectChannel is
    // called.
    EXPECT_EQ(info.GetConnectChannel(), 0);

    struct Cell {
        uint32_t i, j;
        const char* account_id;
        uint16_t market_id;
        uint8_t role, partition;
    };
    // After the three real accounts come the edges: one past the last account, a fund account
    // without accounts, and one past the last fund account. UINT32_MAX would expose an offset
    // calculation that wraps round to a valid place. All of these read as the empty text and
    // zeros.
    const Cell cells[] = {
        {0, 0, "A00000000000", 101, 1, 10},
        {0, 1, "A00000000001", 102, 2, 11},
        {0, 2, "A00000000002", 103, 3, 12},
        {0, 3, "", 0, 0, 0},
        {1, 0, "", 0, 0, 0},
        {2, 0, "", 0, 0, 0},
        {UINT32_MAX, 0, "", 0, 0, 0},
        {0, UINT32_MAX, "", 0, 0, 0},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(std::to_string(c.i) + "," + std::to_string(c.j));
        EXPECT_STREQ(info.GetAccountId(c.i, c.j), c.account_id);
        EXPECT_EQ(info.GetMarketId(c.i, c.j), c.market_id);
        EXPECT_EQ(info.GetAccountRole(c.i, c.j), c.role);
        EXPECT_EQ(info.GetPartitionNo(c.i, c.j), c.partition);
    }
    // A fund account without accounts and one that does not exist both count 0, so a caller cannot
    // tell them apart by this number.
    const uint32_t counts[][2] = {{0, 3}, {1, 0}, {2, 0}, {UINT32_MAX, 0}};
    for (const auto& [i, n] : counts) EXPECT_EQ(info.GetAccountCount(i), n) << i;
    EXPECT_STREQ(info.GetFundAccountId(2), "");
    EXPECT_STREQ(info.GetBranchId(UINT32_MAX), "");
    EXPECT_STREQ(cust_id, "C000000000000001");
    EXPECT_STREQ(fund_0, "F00000000000000A");
    EXPECT_STREQ(branch_0, "B123456789");
    EXPECT_STREQ(account_00, "A00000000000");
}

// The count words are the peer's claim: only what the bytes can hold is indexed (the bytes after
// the group may pass for records, never more than fit), and every index reads safely.
TEST(CustomerInfo, CountsClaimingMoreRecordsThanPresentAreCapped) {
    const VobMsgCustLoginResp_v8 built = TwoFundAccounts();
    // A writable copy, so the two count words can be overwritten in place while the records behind
    // them stay correct.
    std::string bytes(built.Data(), built.Size());
    zor::vob::StoreBE<uint32_t>(bytes.data() + 49, 1000);  // fund-account count
    zor::vob::StoreBE<uint32_t>(bytes.data() + 83, 50);    // accounts of the first
    const VobMsgCustLoginResp_v8 received(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const ZORCustomerInfoImpl info(&received);
    // The lower bounds say that the real records are still found. The upper ones are loose on
    // purpose of safety only: they allow one record for every four bytes received.
    EXPECT_GE(info.GetFundAccountCount(), 2u);
    EXPECT_LE(info.GetFundAccountCount(), bytes.size() / 4);
    EXPECT_GE(info.GetAccountCount(0), 3u);
    EXPECT_LE(info.GetAccountCount(0), bytes.size() / 4);
    // The last real account still reads correctly although its group now claims 50.
    EXPECT_STREQ(info.GetAccountId(0, 2), "A00000000002");
    // Walks all 50000 claimed index pairs and drops the results. The aim is that no read leaves
    // the received bytes, which would show as a crash or in a memory checker.
    for (uint32_t i = 0; i < 1000; ++i) {
        for (uint32_t j = 0; j < 50; ++j) info.GetAccountId(i, j);
    }
    PrintCustomer(CustomerRecord::Read(&received), 0);

    // Cut short inside the first account record.
    const std::string cut(built.Data(), 100);
    // The first account count, at offset 83, still lies within these 100 bytes and says 3, yet
    // account 0 has to read as empty because its record is not complete.
    const VobMsgCustLoginResp_v8 short_answer(cut.data(), static_cast<uint32_t>(cut.size()));
    const ZORCustomerInfoImpl short_info(&short_answer);
    EXPECT_STREQ(short_info.GetCustId(), "C000000000000001");
    EXPECT_STREQ(short_info.GetAccountId(0, 0), "");
    // The builder set this to 1. The 0 shows that a field behind the cut reads as its default and
    // not as whatever follows in memory.
    EXPECT_EQ(short_info.GetIsMultiPartitions(), 0);
    PrintCustomer(CustomerRecord::Read(&short_answer), 0);

    // With no answer at all, the getters still give empty texts and zero counts, and the print
    // form simply has no FundAccountArray part.
    const ZORCustomerInfoImpl none(nullptr);
    EXPECT_STREQ(none.GetCustId(), "");
    EXPECT_EQ(none.GetFundAccountCount(), 0u);
    EXPECT_EQ(none.GetAccountCount(0), 0u);
    EXPECT_STREQ(none.GetAccountId(0, 0), "");
    EXPECT_EQ(PrintCustomer(CustomerRecord::Read(nullptr), none.GetConnectChannel()),
              "ZORCustomerInfo: <cust_id=|is_multi_partitions=0|connect_channel=0|>");
}

TEST(CustomerInfo, PrintFormNestsTheAccountsInTheirFundAccounts) {
    const VobMsgCustLoginResp_v8 m = TwoFundAccounts();
    ZORCustomerInfoImpl info(&m);
    info.SetConnectChannel(1);
    EXPECT_EQ(info.GetConnectChannel(), 1);
    EXPECT_EQ(
        PrintCustomer(CustomerRecord::Read(&m), info.GetConnectChannel()),
        "ZORCustomerInfo: <cust_id=C000000000000001|is_multi_partitions=1|"
        "FundAccountArray: <fund_account_id=F00000000000000A|branch_id=B123456789|"
        "AccountArray: <account_id=A00000000000|market_id=101|account_role=1|partition_no=10|> "
        "AccountArray: <account_id=A00000000001|market_id=102|account_role=2|partition_no=11|> "
        "AccountArray: <account_id=A00000000002|market_id=103|account_role=3|partition_no=12|> "
        "> "
        "FundAccountArray: <fund_account_id=F2|branch_id=B2|> "
        "connect_channel=1|>");
}

TEST(ConnectionInfo, StartsWithNoSubscriptionAnswerAndTakesTheSessionValues) {
    ZORConnectionInfoImpl impl;
    const ZORConnectionInfo& info = impl;
    EXPECT_EQ(info.GetInstanceId(), 0);
    // 255 stands for "no subscription answer yet", which keeps it apart from the 1 set below and
    // from a plain 0.
    EXPECT_EQ(info.GetMultiChannelResult(), 255);
    EXPECT_EQ(info.GetConnectChannel(), 0);
    // The values are set on the implementation and read through the public reference, which is how
    // the application sees them.
    impl.SetInstanceId(7);
    impl.SetMultiChannelResult(1);
    impl.SetConnectChannel(1);
    EXPECT_EQ(info.GetInstanceId(), 7);
    EXPECT_EQ(info.GetMultiChannelResult(), 1);
    EXPECT_EQ(info.GetConnectChannel(), 1);
}

TEST(ClientFeatureCode, ElevenPartsEachSetAndReadOnItsOwn) {
    struct Part {
        void (*set)(ClientFeatureCode&, const char*);
        const char* (*get)(const ClientFeatureCode&);
    };
// Makes one setter and getter pair from the name of a part. The lambdas capture nothing, so they
// convert to the plain function pointers of Part.
#define ZOR_PART(name)                                               \
    Part {                                                           \
        [](ClientFeatureCode& c, const char* v) { c.Set##name(v); }, \
            [](const ClientFeatureCode& c) { return c.Get##name(); } \
    }
    // The order has to follow the Part enum of ClientFeatureCodeImpl, because the check below
    // turns an index of this table into an enum value.
    const Part parts[] = {ZOR_PART(Prefix), ZOR_PART(IIP), ZOR_PART(IPORT), ZOR_PART(LIP),
                          ZOR_PART(MAC),    ZOR_PART(HD),  ZOR_PART(PCN),   ZOR_PART(CPU),
                          ZOR_PART(PI),     ZOR_PART(VOL), ZOR_PART(Suffix)};
#undef ZOR_PART
    // Stops the build when a part is added to the implementation and not to this table.
    static_assert(std::size(parts) == ClientFeatureCodeImpl::kPartCount);
    ClientFeatureCode* code = ClientFeatureCode::NewMessage();
    for (const Part& part : parts) EXPECT_STREQ(part.get(*code), "");
    // All parts are filled before any is read back, so a setter that wrote into another part's
    // place would be noticed. Each text is a temporary that dies with its statement, so the object
    // has to keep its own copy; the null that follows must leave it alone.
    for (size_t k = 0; k < std::size(parts); ++k) {
        parts[k].set(*code, ("part" + std::to_string(k)).c_str());
        parts[k].set(*code, nullptr);
    }
    const auto* impl = static_cast<const ClientFeatureCodeImpl*>(code);
    for (size_t k = 0; k < std::size(parts); ++k) {
        const std::string want = "part" + std::to_string(k);
        EXPECT_EQ(parts[k].get(*code), want);
        // The public getter and the enum access have to reach the same part; a table in the wrong
        // order fails here.
        EXPECT_EQ(impl->part(static_cast<ClientFeatureCodeImpl::Part>(k)), want);
    }
    // The prefix has no label and the suffix is introduced by "@"; the two middle parts checked
    // here use ";NAME=".
    EXPECT_STREQ(ClientFeatureCodeImpl::kLabels[ClientFeatureCodeImpl::kPrefix], "");
    EXPECT_STREQ(ClientFeatureCodeImpl::kLabels[ClientFeatureCodeImpl::kIIP], ";IIP=");
    EXPECT_STREQ(ClientFeatureCodeImpl::kLabels[ClientFeatureCodeImpl::kVOL], ";VOL=");
    EXPECT_STREQ(ClientFeatureCodeImpl::kLabels[ClientFeatureCodeImpl::kSuffix], "@");
    ClientFeatureCode::DeleteMessage(code);
    ClientFeatureCode::DeleteMessage(nullptr);
}

}  // namespace records_test
