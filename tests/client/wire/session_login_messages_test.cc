// Gateway login, logout and session login: golden frames, char-field rules, data growth,
// truncated bodies and copies.

#include "client/wire/session_login_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace session_login_messages_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::GetterText;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::Unhex;

// M is deduced from both arguments, so a setter typed for another class, even a base, does not
// compile here. The length comes from text.size() and not from a terminator, which lets the digest
// test pass a string with a zero byte inside it.
template <class M>
void Set(M& m, void (M::*setter)(const char*, uint32_t), const std::string& text) {
    (m.*setter)(text.data(), static_cast<uint32_t>(text.size()));
}

// The body length 0x84 is 132, the sum of two 32-byte ids, the 4-byte heartbeat, the 32-byte
// password and the 32-byte version. With 16 header bytes in front and 4 zero bytes behind, the
// frame is 152 bytes.
TEST(SessionLoginMessagesTest, NegotiationLoginMatchesTheGoldenImage) {
    // As the session layer builds it: ids and password empty, 5000 ms heartbeat, "1.5.0".
    VobMsgLogin m;
    // Setting an empty text must leave the field as 32 spaces, the same as a field that was not
    // set at all.
    m.SetSenderCompId("", 0);
    m.SetPassword("", 0);
    m.SetTargetCompId("", 0);
    // The wire field counts seconds while the session setting is in milliseconds, so 5000 becomes
    // 5 and shows up as 00000005 in the image.
    m.SetHeartBtInt(5000 / 1000);
    m.SetDefaultAppVerId("1.5.0", 5);
    const std::string golden =
        Unhex("00000003 0000 0000 00000000 00000084" + HexSpaces(64) + "00000005" + HexSpaces(32) +
              "312e352e30" + HexSpaces(27) + "00000000");
    // This checks the hand-written image itself. It stops the test before a miscounted run of
    // spaces could look like an encoding difference.
    ASSERT_EQ(golden.size(), 152u);
    EXPECT_EQ(Hex(Bytes(m)), Hex(golden));
    // The password prints as six asterisks even though it is empty here, so the text does not
    // reveal whether one was set.
    EXPECT_STREQ(m.ToString(),
                 "VobMsgLogin: <sender_comp_id=|target_comp_id=|heart_bt_int=5|password=******|"
                 "default_app_ver_id=1.5.0|> ");
}

TEST(SessionLoginMessagesTest, DefaultFramesMatchTheGoldenTable) {
    // Each row owns its message through a unique_ptr and so cannot be copied. A plain array is
    // initialised in place, whereas a vector built from a braced list would have to copy its rows.
    struct Golden {
        std::unique_ptr<ExternalMessageBase> m;
        std::string hex;
        const char* text;
    };
    Golden table[] = {
        {std::make_unique<VobMsgLogin>(),
         "00000003 0000 0000 00000000 00000084" + HexSpaces(64) + "00000000" + HexSpaces(64) +
             "00000000",
         "VobMsgLogin: <sender_comp_id=|target_comp_id=|heart_bt_int=0|password=******|"
         "default_app_ver_id=|> "},
        {std::make_unique<VobMsgLogout>(),
         "00000004 0000 0000 00000000 00000104 00000000" + HexSpaces(256) + "00000000",
         "VobMsgLogout: <session_status=0|text=|> "},
        {std::make_unique<VobMsgSessionLogin>(),
         "0000000c 0000 0000 00000000 0000008a" + HexSpaces(64) + "00000000" + HexSpaces(64) +
             "0000 00000000 00000000",
         "VobMsgSessionLogin: <sender_comp_id=|target_comp_id=|heart_bt_int=0|password=******|"
         "default_app_ver_id=|reserver=0|data=|> "},
    };
    // The messages are used through the base class here, so Data, Size, MsgVersion and ToString
    // have to work without knowing the concrete type.
    for (Golden& g : table) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(Hex(Bytes(*g.m)), Hex(Unhex(g.hex)));
        EXPECT_EQ(g.m->MsgVersion(), 0);
        EXPECT_STREQ(g.m->ToString(), g.text);
    }
    // A new message allocates exactly its frame with no spare room: 16 + 132 + 4, 16 + 260 + 4 and
    // 16 + 138 + 4 bytes. The growth figures in the SetData test start from the last of these.
    EXPECT_EQ(VobMsgLogin().Capacity(), 152u);
    EXPECT_EQ(VobMsgLogout().Capacity(), 280u);
    EXPECT_EQ(VobMsgSessionLogin().Capacity(), 158u);
}

