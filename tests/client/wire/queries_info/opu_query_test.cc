// OPU query and its answer: golden default frames, head strings that move later fields, OPU
// records holding strings of their own (edited in place, both length words following), the
// record walk, damaged record strings and lengths, and loading a complete frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace opu_query_test {

using namespace zor_test;  // NOLINT: byte builders
using Request = VobMsgOpuQuery_v8;
using Result = VobMsgOpuQueryResult_v8;
using Rec = VobOpuIDArray_v8;

const char* PrintRecord(Result& m, uint32_t i) { return m.OpuIDArrayToString(i); }

struct Opu {
    uint16_t opu_id;
    std::string server_port;
    uint16_t platform_id;
    std::string biz_list;
    std::string target_comp_id;
};
std::string OpuBytes(const Opu& o) {
    std::string rest = BE<uint16_t>(o.opu_id) + Str(o.server_port) + BE<uint16_t>(o.platform_id) +
                       Str(o.biz_list) + Str(o.target_comp_id);
    return BE<uint32_t>(4 + static_cast<uint32_t>(rest.size())) + rest;
}
std::string ResultFrame(const std::vector<Opu>& opus, const std::string& yeb = "") {
    std::string body = Spaces(44) + Zeros(10) + Spaces(16) + Str(yeb) + BE<uint16_t>(102) +
                       Padded("B01", 10) + BE<uint32_t>(static_cast<uint32_t>(opus.size()));
    for (const Opu& o : opus) body += OpuBytes(o);
    return Frame(3100058, body);
}

TEST(OpuQueryTest, DefaultFramesAndPrints) {
    Request q;
    EXPECT_EQ(Hex(Bytes(q)), Hex(Frame(3000058, DefaultRequestHead() + Zeros(2) + Spaces(10))));
    EXPECT_EQ(Hex(Bytes(q).substr(0, 4)), "00 2d c6 fa");
    EXPECT_EQ(q.Size(), 112u);
    EXPECT_EQ(std::string(q.ToString()), std::string("VobMsgOpuQuery_v8: <") +
                                             kDefaultRequestHeadText + "market_id=0|branch_id=|> ");

    Result r;
    EXPECT_EQ(Hex(Bytes(r)),
              Hex(Frame(3100058, DefaultResultHead() + Zeros(2) + Spaces(10) + Zeros(4))));
    EXPECT_EQ(Hex(Bytes(r).substr(0, 4)), "00 2f 4d 9a");
    EXPECT_EQ(r.Size(), 110u);
    EXPECT_EQ(std::string(r.ToString()), std::string("VobMsgOpuQueryResult_v8: <") +
                                             kDefaultResultHeadText + "market_id=0|branch_id=|> ");
    EXPECT_EQ(std::string(r.CurrentRecordMessage()), Bytes(r));
}

// A 4-byte password puts yeb_info's length at body 80, market_id at 84 and branch_id at 86; a
// 2-byte yeb_info in the answer puts market_id at 76, branch_id at 78 and the count at 88.
TEST(OpuQueryTest, HeadStringsMoveLaterFields) {
    Request q;
    q.SetAccountId("A0001", 5);
    q.SetMarketId(field_values::kMarketShangHai);
    q.SetBranchId("B01", 3);
    q.SetClientSeqId(42);
    q.SetPassword("pass", 4);
    EXPECT_EQ(LoadBE<uint32_t>(q.Data() + 12), 96u);
    EXPECT_EQ(Hex(Bytes(q).substr(16 + 72)),
              Hex(Str("pass") + Str("") + BE<uint16_t>(101) + Padded("B01", 10) + Zeros(4)));
    EXPECT_EQ(std::string(q.ToString()),
              "VobMsgOpuQuery_v8: <cust_id=|fund_account_id=|account_id=A0001|client_seq_id=42|"
              "client_feature_code=|user_info=|password=******|yeb_info=|market_id=101|"
              "branch_id=B01|> ");

    Result r;
    r.SetMarketId(102);
    r.SetBranchId("B01", 3);
    r.SetYebInfo("yb", 2);
    EXPECT_EQ(Hex(Bytes(r).substr(16 + 70)),
              Hex(Str("yb") + BE<uint16_t>(102) + Padded("B01", 10) + BE<uint32_t>(0) + Zeros(4)));
    EXPECT_EQ(LoadBE<uint16_t>(r.Data() + 16 + 76), 102);
}

