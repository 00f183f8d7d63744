// The version, configuration-info and registration messages: default frames byte for byte,
// their print texts, and the layouts that move with yeb_info.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/wire/config_info_messages.h"
#include "client/wire/registration_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace session_messages_test {

using zor_test::Hex;
using zor_test::Unhex;

// One row per message class, with the expected header words and print text. A row holds a function
// pointer and no message, so the table stays constant and each message is built when the loop
// reaches its row.
struct Golden {
    std::unique_ptr<ExternalMessageBase> (*make)();
    const char* hex;
    uint32_t type;
    uint16_t version;
    uint32_t body_length;
    const char* text;
};

// Gives every class a factory of the same type, returning the base pointer, so that its address
// fits the make column.
template <class M>
std::unique_ptr<ExternalMessageBase> Make() {
    return std::make_unique<M>();
}

TEST(SessionMessagesTest, DefaultFramesMatchTheGoldenTable) {
    const std::string spaces32(32, ' ');
    // An empty yeb_info still takes 4 bytes for its length word, which is why the shortest body is
    // 4. The others add their fixed parts: 32 + 4 = 36 for the version text, 4 + 8 = 12 for eight
    // one-byte switches or one 64-bit flag, and 4 + 2 + 4 = 10 for the registration result.
    const Golden kTable[] = {
        {Make<VobMsgReqVobConfigInfo_v8>, "007a1219 0008 0000 00000000 00000004 00000000 00000000",
         8000025, 8, 4, "VobMsgReqVobConfigInfo_v8: <yeb_info=|> "},
        {Make<VobMsgVOBVersionQuery_v8>, "007a1218 0008 0000 00000000 00000004 00000000 00000000",
         8000024, 8, 4, "VobMsgVOBVersionQuery_v8: <yeb_info=|> "},
        {Make<VobMsgVOBVersionQueryResult_v8>,
         "007b98b8 0008 0000 00000000 00000024"
         " 2020202020202020202020202020202020202020202020202020202020202020"
         " 00000000 00000000",
         8100024, 8, 36, "VobMsgVOBVersionQueryResult_v8: <vob_version=|yeb_info=|> "},
        {Make<VobMsgVobConfigInfoResult_v8>,
         "007b98b9 0008 0000 00000000 0000000c 00000000 0000000000000000 00000000", 8100025, 8, 12,
         "VobMsgVobConfigInfoResult_v8: <yeb_info=|"
         "client_feature_code_auto_acquisition_switch=0|"
         "is_supported_subscribe_customized_users=0|is_supported_deliver_error_message=0|"
         "business_abstract_type=0|is_fpga_mode=0|is_supported_fpga_upper_limit=0|"
         "is_supported_function_flag=0|is_supported_unify_login=0|> "},
        {Make<VobMsgFunctionFlagRegister>,
         "00000028 0000 0000 00000000 0000000c 00000000 0000000000000000 00000000", 40, 0, 12,
         "VobMsgFunctionFlagRegister: <yeb_info=|function_flag=0|> "},
        {Make<VobMsgHardwareConnectionRegister>,
         "00000026 0000 0000 00000000 00000004 00000000 00000000", 38, 0, 4,
         "VobMsgHardwareConnectionRegister: <yeb_info=|> "},
        {Make<VobMsgHardwareConnectionRegisterResult>,
         "00000027 0000 0000 00000000 0000000a 00000000 0000 00000000 00000000", 39, 0, 10,
         "VobMsgHardwareConnectionRegisterResult: <yeb_info=|reason_code=0|reason_message=|> "},
    };
    for (const Golden& g : kTable) {
        std::unique_ptr<ExternalMessageBase> m = g.make();
        SCOPED_TRACE(g.text);
        std::string expected = Unhex(g.hex);
        EXPECT_EQ(Hex(std::string_view(m->Data(), m->Size())), Hex(expected));
        // The body length leaves out the 16 header bytes and the 4 closing zero bytes, hence the
        // 20.
        EXPECT_EQ(m->Size(), g.body_length + 20);
        EXPECT_EQ(m->MsgType(), g.type);
        EXPECT_EQ(m->MsgVersion(), g.version);
        EXPECT_EQ(LoadBE<uint32_t>(m->Data() + 12), g.body_length);
        EXPECT_STREQ(m->ToString(), g.text);

        // Wrapped again, the same bytes print the same text.
        std::unique_ptr<ExternalMessageBase> wrapped(m->Clone());
        EXPECT_STREQ(wrapped->ToString(), g.text);
    }
}

TEST(SessionMessagesTest, DefaultConstructorAllocatesExactlyTheFrame) {
    VobMsgVOBVersionQueryResult_v8 result;
    // 16 + 36 + 4 bytes, with nothing spare. The registration result follows the same sum with 16
    // + 10 + 4.
    EXPECT_EQ(result.Capacity(), 56u);
    VobMsgHardwareConnectionRegisterResult reg;
    EXPECT_EQ(reg.Capacity(), 30u);
}

