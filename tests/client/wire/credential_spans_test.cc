// The credential fields of a frame are found by its message type alone, at the offsets of the
// field table, in fixed and variable fields, in group records, and in frames cut short.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/wire/credential_spans.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor::vob {
namespace credential_spans_test {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

void Collect(void* context, uint32_t begin, uint32_t end) {
    static_cast<Spans*>(context)->emplace_back(begin, end);
}

Spans SpansOf(const char* data, uint32_t size, bool* known = nullptr) {
    Spans spans;
    bool found = VisitCredentialSpans(data, size, &Collect, &spans);
    if (known != nullptr) *known = found;
    return spans;
}

Spans SpansOf(const ExternalMessageBase& m) { return SpansOf(m.Data(), m.Size()); }

TEST(CredentialSpansTest, FixedAndVariableFieldsAtTheirTableOffsets) {
    VobMsgLogin login;
    login.SetSenderCompId("user01", 6);
    login.SetPassword(std::string(32, 'K').data(), 32);
    EXPECT_EQ(SpansOf(login), (Spans{{84, 116}}));

    // yeb_info "ab" pushes the token (3 bytes) and the signature (2 bytes) back by 2.
    VobMsgTokenMsg token;
    token.SetYebInfo("ab", 2);
    token.SetTokenMsg("tok", 3);
    token.SetSignature("si", 2);
    EXPECT_EQ(SpansOf(token), (Spans{{22, 29}, {29, 35}}));

    VobMsgTokenRecoveryMsg recovery;
    EXPECT_EQ(SpansOf(recovery), (Spans{{20, 24}, {24, 28}}));

    // The password follows three strings: client_feature_code "cf", extra_data "x".
    VobMsgCustLoginReq_v8 cust;
    cust.SetClientFeatureCode("cf", 2);
    cust.SetExtraData("x", 1);
    cust.SetPassword("secret", 6);
    EXPECT_EQ(SpansOf(cust), (Spans{{117, 127}}));
}

TEST(CredentialSpansTest, EveryRecordOfAGroupIsWalked) {
    // Two account records, the first with a 9-byte fpga_ip: a token at record offset 31 + 9.
    VobMsgFPGAAccountInfoQueryResult_v8 m;
    m.AddFPGAAccountInfoArray();
    m.AddFPGAAccountInfoArray();
    m.SetFpgaIp(0, "127.0.0.1", 9);
    m.SetToken(0, 0x1122334455667788ull);
    m.SetToken(1, 7);
    // The group's count word is at 93; record 0 starts at 97 and holds 48 bytes.
    const uint32_t first = 97;
    const uint32_t second = first + 48;
    // The head's own password is not in this message: only the two tokens are.
    EXPECT_EQ(SpansOf(m), (Spans{{first + 40, first + 48}, {second + 31, second + 39}}));
    EXPECT_EQ(std::string(m.Data() + first + 40, 8), std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
}

TEST(CredentialSpansTest, FramesCutShortAndUnknownTypes) {
    VobMsgTokenMsg token;
    token.SetTokenMsg("token-value", 11);
    token.SetSignature("sig", 3);
    // Cut inside the token: the token's held bytes are still a credential; the signature is
    // not there.
    EXPECT_EQ(SpansOf(token.Data(), 25), (Spans{{20, 25}}));
    // Not even the body length: nothing to walk, yet the type is known.
    bool known = false;
    EXPECT_TRUE(SpansOf(token.Data(), 10, &known).empty());
    EXPECT_TRUE(known);

    VobMsgLogout logout;  // no credential field
    EXPECT_TRUE(SpansOf(logout.Data(), logout.Size(), &known).empty());
    EXPECT_FALSE(known);
    EXPECT_FALSE(VisitCredentialSpans("\x00\x00", 2, &Collect, nullptr));
    EXPECT_FALSE(VisitCredentialSpans(nullptr, 0, &Collect, nullptr));
}

}  // namespace credential_spans_test
}  // namespace zor::vob
