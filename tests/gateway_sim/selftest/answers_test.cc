// The simulator's answers, built through the library's message classes, against frames written
// field by field, and read back through the same classes.

#include <gtest/gtest.h>

#include <string>

#include "tests/client/wire/golden_session_frames.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test::gateway_sim {
namespace answers_test {

using golden::GoldenFrame;

// Builds each answer from plain values and compares the whole frame with expected bytes, so a
// field that is missing, misplaced or of the wrong width fails here even if the library's own
// encoder and decoder agree on it. The longer frames are named constants of the golden header; the
// next test spells its short ones out in hex.
TEST(AnswersTest, GoldenFramesOfTheCustomerFpgaAndRejectionAnswers) {
    CustomerAnswer customer;
    customer.client_seq_id = 7;
    customer.transact_time = 20240305093000123;
    customer.cust_id = "C0001";
    // One account with a single entry, then one with two: the inner count has to be written for
    // each account, which two groups of equal size would not show.
    customer.fund_accounts = {
        {"F0001", "B01", {{"A000000001", 101, 1, 1}}},
        {"F0002", "B02", {{"A000000002", 101, 2, 1}, {"0100000003", 102, 3, 2}}},
    };
    customer.is_multi_partitions = 1;
    customer.fund_account_id = "F0001";
    customer.cust_name = "CUSTOMER ONE";
    EXPECT_EQ(CustLoginAnswer(customer), GoldenFrame(golden::kCustLoginRespTwoFundAccounts));

    FpgaAccountTable table;
    table.cust_id = "C0001";
    table.fund_account_id = "F0001";
    table.client_seq_id = 8;
    table.login_index = 3;
    // The eight bytes of the last number all differ, so swapped or cut bytes cannot pass for the
    // right ones.
    table.accounts = {{"A000000001", 101, 300, 2, 7, "10.0.0.8", 9001, 1, 0x0102030405060708},
                      {"A000000002", 101, 301, 2, 7, "", 0, 0, 0x1112131415161718}};
    EXPECT_EQ(FpgaAccountAnswer(table), GoldenFrame(golden::kFPGAAccountAnswer));

    EXPECT_EQ(FpgaSecurityAnswer("C0001", 9, {{"600000", 1}, {"000001", 2}}),
              GoldenFrame(golden::kFPGASecurityAnswer));

    Rejection rejection;
    rejection.reject_reason_code = 56;
    rejection.client_seq_id = 42;
    rejection.transact_time = 20240305093000456;
    rejection.text = "customer locked";
    EXPECT_EQ(BizRejection(rejection), GoldenFrame(golden::kBizRejectionOfCustLogin));

    EXPECT_EQ(AnonySyncFinish(0, "sync done"), GoldenFrame(golden::kAnonySyncFinish));
}

TEST(AnswersTest, GoldenFramesOfTheShortAnswers) {
    // The shortest frame: a 16-byte header whose last word, the body length, is 0, then the 4-byte
    // trailer, which that length does not count.
    EXPECT_EQ(SyncAnswer(), GoldenFrame("00000006 0000 0000 00000000 00000000 00000000"));
    // The text is a fixed field of 32 bytes, so the 8 characters are followed by 24 spaces; with
    // the 4 bytes of yeb_info the body is 36, 0x24 in the header.
    EXPECT_EQ(VersionQueryAnswer("V3.2.3.3"),
              GoldenFrame("007b98b8 0008 0000 00000000 00000024"    // header, body 36
                          "56332e322e332e33 2020202020202020"       // vob_version
                          "2020202020202020 2020202020202020"
                          "00000000"                                // yeb_info
                          "00000000"));                             // trailer
    // Switches not set here go out as 0. The value 2 marks its own place, the fourth of the eight
    // bytes.
    ConfigSwitches switches;
    switches.business_abstract_type = 2;
    switches.is_fpga_mode = 1;
    switches.is_supported_function_flag = 1;
    EXPECT_EQ(ConfigInfoAnswer(switches),
              GoldenFrame("007b98b9 0008 0000 00000000 0000000c"  // header, body 12
                          "00000000"                              // yeb_info
                          "00 00 00 02 01 00 01 00"               // the eight switches
                          "00000000"));
    // This text carries its length instead of padding, so the body follows it: 4 + 2 + 4 + 4 bytes
    // for "full" make 14, 0x0e in the header.
    EXPECT_EQ(HardwareRegisterAnswer(3, "full"),
              GoldenFrame("00000027 0000 0000 00000000 0000000e"  // header, body 14
                          "00000000"                              // yeb_info
                          "0003"                                  // reason_code
                          "00000004 66756c6c"                     // reason_message
                          "00000000"));
}

}  // namespace answers_test
}  // namespace zor_test::gateway_sim
