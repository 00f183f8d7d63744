// How transfer messages print: signed and unsigned numbers, single characters, credentials
// masked only when they hold a value, and a print that follows every change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/transfers/field_by_name.h"
#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace transfer_print_test {

using zor_test::Bytes;
using zor_test::Unhex;

// Checks the text that ToString gives for transfer messages. The table test takes a default frame,
// overwrites a few bytes, lets the same class read the result and looks for one piece of the
// printed text. The credential test prints a message as built, as cloned and as read back from its
// bytes, and expects the mask each time. Other tests compare setters with getters and raw bytes,
// print before and after a change, and check how the currency is padded. Raw offsets count from
// the start of the message and hold while the strings ahead of them are empty.
struct PrintCase {
    std::string (*frame)();  // a default frame of the class
    std::string (*print)(const std::string& bytes);
    uint32_t offset;       // message offset of the bytes written into the frame
    const char* hex;       // empty: the default frame as it is
    const char* expected;  // part of the print text
};

template <class M>
std::string DefaultFrame() {
    return Bytes(M());
}
template <class M>
std::string PrintReceived(const std::string& bytes) {
    // Reads the frame through the receiving constructor, so the patched bytes reach the print
    // without passing a setter. The returned std::string is made while m still exists.
    M m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return m.ToString();
}
// Takes both function pointers from the same M, so a frame is read by the class that built it.
template <class M>
PrintCase Case(uint32_t offset, const char* hex, const char* expected) {
    return {&DefaultFrame<M>, &PrintReceived<M>, offset, hex, expected};
}

TEST(TransferPrintTest, NumbersPrintByTheirKindAndCharactersAsThemselves) {
    // Bytes with the top bit set tell signed from unsigned: ffffffff must print as -1 for index,
    // ffff as 65535 for market_id. Single bytes tell numbers from characters: 41 in opchannel
    // prints as 65, not as A, while 31 in order_way prints as 1, not as 49. The first field
    // follows "<" instead of a bar, hence "<partition=255|".
    const std::vector<PrintCase> cases = {
        Case<VobExternalInsTETransCreditAmountResp_v8>(24, "ffffffff", "|unify_error_code=-1|"),
        Case<VobExternalInsTETransCrdbuyAmountResp_v8>(24, "ffffffff", "|unify_error_code=-1|"),
        Case<VobExternalInsTETransCreditAmountReq_v8>(170, "41", "|opchannel=65|"),
        Case<VobExternalInsTETransCrdbuyAmountReq_v8>(154, "ff", "|opchannel=255|"),
        Case<VobExternalInsTETransFundReq_v8>(82, "ffff", "|fund_out_market_id=65535|"),
        Case<VobExternalInsTETransFundReq_v8>(0, "", "|fund_property= |"),
        Case<VobExternalInsTETransFundResp_v8>(58, "ffff", "|external_ins_error_code=65535|"),
        Case<VobMsgCashBankSecuritiesFundTransferResult_v8>(17, "ffffffff", "|index=-1|"),
        Case<VobMsgCashBankSecuritiesFundTransferResult_v8>(37, "ffff",
                                                            "|reject_reason_code=65535|"),
        Case<VobMsgCashBankSecuritiesFundTransferResult_v8>(92, "ff", "|business_status=255|"),
        Case<VobMsgCashBankSecuritiesFundTransfer_v8>(0, "", "|order_way= |"),
        Case<VobMsgExtFundTransfer_v8>(82, "01", "|transfer_way=1|"),
        Case<VobMsgExtFundTransferResult_v8>(17, "ffffffff", "<partition=0|index=-1|"),
        Case<VobMsgExtFundTransferResult_v8>(16, "ff", "<partition=255|"),
        Case<VobMsgExtFundTransferResult_v8>(101, "ffffffffffffffff", "|init_amt=-1|"),
        Case<VobMsgExtRepay_v8>(0, "", "|repay_way=0|"),
        Case<VobMsgExtRepay_v8>(84, "ff", "|repay_way=255|"),
        Case<VobMsgExtRepay_v8>(93, "31", "|order_way=1|"),
        Case<VobMsgExternalShareTransfer_v8>(78, "01", "|transfer_type=1|"),
        Case<VobMsgExternalShareTransfer_v8>(0, "", "|order_way= |"),
        Case<VobMsgExternalShareTransferResult_v8>(17, "ffffffff", "|index=-1|"),
        Case<VobMsgExternalShareTransferResult_v8>(98, "ffffffffffffffff", "|value=-1|"),
        Case<VobMsgExternalShareTransferResult_v8>(114, "ffff", "|market_id=65535|"),
    };
    for (const PrintCase& c : cases) {
        std::string bytes = c.frame();
        const std::string patch = Unhex(c.hex);
        // Replaces as many bytes as it writes, so the frame keeps its length and the body length
        // in the header stays right. An empty patch changes nothing.
        bytes.replace(c.offset, patch.size(), patch);
        const std::string text = c.print(bytes);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text << "\nmissing " << c.expected;
    }
}