TEST(SessionMessagesTest, ConfigInfoSwitchesMoveWithYebInfo) {
    VobMsgVobConfigInfoResult_v8 m;
    // The switches lie behind yeb_info, so its ten characters push them back. They start at 16 + 4
    // + 10 = 30 instead of 20, and the setters that follow have to work out their place from the
    // current yeb_info length.
    m.SetYebInfo("0123456789", 10);
    m.SetIsFpgaMode(1);
    m.SetBusinessAbstractType(2);
    m.SetIsSupportedUnifyLogin(7);
    EXPECT_EQ(m.Size(), 42u);
    // 4 for the length word, 10 for the text and 8 for the switches.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 22u);
    // is_fpga_mode is the fifth switch, so it is at 30 + 4. business_abstract_type is the fourth
    // and sits one byte before it.
    EXPECT_EQ(m.Data()[34], 1);  // is_fpga_mode
    EXPECT_EQ(m.Data()[33], 2);  // business_abstract_type
    EXPECT_EQ(m.GetYebInfo(), "0123456789");
    EXPECT_EQ(m.GetIsFpgaMode(), 1);
    EXPECT_EQ(m.GetIsSupportedUnifyLogin(), 7);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgVobConfigInfoResult_v8: <yeb_info=0123456789|"
                 "client_feature_code_auto_acquisition_switch=0|"
                 "is_supported_subscribe_customized_users=0|is_supported_deliver_error_message=0|"
                 "business_abstract_type=2|is_fpga_mode=1|is_supported_fpga_upper_limit=0|"
                 "is_supported_function_flag=0|is_supported_unify_login=7|> ");
}

TEST(SessionMessagesTest, OlderGatewaySendingFourSwitchesReadsTheRestAsZero) {
    // yeb_info empty, then only the first four switches: body_length 8.
    std::string bytes = Unhex("007b98b9 0008 0000 00000000 00000008 00000000 01020302 00000000");
    VobMsgVobConfigInfoResult_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetClientFeatureCodeAutoAcquisitionSwitch(), 1);
    EXPECT_EQ(m.GetIsSupportedSubscribeCustomizedUsers(), 2);
    EXPECT_EQ(m.GetIsSupportedDeliverErrorMessage(), 3);
    EXPECT_EQ(m.GetBusinessAbstractType(), 2);
    // From this switch on the positions are 24 and up, behind the end of the body. Each one reads
    // as zero by itself, without affecting the four in front.
    EXPECT_EQ(m.GetIsFpgaMode(), 0);
    EXPECT_EQ(m.GetIsSupportedFpgaUpperLimit(), 0);
    EXPECT_EQ(m.GetIsSupportedFunctionFlag(), 0);
    EXPECT_EQ(m.GetIsSupportedUnifyLogin(), 0);
    EXPECT_NE(std::string(m.ToString()).find("business_abstract_type=2|is_fpga_mode=0|"),
              std::string::npos);
}

TEST(SessionMessagesTest, VersionTextIsPaddedAndReadWithoutTrailingSpaces) {
    VobMsgVOBVersionQueryResult_v8 m;
    EXPECT_EQ(m.GetVobVersion(), "");
    m.SetVobVersion("VOB_X_V3.2.3.3", 14);
    // The 14 characters are followed by 18 spaces to fill the fixed width of 32.
    EXPECT_EQ(std::string(m.Data() + 16, 32), "VOB_X_V3.2.3.3" + std::string(18, ' '));
    EXPECT_EQ(m.GetVobVersion(), "VOB_X_V3.2.3.3");
    const std::string longer(40, 'v');
    // 40 characters are cut to 32. With no space at the end there is nothing to trim, so the
    // getter returns the full width, and the fixed field leaves the frame size at 56.
    m.SetVobVersion(longer.data(), 40);
    EXPECT_EQ(m.GetVobVersion(), std::string(32, 'v'));
    EXPECT_EQ(m.Size(), 56u);
    // yeb_info after the fixed text still reads.
    m.SetYebInfo("abc", 3);
    EXPECT_EQ(m.GetYebInfo(), "abc");
    EXPECT_STREQ(m.ToString(), ("VobMsgVOBVersionQueryResult_v8: <vob_version=" +
                                std::string(32, 'v') + "|yeb_info=abc|> ")
                                   .c_str());
}