// The char[32] fields of both login classes cut at 32, pad with spaces and read back without
// trailing spaces only.
template <class M>
void CheckLoginCharFields() {
    SCOPED_TRACE(M::kName);
    // The offset counts from the start of the frame, so it includes the 16 header bytes.
    struct Field {
        void (M::*set)(const char*, uint32_t);
        std::string_view (M::*get)() const;
        uint32_t offset;
    };
    // The password starts at 84 and not at 80 because the 4-byte heartbeat sits behind the two
    // ids. One table serves both classes since the session login puts its extra fields behind
    // offset 148.
    const Field fields[] = {
        {&M::SetSenderCompId, &M::GetSenderCompId, 16},
        {&M::SetTargetCompId, &M::GetTargetCompId, 48},
        {&M::SetPassword, &M::GetPassword, 84},
        {&M::SetDefaultAppVerId, &M::GetDefaultAppVerId, 116},
    };
    struct Case {
        std::string input;
        std::string stored;  // the 32 bytes in the frame
        std::string read;
    };
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // The rows cover a cut, plain padding, kept leading spaces, a text of spaces only and an empty
    // text. "  id  " stores two spaces, "id" and 28 more spaces. Its own trailing spaces cannot be
    // told from padding, so it reads back as "  id".
    const std::vector<Case> cases = {
        {forty, forty.substr(0, 32), forty.substr(0, 32)},
        {"u0001", "u0001" + std::string(27, ' '), "u0001"},
        {"  id  ", "  id" + std::string(28, ' '), "  id"},
        {std::string(7, ' '), std::string(32, ' '), ""},
        {"", std::string(32, ' '), ""},
    };
    for (const Field& f : fields) {
        for (const Case& c : cases) {
            SCOPED_TRACE(f.offset);
            SCOPED_TRACE(c.input);
            // Every case needs a new message, because the comparison below relies on the field
            // having held 32 spaces before the setter ran.
            M m;
            const std::string before = Bytes(m);
            Set(m, f.set, c.input);
            EXPECT_EQ(m.Size(), before.size());
            EXPECT_EQ(std::string(m.Data() + f.offset, 32), c.stored);
            EXPECT_EQ((m.*f.get)(), c.read);
            // Nothing outside the field moved.
            std::string after = Bytes(m);
            // Blanking the field again returns it to its default, so any difference that is left
            // must come from a byte outside it.
            after.replace(f.offset, 32, std::string(32, ' '));
            EXPECT_EQ(after, before);
        }
    }
}

TEST(SessionLoginMessagesTest, CharFieldsCutPadAndTrimTrailingSpaces) {
    CheckLoginCharFields<VobMsgLogin>();
    CheckLoginCharFields<VobMsgSessionLogin>();

    // The logout text follows the same rules with a width of 256. It starts at offset 20, behind
    // the header and the 4-byte status.
    VobMsgLogout logout;
    const std::string long_text(300, 'r');
    Set(logout, &VobMsgLogout::SetText, long_text);
    EXPECT_EQ(logout.GetText(), long_text.substr(0, 256));
    EXPECT_EQ(logout.Size(), 280u);
    // The shorter text goes over 256 stored 'r' characters, so the setter has to pad the whole
    // rest of the field. Without that, old characters would remain behind "bad user".
    Set(logout, &VobMsgLogout::SetText, std::string("bad user "));
    EXPECT_EQ(std::string(logout.Data() + 20, 256), "bad user" + std::string(248, ' '));
    EXPECT_EQ(logout.GetText(), "bad user");
}