// An appended record is 20 bytes: opu_id, platform_id and the three string lengths at 0. With
// server_port of 4 and biz_list of 3 it is 27 bytes: platform_id at 14, biz_list at 16,
// target_comp_id at 23.
TEST(OpuQueryTest, AppendedRecordsAndTheirStrings) {
    Result m;
    m.AddOpuIDArrayRecord();
    EXPECT_EQ(Hex(Bytes(m).substr(16 + 86)),
              Hex(BE<uint32_t>(1) + BE<uint32_t>(20) + Zeros(16) + Zeros(4)));
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 110u);
    m.SetOpuId(0, 7);
    m.SetServerPort(0, "8080", 4);
    m.SetPlatformId(0, field_values::kPlatformFinance);
    m.SetBizList(0, "a,b", 3);
    const char* rec = m.Data() + 16 + 90;
    EXPECT_EQ(LoadBE<uint32_t>(rec), 27u);
    EXPECT_EQ(LoadBE<uint16_t>(rec + 14), 2);
    EXPECT_EQ(LoadBE<uint32_t>(rec + 16), 3u);
    EXPECT_EQ(LoadBE<uint32_t>(rec + 23), 0u);
    EXPECT_EQ(m.Size(), 110u + 27);
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(std::string(m.OpuIDArrayToString(0)),
              "VobOpuIDArray_v8: <opu_id=7|server_port=8080|platform_id=2|biz_list=a,b|"
              "target_comp_id=|> ");
    EXPECT_STREQ(m.OpuIDArrayToString(1), "");
}

// String edits on records 0, 1 and 2 change the record's length word and body_length alike and
// move everything behind: after each edit the whole frame equals one built from the records.
TEST(OpuQueryTest, RecordStringEditsMoveEverythingBehind) {
    std::vector<Opu> model = {{1, "", 11, "", ""}, {2, "", 12, "", ""}, {3, "", 13, "", ""}};
    Result m;
    m.SetMarketId(102);
    m.SetBranchId("B01", 3);
    for (uint32_t i = 0; i < model.size(); ++i) {
        Rec::SetPlatformId(m, i, 0);  // index past the count: nothing written
        m.AddOpuIDArrayRecord();
        Rec::SetOpuId(m, i, model[i].opu_id);
        Rec::SetPlatformId(m, i, model[i].platform_id);
    }
    ASSERT_EQ(Hex(Bytes(m)), Hex(ResultFrame(model)));

    struct Edit {
        uint32_t record;
        int field;  // 0 server_port, 1 biz_list, 2 target_comp_id
        std::string value;
    };
    const std::vector<Edit> edits = {
        {0, 0, "12345"}, {1, 1, "AB"},  {2, 2, "TGT"}, {1, 0, "9"},
        {0, 0, "1"},     {2, 1, "xyz"}, {1, 1, ""},    {0, 2, std::string(300, 't')},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE("record " + std::to_string(e.record) + " field " + std::to_string(e.field) +
                     " length " + std::to_string(e.value.size()));
        const uint32_t n = static_cast<uint32_t>(e.value.size());
        Opu& o = model[e.record];
        if (e.field == 0) {
            Rec::SetServerPort(m, e.record, e.value.data(), n);
            o.server_port = e.value;
        } else if (e.field == 1) {
            Rec::SetBizList(m, e.record, e.value.data(), n);
            o.biz_list = e.value;
        } else {
            Rec::SetTargetCompId(m, e.record, e.value.data(), n);
            o.target_comp_id = e.value;
        }
        EXPECT_EQ(Hex(Bytes(m)), Hex(ResultFrame(model)));
        EXPECT_TRUE(IsExact(m));
        for (uint32_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(m.GetOpuId(i), model[i].opu_id);
            EXPECT_EQ(m.GetServerPort(i), model[i].server_port);
            EXPECT_EQ(m.GetPlatformId(i), model[i].platform_id);
            EXPECT_EQ(m.GetBizList(i), model[i].biz_list);
            EXPECT_EQ(m.GetTargetCompId(i), model[i].target_comp_id);
        }
    }
}

