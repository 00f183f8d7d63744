#pragma once

// Golden gateway frames of the login sequence, written field by field as hex. A fake gateway
// replays them to the client; the wire tests check that each decodes to the values noted.
// Self-contained (no test library needed): GoldenFrame turns the hex into the frame's bytes.

#include <string>
#include <string_view>

namespace zor_test::golden {

// The bytes of a hex text; blanks are ignored.
inline std::string GoldenFrame(std::string_view hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        if (high < 0) {
            high = nibble(c);
        } else {
            out.push_back(static_cast<char>(high * 16 + nibble(c)));
            high = -1;
        }
    }
    return out;
}

// Customer login answer, 486 bytes: customer C0001 accepted (permisson_error_code 0), client
// seq 7, transact_time 20240305093000123, multi-partition, name "CUSTOMER ONE" and two fund
// accounts:
//   F0001 / branch B01: A000000001 market 101 role 1 partition 1
//   F0002 / branch B02: A000000002 market 101 role 2 partition 1,
//                       0100000003 market 102 role 3 partition 2
inline constexpr std::string_view kCustLoginRespTwoFundAccounts =
    "007a120e 0008 0000 00000000 000001d2"           // header, body_length 466
    "0000000000000007"                               // client_seq_id
    "0047e8734336bbbb"                               // transact_time
    "4330303031 2020202020202020202020"              // cust_id
    "00"                                             // permisson_error_code
    "00000002"                                       // fund accounts
    "00000036"                                       //  record length 54
    "4630303031 2020202020202020202020"              //  fund_account_id
    "423031 20202020202020"                          //  branch_id
    "00000001"                                       //  accounts
    "00000014 41303030303030303031 2020 0065 01 01"  //   A000000001
    "0000004a"                                       //  record length 74
    "4630303032 2020202020202020202020"              //  fund_account_id
    "423032 20202020202020"                          //  branch_id
    "00000002"                                       //  accounts
    "00000014 41303030303030303032 2020 0065 02 01"  //   A000000002
    "00000014 30313030303030303033 2020 0066 03 02"  //   0100000003
    "20202020202020202020202020202020"               // user_info
    "00000000"                                       // extra_data
    "00000000"                                       // yeb_info
    "01"                                             // is_multi_partitions
    "00"                                             // multi_channel_result
    "4630303031 2020202020202020202020"              // fund_account_id
    "435553544f4d4552204f4e45"                       // cust_name (255 bytes)
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "2020202020202020202020202020202020202020202020202020202020202020"
    "20202020202020202020202020202020202020"
    "00000000"   // reject_desc
    "00000000";  // trailer

// FPGA account answer, 198 bytes: customer C0001, fund account F0001, client seq 8,
// is_fpga_mode 1, login_index 3, no endpoint of its own, two accounts:
//   A000000001 market 101, sec idx 300, fund idx 2, cust idx 7, endpoint 10.0.0.8:9001,
//              fpga_tag 1, token 0x0102030405060708 (a 47-byte record)
//   A000000002 market 101, sec idx 301, fund idx 2, cust idx 7, no endpoint, fpga_tag 0,
//              token 0x1112131415161718 (39 bytes)
inline constexpr std::string_view kFPGAAccountAnswer =
    "002f4d9d 0008 0000 00000000 000000b2"  // header, body_length 178
    "4330303031 2020202020202020202020"     // cust_id
    "4630303031 2020202020202020202020"     // fund_account_id
    "202020202020202020202020"              // account_id
    "0000000000000008"                      // client_seq_id
    "0000"                                  // query_result_code
    "20202020202020202020202020202020"      // user_info
    "00000000"                              // yeb_info
    "01"                                    // is_fpga_mode
    "0003"                                  // login_index
    "00000002"                              // accounts
    "0000002f"                              //  record length 47
    "41303030303030303031 2020"             //  sec_account_id
    "0065 012c 0002 0007"                   //  market_id, sec/fund account idx, cust_idx
    "00000008 31302e302e302e38"             //  fpga_ip
    "2329 01"                               //  fpga_port, fpga_tag
    "0102030405060708"                      //  token
    "00000027"                              //  record length 39
    "41303030303030303032 2020"             //  sec_account_id
    "0065 012d 0002 0007"                   //  market_id, sec/fund account idx, cust_idx
    "00000000"                              //  fpga_ip
    "0000 00"                               //  fpga_port, fpga_tag
    "1112131415161718"                      //  token
    "00"                                    // request_source
    "00000000"                              // client_feature_code
    "00000000"                              // fpga_ip
    "0000"                                  // fpga_port
    "00000000";                             // trailer

// FPGA security answer, 127 bytes: customer C0001, client seq 9, two securities:
// "600000" with idx 1 and "000001" with idx 2.
inline constexpr std::string_view kFPGASecurityAnswer =
    "002f4d9c 0008 0000 00000000 0000006b"  // header, body_length 107
    "4330303031 2020202020202020202020"     // cust_id
    "20202020202020202020202020202020"      // fund_account_id
    "202020202020202020202020"              // account_id
    "0000000000000009"                      // client_seq_id
    "0000"                                  // query_result_code
    "20202020202020202020202020202020"      // user_info
    "00000000"                              // yeb_info
    "00000002"                              // securities
    "0000000e 363030303030 2020 0001"       //  600000
    "0000000e 303030303031 2020 0002"       //  000001
    "00"                                    // request_source
    "00000000";                             // trailer

// Business rejection, 112 bytes: the customer login (msg_type 8000013) of client seq 42
// refused with reason code 56 ("customer locked"), transact_time 20240305093000456.
inline constexpr std::string_view kBizRejectionOfCustLogin =
    "007a1206 0008 0000 00000000 0000005c"  // header, body 92
    "0047e8734336bd08"                      // transact_time
    "000000000000002a"                      // client_seq_id
    "007a120d"                              // msg_type
    "0038"                                  // reject_reason_code
    "637573746f6d6572206c6f636b6564"        // business_reject_text
    "2020202020202020202020202020202020202020202020202020202020202020202020"  // (50 bytes)
    "20202020202020202020202020202020"                                        // user_info
    "00000000"                                                                // yeb_info
    "00000000";                                                               // trailer

// Anonymous sync finish, 47 bytes: reason_code 0, reason_message "sync done".
inline constexpr std::string_view kAnonySyncFinish =
    "0000001f 0000 0000 00000000 0000001b"  // header, body_length 27
    "0000"                                  // reason_code
    "00000009 73796e6320646f6e65"           // reason_message
    "0000000000000000"                      // client_seq_id
    "00000000"                              // yeb_info
    "00000000";                             // trailer

}  // namespace zor_test::golden