TEST(SessionMessagesTest, FunctionFlagIsBigEndianAndMovesWithYebInfo) {
    VobMsgFunctionFlagRegister m;
    // With an empty yeb_info the flag starts at 16 + 4 = 20. The value 5 in the last of its eight
    // bytes shows the byte order.
    m.SetFunctionFlag(5);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 20, 8)), "00 00 00 00 00 00 00 05");
    EXPECT_STREQ(m.ToString(), "VobMsgFunctionFlagRegister: <yeb_info=|function_flag=5|> ");

    // The flag is already set when yeb_info grows, so the setter has to shift it along. Three
    // characters move it from 20 to 23 and make the body 4 + 3 + 8 = 15 bytes.
    m.SetYebInfo("abc", 3);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 15u);
    EXPECT_EQ(LoadBE<uint64_t>(m.Data() + 23), 5u);
    EXPECT_EQ(m.GetFunctionFlag(), 5u);
    // The top bit is set to show that the flag is handled as unsigned. A signed print would give a
    // negative number instead of 9223372036854775812.
    m.SetFunctionFlag(0x8000000000000004ull);
    EXPECT_EQ(m.GetFunctionFlag(), 0x8000000000000004ull);
    EXPECT_NE(std::string(m.ToString()).find("function_flag=9223372036854775812|"),
              std::string::npos);
}

TEST(SessionMessagesTest, RegistrationResultReadsReasonCodeOrZeroWhenTruncated) {
    VobMsgHardwareConnectionRegisterResult built;
    built.SetReasonCode(1);
    built.SetReasonMessage("no", 2);
    // The result is read through a second message over the same bytes, as a received frame would
    // be. The built message has to stay alive as long as this one.
    VobMsgHardwareConnectionRegisterResult refused(built.Data(), built.Size());
    EXPECT_EQ(refused.GetReasonCode(), 1);
    EXPECT_EQ(refused.GetReasonMessage(), "no");
    EXPECT_STREQ(refused.ToString(),
                 "VobMsgHardwareConnectionRegisterResult: <yeb_info=|reason_code=1|"
                 "reason_message=no|> ");

    // The body ends after yeb_info: reason_code reads 0 (the gateway admits).
    std::string bytes = Unhex("00000027 0000 0000 00000000 00000004 00000000 00000000");
    VobMsgHardwareConnectionRegisterResult truncated(bytes.data(),
                                                     static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(truncated.GetReasonCode(), 0);
    EXPECT_EQ(truncated.GetReasonMessage(), "");
}

// A reason code of 0 and a missing one both read as 0 through the getter. HasReasonCode tells them
// apart by checking whether both bytes of the field are really there.
TEST(SessionMessagesTest, RegistrationResultTellsWhetherItCarriesReasonCode) {
    VobMsgHardwareConnectionRegisterResult built;
    built.SetReasonCode(0);
    const std::string whole(built.Data(), built.Size());
    struct Row {
        uint32_t body_length;  // announced
        uint32_t held;         // bytes the wrapper sees
        bool present;
    };
    // The field takes offsets 20 and 21, so it needs a body length of at least 6 and at least 22
    // bytes held, and either limit alone can rule it out. With 22 bytes it counts as present even
    // though the announced body of 10 would run on to offset 26.
    const Row rows[] = {
        {10, 30, true},   // whole
        {6, 30, true},    // the body ends right after the field
        {5, 30, false},   // one byte of it
        {4, 30, false},   // the body ends after yeb_info
        {10, 21, false},  // only 21 bytes received
        {10, 22, true},  {0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.body_length) + "/" + std::to_string(row.held));
        std::string copy = whole;
        // The announced length has to be written before the copy below, since the wrapper sees
        // only the copied bytes.
        StoreBE<uint32_t>(copy.data() + 12, row.body_length);
        std::unique_ptr<char[]> held(new char[row.held + 1]);
        std::memcpy(held.get(), copy.data(), row.held);
        // The last row wraps a null pointer of size 0, which must give the answer "not present"
        // and a code of 0 without touching memory.
        VobMsgHardwareConnectionRegisterResult m(row.held == 0 ? nullptr : held.get(), row.held);
        EXPECT_EQ(m.HasReasonCode(), row.present);
        EXPECT_EQ(m.GetReasonCode(), 0);
    }
    // A message built by the default constructor already contains the field, so it counts as
    // present before any setter has run.
    EXPECT_TRUE(VobMsgHardwareConnectionRegisterResult().HasReasonCode());
}

