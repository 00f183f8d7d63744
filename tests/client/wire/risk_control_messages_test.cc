// The risk-control warning push: packed layout with odd-offset numbers, the shift behind the
// strings, short bodies, text fields and the print form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/risk_control_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace risk_control_messages_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Sets everything except the two variable-length strings, which each test chooses for itself. The
// bytes of cl_ord_no all differ, so a wrong byte order or an offset that is one off shows in the
// comparison.
void FillFixedFields(VobMsgRiskControlWarning_v8& m) {
    m.SetClientSeqId(-9);
    m.SetUnifyErrorCode(-2);
    m.SetClOrdNo(0x1112131415161718);
    m.SetBranchId("B1", 2);
    m.SetCustId("C1", 2);
    m.SetFundAccountId("F1", 2);
    m.SetAccountId("A1", 2);
    m.SetMarketId(101);
    m.SetRiskControlIndicator(1022);
    m.SetCalculateDimension(3);
    m.SetWarningValue(12345);
    m.SetIndicatorValue(-1);
}

TEST(RiskControlMessagesTest, DefaultFrameAndPrintText) {
    VobMsgRiskControlWarning_v8 m;
    // The length word 00000067 is 103: 28 bytes up to the end of cl_ord_no, 54 of text and 21 of
    // numbers. With the 16-byte header and the four zero bytes behind the body the frame is 123.
    // Text fields start out as spaces, numbers and string lengths as zeros.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007a1229 0008 0000 00000000 00000067 0000000000000000"
                                       " 00000000 00000000 00000000 0000000000000000") +
                                 Spaces(10 + 16 + 16 + 12) +
                                 Unhex("0000 0000 00 0000000000000000 0000000000000000 00000000")));
    EXPECT_EQ(m.Size(), 123u);
    EXPECT_EQ(m.Capacity(), 123u);
    EXPECT_EQ(m.GetBranchId(), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgRiskControlWarning_v8: <client_seq_id=0|unify_error_code=0|"
                 "unify_error_info=|yeb_info=|cl_ord_no=0|branch_id=|cust_id=|fund_account_id=|"
                 "account_id=|market_id=0|risk_control_indicator=0|calculate_dimension=0|"
                 "warning_value=0|indicator_value=0|> ");
}

// Where each field lands, with empty strings (shift 0) and with 5 + 3 string bytes (shift 8).
TEST(RiskControlMessagesTest, FieldsSitAtTheirPackedOffsets) {
    // Lists just the fields behind both strings, since these all move by the full shift. The width
    // of a field comes from its hex text, padding included. Offsets count from the start of the
    // message: market_id at 98 is 82 within the body.
    struct Row {
        uint32_t offset;  // message offset in the default layout
        const char* hex;
    };
    const std::vector<Row> rows = {
        {36, "1112131415161718"},
        {44, "4231 2020202020202020"},
        {54, "4331 2020202020202020 202020202020"},
        {70, "4631 2020202020202020 202020202020"},
        {86, "4131 2020202020202020 2020"},
        {98, "0065"},
        {100, "03fe"},
        {102, "03"},
        {103, "0000000000003039"},
        {111, "ffffffffffffffff"},
    };
    for (uint32_t shift : {0u, 8u}) {
        SCOPED_TRACE(shift);
        VobMsgRiskControlWarning_v8 m;
        // The strings go in before the fixed fields, so every setter in FillFixedFields has to
        // work out the moved offset by itself. Five and three bytes make the shift of 8.
        if (shift != 0) {
            m.SetUnifyErrorInfo("12345", 5);
            m.SetYebInfo("abc", 3);
        }
        FillFixedFields(m);
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 103 + shift);
        EXPECT_TRUE(IsExact(m));
        for (const Row& row : rows) {
            std::string expected = Unhex(row.hex);
            // Compares the raw bytes, apart from the getters below: a setter and getter sharing
            // the same wrong offset would agree with each other but not with this.
            EXPECT_EQ(Hex(std::string_view(m.Data() + row.offset + shift, expected.size())),
                      Hex(expected))
                << "at " << row.offset;
        }
        EXPECT_EQ(m.GetClOrdNo(), 0x1112131415161718);
        EXPECT_EQ(m.GetAccountId(), "A1");
        EXPECT_EQ(m.GetRiskControlIndicator(), 1022);
        EXPECT_EQ(m.GetCalculateDimension(), 3);
        EXPECT_EQ(m.GetWarningValue(), 12345);
        EXPECT_EQ(m.GetIndicatorValue(), -1);
    }
}