TEST(TransferPrintTest, NumbersSetOnABuiltMessageReadBackWithTheirSign) {
    VobMsgExtFundTransferResult_v8 result;
    result.SetIndex(-1);
    EXPECT_EQ(result.GetIndex(), -1);
    // index follows the one-byte partition at 16, so it takes bytes 17 to 20.
    EXPECT_EQ(Bytes(result).substr(17, 4), std::string(4, '\xff'));
    VobExternalInsTETransFundResp_v8 resp;
    resp.SetExternalInsErrorCode(65535);
    EXPECT_EQ(resp.GetExternalInsErrorCode(), 65535);
    VobExternalInsTETransCreditAmountReq_v8 req;
    req.SetOpchannel(65);
    EXPECT_EQ(req.GetOpchannel(), 65);
    // The number 65 is stored as the single byte 0x41, the character A, yet the getter above
    // returns it as a number.
    EXPECT_EQ(req.Data()[170], 'A');
}

// One credential field of one request class. `make` builds the request with the given value, which
// lets the test build it once filled and once empty.
struct Credential {
    std::unique_ptr<ExternalMessageBase> (*make)(const std::string& value);
    const char* field;
};

// The request with `value` in the credential and its neighbours filled.
template <class M, const char* kField>
std::unique_ptr<ExternalMessageBase> WithCredential(const std::string& value) {
    auto m = std::make_unique<M>();
    m->SetCustId("C1", 2);
    m->SetClientFeatureCode("feature", 7);
    // EXPECT, since the ASSERT macros work only in functions that return void.
    EXPECT_TRUE(zor_test::SetTextField(*m, kField, value));
    return m;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kPassword[] = "password";
constexpr char kFundPassword[] = "fund_password";
constexpr char kBankPassword[] = "bank_password";

TEST(TransferPrintTest, CredentialsPrintAMaskOnlyWhenTheyHoldAValue) {
    const std::vector<Credential> credentials = {
        {&WithCredential<VobExternalInsTETransCreditAmountReq_v8, kPassword>, kPassword},
        {&WithCredential<VobExternalInsTETransCrdbuyAmountReq_v8, kPassword>, kPassword},
        {&WithCredential<VobExternalInsTETransFundReq_v8, kPassword>, kPassword},
        {&WithCredential<VobMsgCashBankSecuritiesFundTransfer_v8, kPassword>, kPassword},
        {&WithCredential<VobMsgCashBankSecuritiesFundTransfer_v8, kFundPassword>, kFundPassword},
        {&WithCredential<VobMsgCashBankSecuritiesFundTransfer_v8, kBankPassword>, kBankPassword},
        {&WithCredential<VobMsgExtFundTransfer_v8, kPassword>, kPassword},
        {&WithCredential<VobMsgExtRepay_v8, kPassword>, kPassword},
        {&WithCredential<VobMsgExternalShareTransfer_v8, kPassword>, kPassword},
    };
    const std::string secret = "Pw-7431-secret";
    for (const Credential& c : credentials) {
        auto built = c.make(secret);
        SCOPED_TRACE(std::string(built->ToString()).substr(0, 40) + c.field);
        // The mask is six asterisks whatever the length of the value. The leading bar keeps
        // password from matching inside fund_password or bank_password, which one request class
        // holds side by side.
        const std::string masked = std::string("|") + c.field + "=******|";
        // The bytes carry the value; no print form of the message shows it.
        EXPECT_NE(Bytes(*built).find(secret), std::string::npos);
        // Clone hands over a raw pointer, which the unique_ptr takes charge of.
        std::unique_ptr<ExternalMessageBase> clone(built->Clone());
        // Declared before `received`, so these bytes outlive the message read from them.
        const std::string bytes = Bytes(*built);
        auto received = zor_test::WrapByType(zor_test::TransferWireMessages{}, built->MsgType(),
                                             bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Both checks are needed for each form: a print that left the field out would pass the
        // first, and one that showed the value beside a mask would pass the second.
        for (ExternalMessageBase* m : {built.get(), clone.get(), received.get()}) {
            const std::string text = m->ToString();
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
            EXPECT_NE(text.find(masked), std::string::npos) << text;
        }
        // Empty, there is nothing to hide.
        auto empty = c.make("");
        EXPECT_NE(std::string(empty->ToString()).find(std::string("|") + c.field + "=|"),
                  std::string::npos)
            << empty->ToString();
    }
}

TEST(TransferPrintTest, PrintFollowsEveryChange) {
    VobExternalInsTETransFundReq_v8 fund;
    // Printing before the first setter matters: text kept from this call would show up as stale in
    // the next print.
    EXPECT_NE(std::string(fund.ToString()).find("|fund_property= |"), std::string::npos);
    fund.SetFundProperty('0');
    fund.SetCurrency("CNY", 3);
    const std::string text = fund.ToString();
    EXPECT_NE(text.find("|currency=CNY|"), std::string::npos) << text;
    EXPECT_NE(text.find("|fund_property=0|"), std::string::npos) << text;

    VobMsgCashBankSecuritiesFundTransfer_v8 bank;
    // Held as a std::string of its own, so the later print cannot change it.
    const std::string first = bank.ToString();
    bank.SetRemark("note", 4);
    const std::string second = bank.ToString();
    EXPECT_NE(first, second);
    EXPECT_NE(second.find("|remark=note|"), std::string::npos) << second;
}

// The currency presets of the request classes: "CNY" holds C, N, Y and a space; a request
// left alone holds four spaces and reads as empty.
template <class M>
void ExpectCurrencyPadding(uint32_t offset) {
    SCOPED_TRACE(M::kName);
    M preset;
    // Three characters go into a four-byte field. The getter drops the padding, so it returns
    // "CNY" without the space, and four spaces come back as an empty string.
    preset.SetCurrency("CNY", 3);
    EXPECT_EQ(Bytes(preset).substr(offset, 4), "CNY ");
    EXPECT_EQ(preset.GetCurrency(), "CNY");
    M plain;
    EXPECT_EQ(Bytes(plain).substr(offset, 4), "    ");
    EXPECT_EQ(plain.GetCurrency(), "");
}

TEST(TransferPrintTest, CurrencyIsPaddedToFourBytes) {
    ExpectCurrencyPadding<VobExternalInsTETransFundReq_v8>(106);
    ExpectCurrencyPadding<VobMsgCashBankSecuritiesFundTransfer_v8>(80);
    // Bytes 78 to 81; transfer_way follows at 82, the offset the print table uses for it.
    ExpectCurrencyPadding<VobMsgExtFundTransfer_v8>(78);
    ExpectCurrencyPadding<VobMsgExtRepay_v8>(80);
}

}  // namespace transfer_print_test
}  // namespace zor::vob
