// Credentials never reach a print text: each credential field holds a marker, and no print
// form of the message (built, wrapped, copied, cloned, cut short) shows it, while the bytes
// still carry it unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor::vob {
namespace credential_masking_test {

// Puts known marker texts into the password, token and signature fields and searches the print
// texts for them. Each Credential row pairs a builder with the masked text expected in its place.
// The test builds a message per row and marker, has AnyPrintForms find its concrete class, and
// PrintForms collects the texts of the message, its copies and its cut prefixes. The message bytes
// are compared before and after, since masking concerns the text only and the wire must still
// carry the real value.
struct Credential {
    const char* field;
    // Builds the message with `marker` in the credential field and the other fields set.
    std::function<std::unique_ptr<ExternalMessageBase>(const std::string& marker)> build;
    const char* masked;  // what the print text must hold instead
};

// The other fields are set first and the marker last. TokenOthers fills both token fields, so in
// the reverse order it would overwrite the marker. The setter is a member pointer, which lets one
// helper serve every credential field of every message class.
template <class M>
std::unique_ptr<ExternalMessageBase> WithText(void (M::*setter)(const char*, uint32_t),
                                              const std::string& marker,
                                              const std::function<void(M&)>& others) {
    auto m = std::make_unique<M>();
    others(*m);
    ((*m).*setter)(marker.data(), static_cast<uint32_t>(marker.size()));
    return m;
}

template <class M>
void LoginOthers(M& m) {
    m.SetSenderCompId("user01", 6);
    m.SetHeartBtInt(5);
    m.SetDefaultAppVerId("ZovuvOri_V2.2.2.4", 17);
}

// Both credentials get recognisable values, so while one field holds the marker the other can
// still be searched for in the text. yeb_info is filled as an ordinary field.
template <class M>
void TokenOthers(M& m) {
    m.SetYebInfo("tier", 4);
    m.SetTokenMsg("tok-other", 9);
    m.SetSignature("sig-other", 9);
}

std::vector<Credential> Credentials() {
    return {
        {"VobMsgLogin.password",
         [](const std::string& k) {
             return WithText<VobMsgLogin>(&VobMsgLogin::SetPassword, k, LoginOthers<VobMsgLogin>);
         },
         "|password=******|"},
        {"VobMsgSessionLogin.password",
         [](const std::string& k) {
             return WithText<VobMsgSessionLogin>(&VobMsgSessionLogin::SetPassword, k,
                                                 LoginOthers<VobMsgSessionLogin>);
         },
         "|password=******|"},
        {"VobMsgTokenMsg.token_msg",
         [](const std::string& k) {
             return WithText<VobMsgTokenMsg>(&VobMsgTokenMsg::SetTokenMsg, k,
                                             TokenOthers<VobMsgTokenMsg>);
         },
         "|token_msg=******|"},
        {"VobMsgTokenMsg.signature",
         [](const std::string& k) {
             return WithText<VobMsgTokenMsg>(&VobMsgTokenMsg::SetSignature, k,
                                             TokenOthers<VobMsgTokenMsg>);
         },
         "|signature=******|"},
        {"VobMsgTokenRecoveryMsg.token_msg",
         [](const std::string& k) {
             return WithText<VobMsgTokenRecoveryMsg>(&VobMsgTokenRecoveryMsg::SetTokenMsg, k,
                                                     TokenOthers<VobMsgTokenRecoveryMsg>);
         },
         "|token_msg=******|"},
        {"VobMsgTokenRecoveryMsg.signature",
         [](const std::string& k) {
             return WithText<VobMsgTokenRecoveryMsg>(&VobMsgTokenRecoveryMsg::SetSignature, k,
                                                     TokenOthers<VobMsgTokenRecoveryMsg>);
         },
         "|signature=******|"},
    };
}

// Every print text a holder of these bytes can make: the built message, a deep copy, a wrap
// of its bytes and the wrap's clone, and the wrap of every prefix.
template <class M>
std::vector<std::string> PrintForms(M& built) {
    // The texts are kept as strings, so each one stays as it was when later calls print again. The
    // built message comes first, and the test relies on that order when it looks for the mask in
    // forms.front().
    std::vector<std::string> out;
    out.emplace_back(built.ToString());
    M copy(built);
    out.emplace_back(copy.ToString());
    M wrapped(built.Data(), built.Size());
    out.emplace_back(wrapped.ToString());
    std::unique_ptr<ExternalMessageBase> clone(wrapped.Clone());
    out.emplace_back(clone->ToString());
    // Cuts run from no bytes up to one short of the full size, which covers ends before, inside
    // and after the credential. The full size is already covered by the wrap above.
    for (uint32_t n = 0; n < built.Size(); ++n) {
        M cut(built.Data(), n);
        out.emplace_back(cut.ToString());
    }
    return out;
}

// PrintForms copies and wraps by concrete type, which the base pointer from the builder has lost,
// so it is found again by cast. A new class in Credentials() needs a line here too; without it the
// failure is recorded and the empty list stops the test.
std::vector<std::string> AnyPrintForms(ExternalMessageBase& m) {
    if (auto* p = dynamic_cast<VobMsgLogin*>(&m)) return PrintForms(*p);
    if (auto* p = dynamic_cast<VobMsgSessionLogin*>(&m)) return PrintForms(*p);
    if (auto* p = dynamic_cast<VobMsgTokenMsg*>(&m)) return PrintForms(*p);
    if (auto* p = dynamic_cast<VobMsgTokenRecoveryMsg*>(&m)) return PrintForms(*p);
    ADD_FAILURE() << "no print forms for this class";
    return {};
}

TEST(CredentialMaskingTest, NoPrintFormShowsACredential) {
    // The last marker is given its length of 4 explicitly, because a string built from the literal
    // alone would end at the zero byte.
    const std::vector<std::string> markers = {
        "CRED-MARKER-7f3a",            // plain text
        std::string(32, 'K'),          // fills a char[32] field
        std::string("\x01\x00Zq", 4),  // binary, with a zero byte
    };
    for (const Credential& c : Credentials()) {
        for (const std::string& marker : markers) {
            SCOPED_TRACE(std::string(c.field) + " marker size " + std::to_string(marker.size()));
            std::unique_ptr<ExternalMessageBase> m = c.build(marker);
            const std::string before(m->Data(), m->Size());
            // Without this check a setter that stored nothing would let the searches below pass
            // for the wrong reason.
            ASSERT_NE(before.find(marker), std::string::npos);
            std::vector<std::string> forms = AnyPrintForms(*m);
            ASSERT_FALSE(forms.empty());
            // Only the uncut message must show the mask; for the other forms the test asks just
            // that the values are absent.
            EXPECT_NE(forms.front().find(c.masked), std::string::npos) << forms.front();
            for (const std::string& text : forms) {
                EXPECT_EQ(text.find(marker), std::string::npos) << text;
                // The other credentials of the message are masked as well.
                EXPECT_EQ(text.find("tok-other"), std::string::npos) << text;
                EXPECT_EQ(text.find("sig-other"), std::string::npos) << text;
            }
            EXPECT_EQ(std::string(m->Data(), m->Size()), before);
        }
    }
}

// The mask does not depend on the content: a message with no credential set prints the same six
// stars, so the text does not tell whether one was given.
TEST(CredentialMaskingTest, EmptyCredentialsStillPrintTheMask) {
    VobMsgLogin login;
    VobMsgSessionLogin session;
    VobMsgTokenMsg token;
    VobMsgTokenRecoveryMsg recovery;
    EXPECT_NE(std::string(login.ToString()).find("|password=******|"), std::string::npos);
    EXPECT_NE(std::string(session.ToString()).find("|password=******|"), std::string::npos);
    for (ExternalMessageBase* m : std::vector<ExternalMessageBase*>{&token, &recovery}) {
        const std::string text = m->ToString();
        EXPECT_NE(text.find("|token_msg=******|signature=******|"), std::string::npos) << text;
    }
}

}  // namespace credential_masking_test
}  // namespace zor::vob