TEST(SessionLoginMessagesTest, DigestFillsThePasswordFieldExactly) {
    // A digest is raw bytes: zeros and high bytes stay, and no space is added. One ending in
    // 0x20 reads back trimmed, so only the stored bytes are compared with it.
    std::string digest;
    // The cast keeps the low 8 bits of i * 37 + 11, which spreads the values over the byte range.
    // For i = 30 the sum is 1121, which leaves 97, so trimming the final space stops there and 31
    // bytes read back.
    for (int i = 0; i < 32; ++i) digest.push_back(static_cast<char>(i * 37 + 11));
    digest[3] = '\0';
    digest[31] = ' ';
    VobMsgLogin m;
    Set(m, &VobMsgLogin::SetPassword, digest);
    EXPECT_EQ(Hex(std::string(m.Data() + 84, 32)), Hex(digest));
    EXPECT_EQ(m.GetPassword(), digest.substr(0, 31));
    EXPECT_EQ(std::string(m.ToString()).find(digest.substr(0, 8)), std::string::npos);
    EXPECT_NE(std::string(m.ToString()).find("|password=******|"), std::string::npos);
}

// The heartbeat is at offset 80, behind the two 32-byte ids. A value of -1 is stored as four ff
// bytes and must come back signed, not as 4294967295.
TEST(SessionLoginMessagesTest, SignedFieldsPrintNegative) {
    VobMsgLogin login;
    login.SetHeartBtInt(-1);
    EXPECT_EQ(Hex(std::string(login.Data() + 80, 4)), "ff ff ff ff");
    EXPECT_EQ(login.GetHeartBtInt(), -1);
    EXPECT_NE(std::string(login.ToString()).find("|heart_bt_int=-1|"), std::string::npos);

    VobMsgLogout logout;
    logout.SetSessionStatus(-1);
    EXPECT_STREQ(logout.ToString(), "VobMsgLogout: <session_status=-1|text=|> ");
    // A second call overwrites the status in place. The value 1 also shows the byte order, which
    // four equal ff bytes cannot.
    logout.SetSessionStatus(1);
    EXPECT_EQ(Hex(std::string(logout.Data() + 16, 4)), "00 00 00 01");
    EXPECT_EQ(logout.GetSessionStatus(), 1);
}

TEST(SessionLoginMessagesTest, SetDataGrowsByWholeStepsAndShrinksInPlace) {
    // The input length, followed by what the frame must look like after that call. The body is 138
    // plus the stored bytes and the size is 158 plus the same number.
    struct Step {
        uint32_t length;
        uint32_t body_length, size, capacity;
    };
    struct Run {
        const char* name;
        std::vector<Step> steps;
    };
    // Capacity grows from 158 in steps of 1024 and does not go back. Ten bytes need 168, so one
    // step gives 1182. 100001 bytes are cut to 100000, which takes 98 steps. 1024 bytes fill 1182
    // exactly, and one byte more forces the next step to 2206.
    const std::vector<Run> runs = {
        {"small then smaller", {{10, 148, 168, 1182}, {3, 141, 161, 1182}, {0, 138, 158, 1182}}},
        {"over the limit then small",
         {{100001, 100138, 100158, 158 + 98 * 1024}, {3, 141, 161, 158 + 98 * 1024}}},
        {"growing twice", {{1024, 1162, 1182, 1182}, {1025, 1163, 1183, 2206}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        VobMsgSessionLogin m;
        // These three fields lie in front of the data. They are set once per run and read after
        // every step, to show that growing the buffer carries them over.
        m.SetHeartBtInt(5);
        m.SetReserver(0xBEEF);
        Set(m, &VobMsgSessionLogin::SetDefaultAppVerId, std::string("ZovuvOri_V2.2.2.4"));
        for (const Step& s : run.steps) {
            SCOPED_TRACE(s.length);
            std::string data(s.length, 'd');
            // A repeating alphabet makes a shifted or lost piece visible, which a run of equal
            // characters would hide.
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
            Set(m, &VobMsgSessionLogin::SetData, data);
            // Data longer than 100000 bytes is cut and not refused, so the length word and the
            // getter both show the cut length.
            const uint32_t stored = std::min<uint32_t>(s.length, 100000);
            EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), s.body_length);
            EXPECT_EQ(m.Size(), s.size);
            EXPECT_EQ(m.Capacity(), s.capacity);
            EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 150), stored);
            EXPECT_EQ(m.GetData(), std::string_view(data).substr(0, stored));
            // The four closing zero bytes move with the end of the data. After 10 bytes are
            // replaced by 3, they must overwrite the old "defg", which still lies where the frame
            // now ends.
            EXPECT_EQ(std::string(m.Data() + m.Size() - 4, 4), std::string(4, '\0'));
            EXPECT_TRUE(zor_test::IsExact(m));
            EXPECT_EQ(m.GetReserver(), 0xBEEF);
            EXPECT_EQ(m.GetHeartBtInt(), 5);
            EXPECT_EQ(m.GetDefaultAppVerId(), "ZovuvOri_V2.2.2.4");
        }
    }
}

