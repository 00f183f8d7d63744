// Passwords and FPGA tokens never reach a print text: each credential holds a marker, and
// no print form (built, received, cloned, record printer, one-record extract) shows it,
// while the bytes still carry it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"

namespace zor::vob {
namespace session_groups_masking_test {

// Puts recognisable credentials into messages and searches their print texts for them. One test
// takes each case from its builder through ToString, a clone and any extra printers, then looks
// for every spelling of the markers and confirms that the raw bytes still hold them. The other
// compares an unset credential with a one-byte or non-zero one. A new print form has to be added
// to the texts gathered for a case, or it is not searched.
const std::string kMarker = "PW-MARKER-7f3a";
// "TOKMARK!" as a number: neither its bytes nor its decimal or hex digits may be printed.
constexpr uint64_t kTokenMarker = 0x544f4b4d41524b21u;

// One message type with a marker in its credential field. The masked text includes neighbouring
// fields, so it also fixes where the mask stands.
struct Case {
    const char* name;
    std::function<std::unique_ptr<ExternalMessageBase>()> build;
    std::string masked;  // what the print text holds instead
    // Print texts besides ToString, from a received copy of the bytes.
    std::function<std::vector<std::string>(const char* data, uint32_t size)> more;
};

// Lists the spellings in which a marker could show up: the password, the token's first seven bytes
// as characters, its decimal digits and its 16 hex digits. The buffer has one more place for the
// terminating zero.
std::vector<std::string> Forbidden() {
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(kTokenMarker));
    return {kMarker, "TOKMARK", std::to_string(kTokenMarker), hex};
}

std::vector<Case> Cases() {
    return {
        {"customer login request password",
         [] {
             auto m = std::make_unique<VobMsgCustLoginReq_v8>();
             m->SetCustId("C0001", 5);
             m->SetPassword(kMarker.data(), static_cast<uint32_t>(kMarker.size()));
             m->SetLoginMode(1);
             // A null function as the last member of this case means there are no further
             // printers; the test checks for that before calling.
             return m;
         },
         "|password=******|login_mode=1|", nullptr},
        {"FPGA account query password",
         [] {
             auto m = std::make_unique<VobMsgFPGAAccountInfoQuery_v8>();
             m->SetPassword(kMarker.data(), static_cast<uint32_t>(kMarker.size()));
             // The query needs at least one record here, since the extra printer below extracts
             // the one under the cursor.
             m->AddFPGAAcountIdArray();
             m->SetAccountId(0, "A000000001", 10);
             return m;
         },
         "|password=******|yeb_info=|",
         [](const char* d, uint32_t n) {
             VobMsgFPGAAccountInfoQuery_v8 m(d, n);
             // The cursor is placed on the first record before extraction. The extract is itself a
             // frame that the same class can read, and it carries the message's fields along with
             // the record, so its text has to be searched too.
             m.CursorBegin();
             std::string_view one = m.ExtractCurrentRecord();
             VobMsgFPGAAccountInfoQuery_v8 e(one.data(), static_cast<uint32_t>(one.size()));
             return std::vector<std::string>{e.ToString()};
         }},
        {"FPGA security query password",
         [] {
             auto m = std::make_unique<VobMsgFPGASecurityInfoQuery_v8>();
             m->SetPassword(kMarker.data(), static_cast<uint32_t>(kMarker.size()));
             return m;
         },
         "|password=******|yeb_info=|", nullptr},
        {"FPGA account answer token",
         [] {
             auto m = std::make_unique<VobMsgFPGAAccountInfoQueryResult_v8>();
             m->SetIsFpgaMode(1);
             // Two records, so that the mask is checked past the first one as well.
             for (uint32_t i = 0; i < 2; ++i) {
                 m->AddFPGAAccountInfoArray();
                 m->SetSecAccountId(i, "A00000000", 9);
                 m->SetFpgaIp(i, "10.0.0.8", 8);
                 m->SetFpgaTag(i, 1);
                 m->SetToken(i, kTokenMarker);
             }
             return m;
         },
         "|fpga_tag=1|token=******|> ",
         [](const char* d, uint32_t n) {
             VobMsgFPGAAccountInfoQueryResult_v8 m(d, n);
             // The record printer is called directly because it can be used without ToString.
             std::vector<std::string> texts = {m.PrintFPGAAccountInfoArray(0),
                                               m.PrintFPGAAccountInfoArray(1)};
             m.CursorBegin();
             std::string_view one = m.ExtractCurrentRecord();
             VobMsgFPGAAccountInfoQueryResult_v8 e(one.data(), static_cast<uint32_t>(one.size()));
             texts.push_back(e.ToString());
             return texts;
         }},
    };
}

TEST(SessionGroupsMaskingTest, CredentialsNeverReachAPrintText) {
    const std::vector<std::string> forbidden = Forbidden();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ExternalMessageBase> m = c.build();
        // A copy taken before anything is printed, so the comparison further down can tell whether
        // printing changed the message itself.
        const std::string bytes(m->Data(), m->Size());

        std::vector<std::string> texts = {m->ToString()};
        std::unique_ptr<ExternalMessageBase> clone(m->Clone());
        texts.push_back(clone->ToString());
        if (c.more) {
            // The returned vector lives for the whole loop, so its strings can be moved out.
            for (std::string& t : c.more(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
                texts.push_back(std::move(t));
            }
        }
        EXPECT_NE(texts[0].find(c.masked), std::string::npos) << texts[0];
        for (const std::string& text : texts) {
            // An empty text would pass the search below without proving anything.
            EXPECT_FALSE(text.empty());
            for (const std::string& f : forbidden) {
                EXPECT_EQ(text.find(f), std::string::npos) << f << " in " << text;
            }
        }
        // The bytes still carry the credential unchanged.
        EXPECT_EQ(std::string(m->Data(), m->Size()), bytes);
        const bool has_password = bytes.find(kMarker) != std::string::npos;
        std::string token(8, '\0');
        // Writes the number in wire order, which gives the eight characters of the marker, to
        // search for in the frame.
        StoreBE<uint64_t>(token.data(), kTokenMarker);
        const bool has_token = bytes.find(token) != std::string::npos;
        // Each case carries one of the two credentials; without this check a setter that stored
        // nothing would let the search pass.
        EXPECT_TRUE(has_password || has_token);
    }

    // And the getters hand it back.
    VobMsgCustLoginReq_v8 req;
    req.SetPassword(kMarker.data(), static_cast<uint32_t>(kMarker.size()));
    EXPECT_EQ(req.GetPassword(), kMarker);
    VobMsgFPGAAccountInfoQueryResult_v8 answer;
    answer.AddFPGAAccountInfoArray();
    answer.SetToken(0, kTokenMarker);
    EXPECT_EQ(answer.GetToken(0), kTokenMarker);
}

// These credentials show the mask only when they hold a value: an empty password (or a zero
// token) prints nothing after its name, a one-byte one the mask.
TEST(SessionGroupsMaskingTest, EmptyCredentialsPrintNothingAndSetOnesTheMask) {
    // print builds a fresh message, with the credential set or left alone. Both expected texts run
    // on into what follows the field, so an empty value cannot match the mask or the other way
    // round.
    struct Row {
        const char* name;
        std::function<std::string(bool set)> print;
        const char* empty;
        const char* masked;
    };
    const std::vector<Row> rows = {
        {"customer login request",
         [](bool set) {
             VobMsgCustLoginReq_v8 m;
             // One character still gives six stars, the same as the 14-character marker in the
             // other test, so the mask does not show the length.
             if (set) m.SetPassword("p", 1);
             return std::string(m.ToString());
         },
         "|password=|login_mode=", "|password=******|login_mode="},
        {"FPGA account query",
         [](bool set) {
             VobMsgFPGAAccountInfoQuery_v8 m;
             if (set) m.SetPassword("p", 1);
             return std::string(m.ToString());
         },
         "|password=|yeb_info=", "|password=******|yeb_info="},
        {"FPGA security query",
         [](bool set) {
             VobMsgFPGASecurityInfoQuery_v8 m;
             if (set) m.SetPassword("p", 1);
             return std::string(m.ToString());
         },
         "|password=|yeb_info=", "|password=******|yeb_info="},
        {"FPGA account answer",
         [](bool set) {
             VobMsgFPGAAccountInfoQueryResult_v8 m;
             m.AddFPGAAccountInfoArray();
             m.SetSecAccountId(0, "A1", 2);  // appended records are zero bytes until set
             // Any non-zero number counts as set; 1 is the smallest.
             if (set) m.SetToken(0, 1);
             return std::string(m.PrintFPGAAccountInfoArray(0));
         },
         "|token=|> ", "|token=******|> "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string empty = row.print(false);
        const std::string set = row.print(true);
        EXPECT_NE(empty.find(row.empty), std::string::npos) << empty;
        EXPECT_NE(set.find(row.masked), std::string::npos) << set;
    }
}

}  // namespace session_groups_masking_test
}  // namespace zor::vob
