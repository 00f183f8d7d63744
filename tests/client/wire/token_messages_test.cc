// Token, token-recovery and subscription messages: golden frames, strings that move the
// fields behind them, truncated bodies and copies.

#include "client/wire/token_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace token_messages_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::Hex;
using zor_test::Unhex;

// Builds token, recovery and subscription messages through their setters and compares the frames,
// getters and printed text with literal values. A frame is a 16-byte header, the body and four
// zero bytes, and the header word at offset 12 holds the body length. Strings sit inline as a
// four-byte big-endian length plus text, so a field's offset depends on the strings before it, and
// the tests read neighbours back after a resize. Built messages grow their own buffer, while
// wrapped ones read the received bytes in place. Set passes pointer and length, so embedded zero
// bytes reach the setter.
template <class M>
void Set(M& m, void (M::*setter)(const char*, uint32_t), const std::string& text) {
    (m.*setter)(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(TokenMessagesTest, DefaultFramesMatchTheGoldenTable) {
    struct Golden {
        std::unique_ptr<ExternalMessageBase> m;
        const char* hex;
        // Type and version repeat what the first words of hex already hold, so the accessors are
        // checked separately from the bytes: 007a1216 is 8000022, and the 0008 after it is version
        // 8.
        uint32_t type;
        uint16_t version;
        const char* text;
    };
    // A plain array lets each row own its unique_ptr; a std::vector filled from a braced list
    // would have to copy the rows, which a unique_ptr member forbids.
    Golden table[] = {
        {std::make_unique<VobMsgTokenMsg>(),
         "00000020 0000 0000 00000000 0000000c 00000000 00000000 00000000 00000000", 32, 0,
         "VobMsgTokenMsg: <yeb_info=|token_msg=******|signature=******|> "},
        {std::make_unique<VobMsgReqSubscTokenMsg>(),
         "00000021 0000 0000 00000000 00000005 00000000 00 00000000", 33, 0,
         "VobMsgReqSubscTokenMsg: <yeb_info=|token_retention_flag=0|> "},
        {std::make_unique<VobMsgReqSubscTokenResultMsg>(),
         "00000022 0000 0000 00000000 00000005 00000000 00 00000000", 34, 0,
         "VobMsgReqSubscTokenResultMsg: <yeb_info=|subsc_ret=0|> "},
        {std::make_unique<VobMsgTokenRecoveryMsg>(),
         "00000023 0000 0000 00000000 00000010 00000000 00000000 00000000 00000000 00000000", 35, 0,
         "VobMsgTokenRecoveryMsg: <yeb_info=|token_msg=******|signature=******|is_unify_login=0|"
         "multi_channel_flag=0|is_first_login=0|multi_channel_result=0|> "},
        {std::make_unique<VobMsgSubscriptMsg_v8>(),
         "007a1216 0008 0000 00000000 00000005 00 00000000 00000000", 8000022, 8,
         "VobMsgSubscriptMsg_v8: <multi_channel_flag=0|yeb_info=|> "},
        {std::make_unique<VobMsgSubscriptMsgResult_v8>(),
         "007a1217 0008 0000 00000000 00000005 00 00000000 00000000", 8000023, 8,
         "VobMsgSubscriptMsgResult_v8: <sub_ret=0|yeb_info=|> "},
    };
    for (Golden& g : table) {
        SCOPED_TRACE(g.text);
        // Passing the expected text through Unhex and Hex drops its grouping spaces, so both sides
        // have one form and a mismatch prints as readable hex.
        EXPECT_EQ(Hex(Bytes(*g.m)), Hex(Unhex(g.hex)));
        EXPECT_EQ(g.m->MsgType(), g.type);
        EXPECT_EQ(g.m->MsgVersion(), g.version);
        // token_msg and signature print as ****** even here, where both are empty. The body-case
        // strings further down show the same fields in clear.
        EXPECT_STREQ(g.m->ToString(), g.text);
    }
}

TEST(TokenMessagesTest, RequestsMatchTheirBuiltImages) {
    VobMsgReqSubscTokenMsg req;
    req.SetTokenRetentionFlag(1);
    EXPECT_EQ(Hex(Bytes(req)), Hex(Unhex("00000021 0000 0000 00000000 00000005 00000000 01"
                                         " 00000000")));
    // 16 header bytes, a 5-byte body and 4 closing bytes make 25. Setting a one-byte flag
    // overwrites it in place, so the block keeps its default size.
    EXPECT_EQ(req.Capacity(), 25u);
    EXPECT_EQ(req.GetTokenRetentionFlag(), 1);

    VobMsgSubscriptMsg_v8 sub;
    sub.SetMultiChannelFlag(255);
    EXPECT_EQ(Hex(Bytes(sub)), Hex(Unhex("007a1216 0008 0000 00000000 00000005 ff 00000000"
                                         " 00000000")));
    // The largest byte value must come back and print as 255, which holds only if the flag is read
    // as unsigned.
    EXPECT_EQ(sub.GetMultiChannelFlag(), 255);
    EXPECT_STREQ(sub.ToString(), "VobMsgSubscriptMsg_v8: <multi_channel_flag=255|yeb_info=|> ");

    // The flag stays at offset 16 when yeb_info grows behind it.
    Set(sub, &VobMsgSubscriptMsg_v8::SetYebInfo, std::string("tier"));
    // Four bytes of text raise the body length from 5 to 9 and the string's own length word from 0
    // to 4; both must change together.
    EXPECT_EQ(Hex(Bytes(sub)), Hex(Unhex("007a1216 0008 0000 00000000 00000009 ff 00000004"
                                         " 74696572 00000000")));
    EXPECT_EQ(sub.GetMultiChannelFlag(), 255);
    EXPECT_EQ(sub.GetYebInfo(), "tier");
}

// The four flags are set first, to different values, so that a later string insert that loses,
// swaps or overwrites one shows up in the bytes.
TEST(TokenMessagesTest, TokenStringsMoveTheFieldsBehindThem) {
    VobMsgTokenRecoveryMsg m;
    m.SetIsUnifyLogin(1);
    m.SetMultiChannelFlag(2);
    m.SetIsFirstLogin(3);
    m.SetMultiChannelResult(4);
    Set(m, &VobMsgTokenRecoveryMsg::SetTokenMsg, std::string("0123456789"));
    // The default body is 16 bytes, three length words and four flags, and ten bytes of token make
    // it 26. The flags move from offset 28 to 38.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 26u);
    EXPECT_EQ(m.Size(), 46u);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("00000023 0000 0000 00000000 0000001a 00000000"
                                       " 0000000a 30313233343536373839 00000000 01020304"
                                       " 00000000")));

    // The strings are filled out of wire order: signature goes in behind the token, then yeb_info
    // in front of both. The last insert has to shift a stored token and signature, and the flags
    // end at offset 42.
    Set(m, &VobMsgTokenRecoveryMsg::SetSignature, std::string("sig"));
    Set(m, &VobMsgTokenRecoveryMsg::SetYebInfo, std::string("y"));
    EXPECT_EQ(m.GetYebInfo(), "y");
    EXPECT_EQ(m.GetTokenMsg(), "0123456789");
    EXPECT_EQ(m.GetSignature(), "sig");
    EXPECT_EQ(m.GetIsUnifyLogin(), 1);
    EXPECT_EQ(m.GetMultiChannelFlag(), 2);
    EXPECT_EQ(m.GetIsFirstLogin(), 3);
    EXPECT_EQ(m.GetMultiChannelResult(), 4);
    EXPECT_TRUE(zor_test::IsExact(m));
}

