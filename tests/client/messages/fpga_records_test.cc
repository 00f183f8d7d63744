/*
 * Pins the byte layout and the print form of the FPGA order and cancel records, of the account
 * entry that completes them, and of the order cache entry. A record starts as a dirty buffer,
 * InitRecord gives it its fresh state, Put writes one field at a time, and the result is compared
 * as hex or through RecordText. InitRecord has to run before the Puts, since it overwrites what
 * the slot held. The account entry takes another path: MakeFpgaAccountEntry builds it once, and
 * ApplyAccountEntry copies its parts into an order or a cancel at offsets that differ between the
 * two.
 */
#include "client/messages/records/fpga_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/common/fixed_point.h"
#include "client/messages/records/fpga_tables.h"
#include "client/messages/records/order_cache_entry.h"
#include "tests/client/messages/message_test_util.h"

namespace fpga_records_test {

namespace fast = zor::zovuv_ori::fast;
using fast::Put;
using fast::QReqCancelOrder;
using fast::QReqNewOrder;
using zor_test::Hex;
using zor_test::Unhex;

// A send slot as the engine lends it: whatever an earlier message left there.
std::string UsedSlot(size_t size) { return std::string(size, '\xAA'); }

// The slot begins as 127 bytes of 0xAA, so a byte that InitRecord left alone would show up as aa.
// Expected are the 4 tag bytes, four zeros, business_type 1 at offset 8, and 118 zeros: 9 + 118 =
// 127.
TEST(FpgaRecords, FreshOrderRecordIsTagBusinessTypeAndZeros) {
    std::string slot = UsedSlot(127);
    fast::InitRecord(QReqNewOrder{}, slot.data());
    EXPECT_EQ(Hex(slot), Hex(Unhex("00 10 e4 39 00 00 00 00 01") + std::string(118, '\0')));
}

// Neighbouring fields get different values, so a swapped field or a wrong offset changes the hex.
// Numbers lie with their low byte first: security_idx 0x1234 becomes 34 12. Texts are padded with
// blanks and have no terminator.
TEST(FpgaRecords, OrderRecordGoldenBytesAndPrintForm) {
    std::string slot = UsedSlot(127);
    char* rec = slot.data();
    fast::InitRecord(QReqNewOrder{}, rec);
    Put<QReqNewOrder::fund_account_idx>(rec, uint8_t{1});
    Put<QReqNewOrder::account_idx>(rec, uint8_t{2});
    Put<QReqNewOrder::security_idx>(rec, uint16_t{0x1234});
    Put<QReqNewOrder::opu_id>(rec, uint16_t{3});
    // Eight different bytes make the order visible: the low byte 08 comes first in the record.
    Put<QReqNewOrder::batch_cl_ord_no>(rec, uint64_t{0x0102030405060708});
    Put<QReqNewOrder::side>(rec, '1');
    // Quantities are stored times 100 and prices times 10000: 100 becomes 10000 (0x2710, bytes 10
    // 27) and 10.5 becomes 105000 (0x19A28, bytes 28 9a 01).
    Put<QReqNewOrder::order_qty>(rec, zor::api::DoubleToScaled2(100));
    Put<QReqNewOrder::price>(rec, zor::api::DoubleToScaled4(10.5));
    Put<QReqNewOrder::order_type>(rec, '2');
    // Twenty letters for a field of 16: Q to T are dropped and must not spill into
    // fund_account_id, which follows directly.
    Put<QReqNewOrder::cust_id>(rec, "ABCDEFGHIJKLMNOPQRST");
    Put<QReqNewOrder::fund_account_id>(rec, "F1");
    Put<QReqNewOrder::branch_id>(rec, "B1");
    Put<QReqNewOrder::account_id>(rec, "A1");
    Put<QReqNewOrder::security_id>(rec, "600000");
    Put<QReqNewOrder::market_id>(rec, uint16_t{101});
    Put<QReqNewOrder::order_way>(rec, "1");
    Put<QReqNewOrder::request_id>(rec, int64_t{9});
    Put<QReqNewOrder::token>(rec, uint64_t{0x1111});
    Put<QReqNewOrder::login_index>(rec, uint16_t{2});
    // The widths add up to the 127 bytes of the slot, with token at offset 113 and login_index at
    // 121. business_type is not among the Puts above; its 01 comes from InitRecord.
    const std::string want = Unhex(
        "00 10 e4 39"                                        // tag
        "01 02"                                              // fund_account_idx, account_idx
        "34 12"                                              // security_idx
        "01"                                                 // business_type
        "03 00"                                              // opu_id
        "08 07 06 05 04 03 02 01"                            // batch_cl_ord_no
        "31"                                                 // side
        "10 27 00 00 00 00 00 00"                            // order_qty 100 x 100
        "28 9a 01 00 00 00 00 00"                            // price 10.5 x 10000
        "32"                                                 // order_type
        "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50"    // cust_id, cut to 16
        "46 31 20 20 20 20 20 20 20 20 20 20 20 20 20 20"    // fund_account_id
        "42 31 20 20 20 20 20 20 20 20"                      // branch_id
        "41 31 20 20 20 20 20 20 20 20 20 20"                // account_id
        "36 30 30 30 30 30 20 20"                            // security_id
        "65 00"                                              // market_id
        "31 20 20 20"                                        // order_way
        "09 00 00 00 00 00 00 00"                            // request_id
        "11 11 00 00 00 00 00 00"                            // token
        "02 00"                                              // login_index
        "00 00 00 00");                                      // tail
    EXPECT_EQ(Hex(slot), Hex(want));

    std::string text;
    // The print order is not the byte order: request_id comes first although it lies at offset
    // 105. Scaled numbers print as stored (order_qty=10000 for 100), and the token shows as stars.
    EXPECT_STREQ(fast::RecordText<QReqNewOrder>(text, rec),
                 "QReqNewOrder: <request_id=9|token=******|login_index=2|opu_id=3|"
                 "fund_account_idx=1|account_idx=2|security_idx=4660|business_type=1|"
                 "cust_id=ABCDEFGHIJKLMNOP|fund_account_id=F1              |"
                 "branch_id=B1        |account_id=A1          |security_id=600000  |"
                 "market_id=101|side=1|order_qty=10000|price=105000|order_type=2|"
                 "order_way=1   |batch_cl_ord_no=72623859790382856|>");
}

// A text field that still holds zero bytes prints as empty, while a written one prints at full
// width with its blanks. The token follows a similar split: 0 prints as nothing, another value as
// six stars.
TEST(FpgaRecords, CancelPrintFormShowsPaddingAndHidesTheToken) {
    std::string slot = UsedSlot(106);
    char* rec = slot.data();
    fast::InitRecord(QReqCancelOrder{}, rec);
    std::string text;
    EXPECT_STREQ(fast::RecordText<QReqCancelOrder>(text, rec),
                 "QReqCancelOrder: <request_id=0|token=|login_index=0|opu_id=0|"
                 "fund_account_idx=0|account_idx=0|orig_cl_ord_no=0|cust_id=|fund_account_id=|"
                 "branch_id=|account_id=|market_id=0|order_way=|batch_cl_ord_no=0|>");
    Put<QReqCancelOrder::cust_id>(rec, "C1");
    // orig_cl_ord_no is signed; read as unsigned, -1 would print as 18446744073709551615.
    Put<QReqCancelOrder::orig_cl_ord_no>(rec, int64_t{-1});
    Put<QReqCancelOrder::token>(rec, uint64_t{5});
    // The same string is passed again, so the new print form has to replace the old one and not be
    // appended to it.
    EXPECT_STREQ(fast::RecordText<QReqCancelOrder>(text, rec),
                 "QReqCancelOrder: <request_id=0|token=******|login_index=0|opu_id=0|"
                 "fund_account_idx=0|account_idx=0|orig_cl_ord_no=-1|"
                 "cust_id=C1              |fund_account_id=|branch_id=|account_id=|market_id=0|"
                 "order_way=|batch_cl_ord_no=0|>");
}

// The entry is 27 bytes long. Its two index bytes go to offset 4 in both records, but token and
// login_index go to offset 113 in an order and 92 in a cancel, because the fields before them
// differ.
TEST(FpgaRecords, AccountEntryCompletesBothRecordsAtTheirOffsets) {
    // The index arguments 0x0102 and 0x0304 are wider than their one-byte fields, so 02 and 04
    // remain.
    fast::FpgaAccountBytes entry =
        fast::MakeFpgaAccountEntry("A1", 5, 0x0102, 0x0304, 0xAABB, 9);
    EXPECT_EQ(Hex(std::string(entry.data(), entry.size())),
              Hex(Unhex("41 31 20 20 20 20 20 20 20 20 20 20"  // account_id, blank-padded
                        "05 00"                                // cust_idx
                        "02 04"                                // low bytes of the two indexes
                        "bb aa 00 00 00 00 00 00"              // token
                        "09 00"                                // login_index
                        "00")));

    // Starting from zeros shows what ApplyAccountEntry itself writes; InitRecord is left out on
    // purpose of the comparison.
    std::string order(127, '\0');
    fast::ApplyAccountEntry<QReqNewOrder>(order.data(), entry.data());
    EXPECT_EQ(Hex(order.substr(4, 2)), "02 04");
    EXPECT_EQ(Hex(order.substr(113, 10)), "bb aa 00 00 00 00 00 00 09 00");
    std::string cancel(106, '\0');
    fast::ApplyAccountEntry<QReqCancelOrder>(cancel.data(), entry.data());
    EXPECT_EQ(Hex(cancel.substr(4, 2)), "02 04");
    EXPECT_EQ(Hex(cancel.substr(92, 10)), "bb aa 00 00 00 00 00 00 09 00");
}

// The order ring's entry ends a shorter text with zero bytes, unlike the FPGA records.
TEST(FpgaRecords, OrderCacheEntryTextsEndInZeroBytesWhenShorter) {
    using E = fast::OrderCacheEntry;
    // The 0x55 filling proves that Put writes the zero padding itself and does not rely on a
    // cleared entry.
    std::string entry(98, '\x55');
    Put<E::cust_id>(entry.data(), "0123456789ABCDEF");
    // The field is 13 bytes wide, one more than the id, so a 12-character id is still followed by
    // a zero byte.
    Put<E::account_id>(entry.data(), "A12345678901");
    Put<E::fund_account_id>(entry.data(), "F1");
    Put<E::market_id>(entry.data(), uint16_t{101});
    EXPECT_EQ(entry.substr(16, 16), "0123456789ABCDEF");
    EXPECT_EQ(entry.substr(32, 13), std::string("A12345678901\0", 13));
    EXPECT_EQ(entry.substr(45, 16), std::string("F1") + std::string(14, '\0'));
    EXPECT_EQ(Hex(entry.substr(69, 2)), "65 00");
    // cust_id fills its 16 bytes without a terminator and account_id follows at offset 32, so Get
    // has to stop at the field width; otherwise it would run on into "A123".
    EXPECT_EQ(fast::Get<E::cust_id>(entry.data()), "0123456789ABCDEF");
    EXPECT_EQ(fast::Get<E::fund_account_id>(entry.data()), "F1");
}

}  // namespace fpga_records_test