// Three records: NextRecord succeeds three times, the third onto past the last record, then
// fails; each step's frame holds that record alone.
TEST(OpuQueryTest, CursorWalksTheRecords) {
    const std::vector<Opu> opus = {
        {1, "80", 1, "x", "T1"}, {2, "", 2, "", ""}, {3, "8888", 3, "y,z", ""}};
    const std::string bytes = ResultFrame(opus, "yb");
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetOpuIDArrayPresentCount(), 3u);
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.begin, 3u);
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, true, false}));
    ASSERT_EQ(steps.extracts.size(), 4u);
    EXPECT_EQ(Hex(steps.extracts[2]), Hex(ResultFrame({opus[2]}, "yb")));
    EXPECT_EQ(steps.extracts[3], "");
    ExpectExtractsAreRecords(m, steps, PrintRecord);
}

// A record string whose length is over 100000 or runs past its record reads empty and takes
// the rest of the record; a record shorter than 6 bytes has no opu_id.
TEST(OpuQueryTest, DamagedRecordsReadDefaults) {
    const Opu good = {9, "80", 4, "b", "t"};
    struct Case {
        const char* name;
        std::string record;
        uint16_t opu_id;
        std::string server_port;
        uint16_t platform_id;
    };
    std::string over = BE<uint32_t>(24) + BE<uint16_t>(5) + BE<uint32_t>(100001) + Zeros(14);
    std::string past = BE<uint32_t>(24) + BE<uint16_t>(5) + BE<uint32_t>(15) + Zeros(14);
    const std::vector<Case> cases = {
        {"length over 100000", over, 5, "", 0},
        {"string past its record", past, 5, "", 0},
        {"record of 5 bytes", BE<uint32_t>(5) + "\x01", 0, "", 0},
        {"record of 6 bytes", BE<uint32_t>(6) + BE<uint16_t>(5), 5, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = Spaces(44) + Zeros(10) + Spaces(16) + Str("") + BE<uint16_t>(102) +
                           Padded("B01", 10) + BE<uint32_t>(2) + c.record + OpuBytes(good);
        const std::string bytes = Frame(3100058, body);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetOpuId(0), c.opu_id);
        EXPECT_EQ(m.GetServerPort(0), c.server_port);
        EXPECT_EQ(m.GetPlatformId(0), c.platform_id);
        EXPECT_EQ(m.GetBizList(0), "");
        EXPECT_EQ(m.GetTargetCompId(0), "");
        EXPECT_EQ(m.GetOpuId(1), 9);
        EXPECT_EQ(m.GetTargetCompId(1), "t");
        CursorSteps steps = WalkRecords(m);
        EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
        ExpectExtractsAreRecords(m, steps, PrintRecord);
    }
}

TEST(OpuQueryTest, LoadsACompleteFrame) {
    const std::string bytes = ResultFrame({{1, "80", 1, "x", "T1"}});
    Result m;
    ASSERT_TRUE(m.LoadFrame(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(Bytes(m), bytes);
    EXPECT_EQ(m.Capacity(), bytes.size());
    EXPECT_EQ(m.GetTargetCompId(0), "T1");
    EXPECT_FALSE(m.LoadFrame(bytes.data(), static_cast<uint32_t>(bytes.size()) - 4));
    EXPECT_EQ(Bytes(m), bytes);
}

}  // namespace opu_query_test
}  // namespace zor::vob