// A setter stores at most 100000 bytes of token_msg. The steps run on one message in this order,
// since the later two depend on the block the first one grew.
TEST(TokenMessagesTest, OverlongTokenIsCutAndAShortOneShrinksTheBody) {
    struct Step {
        uint32_t length;
        uint32_t body_length, size, capacity;
    };
    // With "SIG" set the frame is 39 bytes in a block of 36 + 1024; 100000 more bytes need
    // 97 further steps.
    const uint32_t grown = 1060 + 97 * 1024;
    // Body length is 19 plus the stored token: 12 for the length words, 3 for "SIG" and 4 for the
    // flags. So 100001 bytes are stored as 100000 and give 100019, and the frame adds 20. Capacity
    // stays at its peak when the token shrinks.
    const std::vector<Step> steps = {
        {100001, 100019, 100039, grown},
        {3, 22, 42, grown},
        {0, 19, 39, grown},
    };
    VobMsgTokenRecoveryMsg m;
    Set(m, &VobMsgTokenRecoveryMsg::SetSignature, std::string("SIG"));
    m.SetIsUnifyLogin(7);
    m.SetMultiChannelResult(9);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.length);
        std::string token(s.length, 't');
        // The pattern repeats every 251 bytes, which does not divide the 1024-byte growth step, so
        // a block copied to the wrong place is noticed. It also starts with a zero byte, which a
        // setter stopping at a terminator would lose.
        for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<char>(i % 251);
        Set(m, &VobMsgTokenRecoveryMsg::SetTokenMsg, token);
        const uint32_t stored = std::min<uint32_t>(s.length, 100000);
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), s.body_length);
        EXPECT_EQ(m.Size(), s.size);
        EXPECT_EQ(m.Capacity(), s.capacity);
        EXPECT_EQ(m.GetTokenMsg(), std::string_view(token).substr(0, stored));
        // Signature and flags lie behind the token, so they are moved by each resize, towards the
        // end and back again.
        EXPECT_EQ(m.GetSignature(), "SIG");
        EXPECT_EQ(m.GetIsUnifyLogin(), 7);
        EXPECT_EQ(m.GetMultiChannelResult(), 9);
        EXPECT_TRUE(zor_test::IsExact(m));
    }

    VobMsgTokenRecoveryMsg fresh;
    Set(fresh, &VobMsgTokenRecoveryMsg::SetTokenMsg, std::string(100001, 'f'));
    // Here growth starts from the bare 36-byte default block: 100000 more bytes need 98 steps of
    // 1024, as 97 would give only 99328.
    EXPECT_EQ(fresh.Size(), 100036u);
    EXPECT_EQ(fresh.Capacity(), 36u + 98 * 1024);
}