TEST(SessionLoginMessagesTest, InvalidDataLengthReadsEmpty) {
    VobMsgSessionLogin built;
    Set(built, &VobMsgSessionLogin::SetData, std::string("payload"));
    struct Case {
        const char* name;
        uint32_t length_word;
    };
    // The data length word is at offset 150 and the body holds 7 data bytes. A length of 8 reaches
    // one byte past the body, and 100001 is one over the limit. Either way the whole field reads
    // as empty, not as a shortened text.
    for (const Case& c : {Case{"over 100000", 100001}, Case{"past the body", 8}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = Bytes(built);
        StoreBE<uint32_t>(bytes.data() + 150, c.length_word);
        // The message reads the caller's bytes in place, so the string has to outlive it.
        VobMsgSessionLogin m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetData(), "");
        EXPECT_EQ(m.GetReserver(), 0);
        const std::string text = m.ToString();
        EXPECT_EQ(text.substr(text.size() - 9), "|data=|> ");
    }
}

TEST(SessionLoginMessagesTest, ShortBodiesReadTheMissingTailAsDefaults) {
    VobMsgLogin login;
    Set(login, &VobMsgLogin::SetSenderCompId, std::string("user01"));
    Set(login, &VobMsgLogin::SetTargetCompId, std::string("gw"));
    login.SetHeartBtInt(5);
    Set(login, &VobMsgLogin::SetPassword, std::string("PWDIGEST"));
    Set(login, &VobMsgLogin::SetDefaultAppVerId, std::string("1.5.0"));
    const std::string pre = "sender_comp_id=user01|target_comp_id=gw|";
    // A fixed field counts only when all its bytes are inside the body. At 31 the sender id reads
    // as empty although "user01" is there, and at 32 it appears. The heartbeat needs 68 bytes, the
    // password 100 and the version 132.
    ExpectBodyCases(
        login,
        {
            {0, "sender_comp_id=|target_comp_id=|heart_bt_int=0|password=|default_app_ver_id=|"},
            {4, "sender_comp_id=|target_comp_id=|heart_bt_int=0|password=|default_app_ver_id=|"},
            {31, "sender_comp_id=|target_comp_id=|heart_bt_int=0|password=|default_app_ver_id=|"},
            {32,
             "sender_comp_id=user01|target_comp_id=|heart_bt_int=0|password=|"
             "default_app_ver_id=|"},
            {64, pre + "heart_bt_int=0|password=|default_app_ver_id=|"},
            {67, pre + "heart_bt_int=0|password=|default_app_ver_id=|"},
            {68, pre + "heart_bt_int=5|password=|default_app_ver_id=|"},
            {100, pre + "heart_bt_int=5|password=PWDIGEST|default_app_ver_id=|"},
            {131, pre + "heart_bt_int=5|password=PWDIGEST|default_app_ver_id=|"},
            {132, pre + "heart_bt_int=5|password=PWDIGEST|default_app_ver_id=1.5.0|"},
        });

    VobMsgLogout logout;
    logout.SetSessionStatus(1);
    Set(logout, &VobMsgLogout::SetText, std::string("user locked"));
    // The status needs 4 body bytes and the text 4 + 256. At 259 the text is dropped whole,
    // although only a padding space is missing.
    ExpectBodyCases(logout, {
                                {0, "session_status=0|text=|"},
                                {3, "session_status=0|text=|"},
                                {4, "session_status=1|text=|"},
                                {259, "session_status=1|text=|"},
                                {260, "session_status=1|text=user locked|"},
                            });

    VobMsgSessionLogin session;
    Set(session, &VobMsgSessionLogin::SetSenderCompId, std::string("anon"));
    session.SetHeartBtInt(-7);
    session.SetReserver(9);
    Set(session, &VobMsgSessionLogin::SetDefaultAppVerId, std::string("ZovuvOri_V2.2.2.4"));
    Set(session, &VobMsgSessionLogin::SetData, std::string("xyz"));
    const std::string head =
        "sender_comp_id=anon|target_comp_id=|heart_bt_int=-7|password=|"
        "default_app_ver_id=ZovuvOri_V2.2.2.4|";
    // The reserver field ends at 134 and the data length word at 138. At 140 the length word says
    // 3 but only two data bytes are inside the body, so data reads as empty and not as "xy". At
    // 141 all three are there.
    ExpectBodyCases(session, {
                                 {0,
                                  "sender_comp_id=|target_comp_id=|heart_bt_int=0|password=|"
                                  "default_app_ver_id=|reserver=0|data=|"},
                                 {133, head + "reserver=0|data=|"},
                                 {134, head + "reserver=9|data=|"},
                                 {137, head + "reserver=9|data=|"},
                                 {138, head + "reserver=9|data=|"},
                                 {140, head + "reserver=9|data=|"},
                                 {141, head + "reserver=9|data=xyz|"},
                             });
}