TEST(RiskControlMessagesTest, ShortBodiesReadTheirMissingTailAsDefaults) {
    for (uint32_t shift : {0u, 8u}) {
        SCOPED_TRACE(shift);
        VobMsgRiskControlWarning_v8 built;
        if (shift != 0) {
            built.SetUnifyErrorInfo("12345", 5);
            built.SetYebInfo("abc", 3);
        }
        FillFixedFields(built);

        // The body ends right after account_id.
        std::string bytes = Bytes(built);
        // Only the length word changes; the bytes of the tail are still in the buffer with their
        // values. Reading 0 for market_id, which was set to 101, therefore shows that the body
        // length decides and not the size of the buffer. 82 is account_id's end, 98 in the message
        // less the 16-byte header.
        StoreBE<uint32_t>(bytes.data() + 12, 82 + shift);
        VobMsgRiskControlWarning_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetAccountId(), "A1");
        EXPECT_EQ(m.GetMarketId(), 0);
        EXPECT_EQ(m.GetRiskControlIndicator(), 0);
        EXPECT_EQ(m.GetCalculateDimension(), 0);
        EXPECT_EQ(m.GetWarningValue(), 0);
        EXPECT_EQ(m.GetIndicatorValue(), 0);

        // One byte less: account_id is no longer whole.
        StoreBE<uint32_t>(bytes.data() + 12, 81 + shift);
        VobMsgRiskControlWarning_v8 shorter(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(shorter.GetAccountId(), "");
        EXPECT_EQ(shorter.GetFundAccountId(), "F1");
    }
}

TEST(RiskControlMessagesTest, OverlongErrorInfoLeavesOnlyTheFirstTwoFields) {
    VobMsgRiskControlWarning_v8 built;
    built.SetUnifyErrorInfo("12345", 5);
    FillFixedFields(built);
    std::string bytes = Bytes(built);
    // Offset 28 is the length word of unify_error_info, and it claims far more than the 108-byte
    // body holds. Every later field is located through this length, so none of them can be found
    // and they read as defaults, although their bytes are there. client_seq_id and
    // unify_error_code lie in front of it at fixed places.
    StoreBE<uint32_t>(bytes.data() + 28, 100001);
    VobMsgRiskControlWarning_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetClientSeqId(), -9);
    EXPECT_EQ(m.GetUnifyErrorCode(), -2);
    EXPECT_EQ(m.GetUnifyErrorInfo(), "");
    EXPECT_EQ(m.GetYebInfo(), "");
    EXPECT_EQ(m.GetClOrdNo(), 0);
    EXPECT_EQ(m.GetBranchId(), "");
    EXPECT_EQ(m.GetCustId(), "");
    EXPECT_EQ(m.GetMarketId(), 0);
    EXPECT_EQ(m.GetIndicatorValue(), 0);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgRiskControlWarning_v8: <client_seq_id=-9|unify_error_code=-2|"
                 "unify_error_info=|yeb_info=|cl_ord_no=0|branch_id=|cust_id=|fund_account_id=|"
                 "account_id=|market_id=0|risk_control_indicator=0|calculate_dimension=0|"
                 "warning_value=0|indicator_value=0|> ");
}

TEST(RiskControlMessagesTest, TextFieldsTrimTrailingSpacesAndAreCutOrPadded) {
    struct Case {
        std::string stored;  // 16 bytes
        std::string read;
    };
    // Trailing spaces are padding and are dropped, leading ones belong to the value. The last case
    // fills all 16 bytes, leaving no room for a terminator, so the read must stop at the field's
    // width. Keep it last: the check on cust_id after the loop expects these very bytes.
    const std::vector<Case> cases = {
        {"ABCD" + Spaces(12), "ABCD"},
        {Spaces(16), ""},
        {"  AB" + Spaces(12), "  AB"},
        {"0123456789abcdef", "0123456789abcdef"},
    };
    VobMsgRiskControlWarning_v8 m;
    for (const Case& c : cases) {
        m.SetCustId(c.stored.data(), 16);
        EXPECT_EQ(m.GetCustId(), c.read) << "[" << c.stored << "]";
    }

    // Twelve characters for a 10-byte field: without the cut, "AB" would land on the first two
    // bytes of cust_id at 54.
    m.SetBranchId("0123456789AB", 12);
    EXPECT_EQ(std::string(m.Data() + 44, 10), "0123456789");
    EXPECT_EQ(std::string(m.Data() + 54, 16), "0123456789abcdef");  // cust_id untouched
    // A shorter value over a longer one: the remaining seven bytes must become spaces, or the old
    // digits would read back as "xyz3456789".
    m.SetBranchId("xyz", 3);
    EXPECT_EQ(std::string(m.Data() + 44, 10), "xyz" + Spaces(7));
    EXPECT_EQ(m.GetBranchId(), "xyz");
    EXPECT_EQ(m.Size(), 123u);
}

TEST(RiskControlMessagesTest, PrintsSignedNumbersUnscaled) {
    VobMsgRiskControlWarning_v8 built;
    built.SetUnifyErrorInfo("warn", 4);
    FillFixedFields(built);
    std::string bytes = Bytes(built);
    // Replaces the -2 from FillFixedFields straight in the bytes, at 24, in front of the strings
    // and so not moved by "warn". All bits set must read as -1, not as 4294967295.
    StoreBE<uint32_t>(bytes.data() + 24, 0xFFFFFFFFu);
    VobMsgRiskControlWarning_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetUnifyErrorCode(), -1);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgRiskControlWarning_v8: <client_seq_id=-9|unify_error_code=-1|"
                 "unify_error_info=warn|yeb_info=|cl_ord_no=1230066625199609624|branch_id=B1|"
                 "cust_id=C1|fund_account_id=F1|account_id=A1|market_id=101|"
                 "risk_control_indicator=1022|calculate_dimension=3|warning_value=12345|"
                 "indicator_value=-1|> ");
}

}  // namespace risk_control_messages_test
}  // namespace zor::vob