// Reading differs from setting at the limit: an overlong token given to a setter is cut, while a
// received length word above 100000 makes the token read as empty.
TEST(TokenMessagesTest, TokenLengthOver100000EmptiesTokenAndSignature) {
    VobMsgTokenMsg built;
    Set(built, &VobMsgTokenMsg::SetYebInfo, std::string("y"));
    Set(built, &VobMsgTokenMsg::SetTokenMsg, std::string("tok"));
    Set(built, &VobMsgTokenMsg::SetSignature, std::string("sig"));
    std::string bytes = Bytes(built);
    // Offset 21 is the 16-byte header plus yeb_info's length word and its single character.
    StoreBE<uint32_t>(bytes.data() + 21, 100001);  // token_msg's length word
    VobMsgTokenMsg m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetYebInfo(), "y");
    EXPECT_EQ(m.GetTokenMsg(), "");
    // Signature starts where the token ends, so once the token's length is refused there is no
    // position to read it from, and it comes back empty too.
    EXPECT_EQ(m.GetSignature(), "");
    // The signature's bytes are still in the buffer, so the empty result above comes from the
    // length check and not from missing data.
    EXPECT_NE(bytes.find("sig"), std::string::npos);
}

// Each case pairs a body length with the fields expected from a body cut to it. A string whose
// text is incomplete reads as empty, never as a partial value: with "yb", 5 bytes give nothing and
// 6 give the whole text.
TEST(TokenMessagesTest, ShortBodiesReadTheMissingTailAsDefaults) {
    VobMsgTokenMsg token;
    Set(token, &VobMsgTokenMsg::SetYebInfo, std::string("yb"));
    Set(token, &VobMsgTokenMsg::SetTokenMsg, std::string("TK"));
    Set(token, &VobMsgTokenMsg::SetSignature, std::string("SG"));
    // yeb_info 0..6, token_msg 6..12, signature 12..18.
    ExpectBodyCases(token, {
                               {0, "yeb_info=|token_msg=|signature=|"},
                               {4, "yeb_info=|token_msg=|signature=|"},
                               {5, "yeb_info=|token_msg=|signature=|"},
                               {6, "yeb_info=yb|token_msg=|signature=|"},
                               {11, "yeb_info=yb|token_msg=|signature=|"},
                               {12, "yeb_info=yb|token_msg=TK|signature=|"},
                               {17, "yeb_info=yb|token_msg=TK|signature=|"},
                               {18, "yeb_info=yb|token_msg=TK|signature=SG|"},
                           });

    VobMsgTokenMsg only_yeb;
    // Four bytes complete yeb_info's length word, which is zero, and leave nothing for the two
    // strings after it.
    ExpectBodyCases(only_yeb, {{4, "yeb_info=|token_msg=|signature=|"}});

    VobMsgTokenRecoveryMsg recovery;
    Set(recovery, &VobMsgTokenRecoveryMsg::SetTokenMsg, std::string("T"));
    recovery.SetIsUnifyLogin(1);
    recovery.SetMultiChannelFlag(255);
    recovery.SetIsFirstLogin(3);
    recovery.SetMultiChannelResult(4);
    // yeb_info 0..4, token_msg 4..9, signature 9..13, then the flags 13..17.
    const std::string strings = "yeb_info=|token_msg=T|signature=|";
    // At 8 the token's length word is whole but its one character is missing, so the token and all
    // behind it read as defaults. From 13 on the strings are complete and each further byte brings
    // in one flag.
    ExpectBodyCases(recovery,
                    {
                        {0,
                         "yeb_info=|token_msg=|signature=|is_unify_login=0|multi_channel_flag=0|"
                         "is_first_login=0|multi_channel_result=0|"},
                        {8,
                         "yeb_info=|token_msg=|signature=|is_unify_login=0|multi_channel_flag=0|"
                         "is_first_login=0|multi_channel_result=0|"},
                        {13, strings + "is_unify_login=0|multi_channel_flag=0|is_first_login=0|"
                                       "multi_channel_result=0|"},
                        {14, strings + "is_unify_login=1|multi_channel_flag=0|is_first_login=0|"
                                       "multi_channel_result=0|"},
                        {15, strings + "is_unify_login=1|multi_channel_flag=255|is_first_login=0|"
                                       "multi_channel_result=0|"},
                        {16, strings + "is_unify_login=1|multi_channel_flag=255|is_first_login=3|"
                                       "multi_channel_result=0|"},
                        {17, strings + "is_unify_login=1|multi_channel_flag=255|is_first_login=3|"
                                       "multi_channel_result=4|"},
                    });

    VobMsgReqSubscTokenMsg req;
    req.SetTokenRetentionFlag(1);
    ExpectBodyCases(req, {{0, "yeb_info=|token_retention_flag=0|"},
                          {4, "yeb_info=|token_retention_flag=0|"},
                          {5, "yeb_info=|token_retention_flag=1|"}});

    VobMsgReqSubscTokenResultMsg result;
    Set(result, &VobMsgReqSubscTokenResultMsg::SetYebInfo, std::string("g"));
    result.SetSubscRet(1);
    // At 4 the length word promises one character that is absent, so subsc_ret cannot be located
    // either; at 5 the string is whole and only the flag is missing.
    ExpectBodyCases(result, {{0, "yeb_info=|subsc_ret=0|"},
                             {4, "yeb_info=|subsc_ret=0|"},
                             {5, "yeb_info=g|subsc_ret=0|"},
                             {6, "yeb_info=g|subsc_ret=1|"}});

    VobMsgSubscriptMsg_v8 sub;
    sub.SetMultiChannelFlag(1);
    Set(sub, &VobMsgSubscriptMsg_v8::SetYebInfo, std::string("ab"));
    // With the flag in front, one byte is enough to read it, and a cut inside yeb_info at 6 leaves
    // it intact.
    ExpectBodyCases(sub, {{0, "multi_channel_flag=0|yeb_info=|"},
                          {1, "multi_channel_flag=1|yeb_info=|"},
                          {6, "multi_channel_flag=1|yeb_info=|"},
                          {7, "multi_channel_flag=1|yeb_info=ab|"}});

    VobMsgSubscriptMsgResult_v8 answer;
    answer.SetSubRet(200);
    Set(answer, &VobMsgSubscriptMsgResult_v8::SetYebInfo, std::string("ab"));
    // The cut at 5 falls right after yeb_info's length word, before any of its text.
    ExpectBodyCases(answer, {{0, "sub_ret=0|yeb_info=|"},
                             {1, "sub_ret=200|yeb_info=|"},
                             {5, "sub_ret=200|yeb_info=|"},
                             {7, "sub_ret=200|yeb_info=ab|"}});
}