TEST(SessionMessagesTest, CloneOwnsAnExactCopyOrSharesWrappedBytes) {
    VobMsgFunctionFlagRegister built;
    // The default frame is 32 bytes and three more no longer fit, so the buffer grows by one step
    // of 1024.
    built.SetYebInfo("abc", 3);  // capacity 1056 now
    built.SetFunctionFlag(4);
    built.ToString();
    std::unique_ptr<ExternalMessageBase> copy(built.Clone());
    auto& owned = static_cast<VobMsgFunctionFlagRegister&>(*copy);
    EXPECT_NE(owned.Data(), built.Data());
    // The clone drops the spare room: its capacity is the 35 bytes in use, not 1056.
    EXPECT_EQ(owned.Capacity(), owned.Size());
    EXPECT_EQ(std::string(owned.Data(), owned.Size()), std::string(built.Data(), built.Size()));
    owned.SetFunctionFlag(5);
    EXPECT_EQ(built.GetFunctionFlag(), 4u);

    // This message only looks at the bytes of the built one, and its clone looks at the same
    // bytes. No copy is made on the way, so the built message must outlive both.
    VobMsgFunctionFlagRegister wrapped(built.Data(), built.Size());
    std::unique_ptr<ExternalMessageBase> shared(wrapped.Clone());
    EXPECT_EQ(shared->Data(), built.Data());
    EXPECT_EQ(shared->Size(), built.Size());
    EXPECT_EQ(static_cast<VobMsgFunctionFlagRegister&>(*shared).Capacity(), built.Size());
}

// Bytes given to the wrapping constructor are read-only for the message. The setters return
// quietly and the size stays at 30, whether the call would overwrite a field in place or would
// have to grow the frame. A caller who wants to change a received message needs another way than
// calling its setters.
TEST(SessionMessagesTest, SettersOnAWrappedMessageWriteNothing) {
    VobMsgHardwareConnectionRegisterResult built;
    const std::string before(built.Data(), built.Size());
    VobMsgHardwareConnectionRegisterResult wrapped(built.Data(), built.Size());
    wrapped.SetReasonCode(9);
    wrapped.SetYebInfo("grow", 4);
    wrapped.SetReasonMessage("x", 1);
    wrapped.SetReserved1(3);
    wrapped.SetReserved2(4);
    EXPECT_EQ(std::string(built.Data(), built.Size()), before);
    EXPECT_EQ(wrapped.Size(), 30u);
    EXPECT_EQ(wrapped.GetReasonCode(), 0);
}

TEST(SessionMessagesTest, ShortBuffersReadAsDefaults) {
    VobMsgVobConfigInfoResult_v8 full;
    full.SetIsFpgaMode(1);
    // Header fields follow the same rule as body fields. The type takes bytes 0 to 3, so three
    // bytes are too few and it reads as 0.
    VobMsgVobConfigInfoResult_v8 three(full.Data(), 3);
    EXPECT_EQ(three.MsgType(), 0u);
    EXPECT_EQ(three.MsgVersion(), 0u);
    // Five bytes hold the whole type but only half of the version, so the type reads and the
    // version is 0. The body length word is absent too, which makes the body size 0 and gives
    // every field its default.
    VobMsgVobConfigInfoResult_v8 five(full.Data(), 5);
    EXPECT_EQ(five.MsgType(), 8100025u);
    EXPECT_EQ(five.MsgVersion(), 0u);
    EXPECT_EQ(five.GetIsFpgaMode(), 0);
    EXPECT_EQ(five.GetBodySize(), 0u);
    EXPECT_STREQ(
        five.ToString(),
        "VobMsgVobConfigInfoResult_v8: <yeb_info=|client_feature_code_auto_acquisition_switch=0|"
        "is_supported_subscribe_customized_users=0|is_supported_deliver_error_message=0|"
        "business_abstract_type=0|is_fpga_mode=0|is_supported_fpga_upper_limit=0|"
        "is_supported_function_flag=0|is_supported_unify_login=0|> ");

    // With no bytes at all the print text is empty, unlike the five-byte case above, which still
    // prints the name and the default fields.
    VobMsgVobConfigInfoResult_v8 empty(nullptr, 0);
    EXPECT_STREQ(empty.ToString(), "");
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.GetIsFpgaMode(), 0);
}

TEST(SessionMessagesTest, HeaderWordsAreCarried) {
    VobMsgReqVobConfigInfo_v8 m;
    EXPECT_EQ(m.GetReserved1(), 0);
    EXPECT_EQ(m.GetReserved2(), 0u);
    // The announced body length is 4 for an empty yeb_info. GetBodySize returns 8 because it also
    // counts the 4 closing bytes.
    EXPECT_EQ(m.GetBodySize(), 8u);
    m.SetReserved1(0x1234);
    m.SetReserved2(0x89abcdef);
    // The two words fill offsets 6 to 11, between the version and the body length. The setters and
    // the GetHeaderField getters reach the same bytes under different names.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 6, 6)), "12 34 89 ab cd ef");
    EXPECT_EQ(m.GetHeaderField6(), 0x1234);
    EXPECT_EQ(m.GetHeaderField8(), 0x89abcdefu);
    // Receivers ignore them.
    EXPECT_STREQ(m.ToString(), "VobMsgReqVobConfigInfo_v8: <yeb_info=|> ");
}

}  // namespace session_messages_test
}  // namespace zor::vob