TEST(SessionLoginMessagesTest, CloneCopiesBuiltBytesAndSharesWrappedOnes) {
    VobMsgSessionLogin built;
    Set(built, &VobMsgSessionLogin::SetData, std::string("0123456789"));  // capacity 1182
    Set(built, &VobMsgSessionLogin::SetSenderCompId, std::string("src"));
    std::unique_ptr<ExternalMessageBase> copy(built.Clone());
    auto& owned = static_cast<VobMsgSessionLogin&>(*copy);
    EXPECT_NE(owned.Data(), built.Data());
    EXPECT_EQ(Bytes(owned), Bytes(built));
    // The copy takes only the bytes in use: 168, not the 1182 that were allocated for the source.
    EXPECT_EQ(owned.Capacity(), owned.Size());
    // The changes include one that shortens the data, so the two checks that follow prove that the
    // copy has its own buffer and its own lengths.
    Set(owned, &VobMsgSessionLogin::SetSenderCompId, std::string("changed"));
    Set(owned, &VobMsgSessionLogin::SetData, std::string("x"));
    EXPECT_EQ(built.GetSenderCompId(), "src");
    EXPECT_EQ(built.GetData(), "0123456789");

    VobMsgLogin answer;
    answer.SetHeartBtInt(5);
    const std::string received = Bytes(answer);
    // A message built over received bytes does not own them, and neither does its clone. The
    // received string must therefore outlive both.
    VobMsgLogin wrapped(received.data(), static_cast<uint32_t>(received.size()));
    std::unique_ptr<ExternalMessageBase> shared(wrapped.Clone());
    EXPECT_EQ(shared->Data(), received.data());
    EXPECT_EQ(shared->Size(), received.size());
    // For wrapped bytes the capacity is just the size, as there is no spare room behind them to
    // grow into.
    EXPECT_EQ(static_cast<VobMsgLogin&>(*shared).Capacity(), received.size());
    EXPECT_STREQ(shared->ToString(), wrapped.ToString());
}

}  // namespace session_login_messages_test
}  // namespace zor::vob
