// Business rejection: a frame cut after the reason code, the 50-byte reject text printed
// whole or not at all, and the error id the readers derive from the reason code.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/errors/gateway_code_mapping.h"
#include "client/wire/biz_rejection_message.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace biz_rejection_test {

using zor_test::Unhex;

// Checks the business rejection from both sides: a received frame cut after its reason code, and
// messages filled through setters whose stored bytes, getters and print text are compared. The
// reject text is a fixed field of 50 bytes at offset 38, cut or padded with blanks when set and
// trimmed when read. The last test wraps the bytes of a built message again and maps the reason
// code read from them to an error id.
TEST(BizRejectionTest, FrameEndingAfterTheReasonCodeReadsEmptyTexts) {
    // body_length 22: transact_time, client_seq_id, msg_type and the reason code; 42 bytes.
    std::string bytes = Unhex(
        "007a1206 0008 0000 00000000 00000016 0000000000000001 0000000000000002 007a120d 0064"
        " 00000000");
    ASSERT_EQ(bytes.size(), 42u);
    VobMsgBizRejection_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetTransactTime(), 1);
    EXPECT_EQ(m.GetClientSeqId(), 2);
    EXPECT_EQ(m.GetMsgType(), 8000013u);
    EXPECT_EQ(m.GetRejectReasonCode(), 100);
    EXPECT_EQ(m.GetBusinessRejectText(), "");
    EXPECT_EQ(m.GetUserInfo(), "");
    EXPECT_EQ(m.GetYebInfo(), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgBizRejection_v8: <transact_time=1|client_seq_id=2|msg_type=8000013|"
                 "reject_reason_code=100|business_reject_text=|user_info=|yeb_info=|> ");
}

// Padding and blanks sent at the end look the same on the wire, so both are dropped on reading: "a
// b " is stored as "a b" plus 47 blanks and reads as "a b". An all-blank field reads as empty
// text.
TEST(BizRejectionTest, RejectTextPrintsWithoutTrailingBlanks) {
    const std::string full(50, 'x');
    const std::string longer = std::string(50, 'y') + "-cut";
    struct Row {
        std::string text;
        std::string stored;  // the 50 bytes on the wire
        std::string printed;
    };
    const Row rows[] = {
        {full, full, full},
        {std::string(50, ' '), std::string(50, ' '), ""},
        {longer, std::string(50, 'y'), std::string(50, 'y')},
        {"a b ", "a b" + std::string(47, ' '), "a b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VobMsgBizRejection_v8 m;
        m.SetBusinessRejectText(row.text.data(), static_cast<uint32_t>(row.text.size()));
        m.SetUserInfo("user-info-longer-than-16", 24);
        // The size never depends on the text length: 38 bytes before the text, 50 of text, 16 of
        // user_info, 4 for the empty yeb_info's length and 4 at the end make 112.
        EXPECT_EQ(m.Size(), 112u);
        EXPECT_EQ(std::string(m.Data() + 38, 50), row.stored);
        EXPECT_EQ(m.GetBusinessRejectText(), row.printed);
        EXPECT_EQ(m.GetUserInfo(), "user-info-longer");
        const std::string text = m.ToString();
        EXPECT_NE(text.find("|business_reject_text=" + row.printed + "|user_info="),
                  std::string::npos);
    }
}

TEST(BizRejectionTest, ErrorIdComesFromTheReasonCodeAlone) {
    struct Row {
        uint16_t code;
        const char* text;
        int32_t error_id;
    };
    // A nonzero code is added to 300000, so 56 gives 300056; code 0 stays 0. The last two rows
    // differ only in the text and expect the same id.
    const Row rows[] = {{0, "", 0}, {56, "", 300056}, {100, "", 300100}, {100, "90001", 300100}};
    for (const Row& row : rows) {
        VobMsgBizRejection_v8 m;
        m.SetRejectReasonCode(row.code);
        m.SetBusinessRejectText(row.text, static_cast<uint32_t>(std::strlen(row.text)));
        VobMsgBizRejection_v8 received(m.Data(), m.Size());
        EXPECT_EQ(zor::zovuv_ori::RejectCodeToErrorId(received.GetRejectReasonCode(), ""),
                  row.error_id)
            << row.code;
    }
}

}  // namespace biz_rejection_test
}  // namespace zor::vob