// Cloning depends on who holds the bytes: a built message is copied into a new block, a wrapped
// one yields a second view of the same buffer.
TEST(TokenMessagesTest, CloneCopiesBuiltBytesAndSharesWrappedOnes) {
    VobMsgTokenMsg built;
    Set(built, &VobMsgTokenMsg::SetTokenMsg, std::string("token-bytes"));
    std::unique_ptr<ExternalMessageBase> copy(built.Clone());
    auto& owned = static_cast<VobMsgTokenMsg&>(*copy);
    EXPECT_NE(owned.Data(), built.Data());
    EXPECT_EQ(Bytes(owned), Bytes(built));
    // The copy is allocated to fit, without the spare room the original gained when its token was
    // set.
    EXPECT_EQ(owned.Capacity(), owned.Size());
    // Writing to the copy must grow its own block and leave the original's token and signature
    // untouched.
    Set(owned, &VobMsgTokenMsg::SetTokenMsg, std::string("other"));
    Set(owned, &VobMsgTokenMsg::SetSignature, std::string("s"));
    EXPECT_EQ(built.GetTokenMsg(), "token-bytes");
    EXPECT_EQ(built.GetSignature(), "");

    const std::string received = Bytes(built);
    VobMsgTokenMsg wrapped(received.data(), static_cast<uint32_t>(received.size()));
    std::unique_ptr<ExternalMessageBase> shared(wrapped.Clone());
    // Pointer equality shows that nothing was copied, so received has to outlive both wrapped and
    // shared.
    EXPECT_EQ(shared->Data(), received.data());
    EXPECT_EQ(shared->Size(), received.size());
    EXPECT_EQ(static_cast<VobMsgTokenMsg&>(*shared).GetTokenMsg().data(),
              wrapped.GetTokenMsg().data());
}

}  // namespace token_messages_test
}  // namespace zor::vob
