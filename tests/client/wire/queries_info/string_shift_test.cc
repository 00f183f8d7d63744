// Strings of the query heads move every later field: a table of (message, strings set) with
// the body, size and capacity that follow and later fields read at their new raw offsets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace string_shift_test {

using namespace zor_test;  // NOLINT: byte builders

// Snapshot of a message taken while it is alive. The bytes are held in an owning string, so they
// can be checked after the lambda that built the message has returned and destroyed it.
struct Built {
    std::string bytes;
    uint32_t capacity;
    bool exact;
};
template <class M>
Built Take(const M& m) {
    return {Bytes(m), m.Capacity(), IsExact(m)};
}

// An expected run of bytes at an offset counted from the start of the body, not of the frame. The
// check adds the 16 bytes in front of the body.
struct Probe {
    uint32_t body_offset;
    std::string bytes;
};
struct ShiftCase {
    const char* name;
    // Stored as a callable rather than a finished Built, so the message is made inside the loop,
    // under the trace that names its case.
    std::function<Built()> build;
    // Body length once the strings are in. It counts their bytes: the security query is 106 with
    // an empty client_feature_code and 116 with ten bytes in it.
    uint32_t body_length;
    // The capacities in the table equal the frame without string bytes plus 1024. The security
    // query has 106 + 20 = 126 bytes, so 1150; the component result has 144 - 3 + 20 = 161, so
    // 1185.
    uint32_t capacity;
    std::vector<Probe> probes;
};

const std::string kTen = "0123456789";

TEST(QueryInfoStringShiftTest, LaterFieldsMoveWithTheStrings) {
    const std::vector<ShiftCase> cases = {
        {"security query, client_feature_code 10",
         [] {
             // The fixed fields are set before the string, here and in the other cases, so the
             // string setter has to move values already written. The length word at 52 and ten
             // bytes end at 66, where user_info must now start; return_num ends the body at 108 +
             // 8 = 116.
             VobMsgExtQuerySecurityInfo_v8 m;
             m.SetUserInfo("UI", 2);
             m.SetMarketId(101);
             m.SetReturnNum(5);
             m.SetClientFeatureCode(kTen.data(), 10);
             return Take(m);
         },
         116,
         1150,
         {{52, Str(kTen)}, {66, Padded("UI", 16)}, {90, BE<uint16_t>(101)}, {108, BE<int64_t>(5)}}},
        {"security query, client_feature_code 10 then empty",
         [] {
             // Emptying the string must close the gap again: user_info returns to 56 and market_id
             // to 80, and the body drops from 116 to 106. The capacity stays at 1150, so shrinking
             // does not give room back.
             VobMsgExtQuerySecurityInfo_v8 m;
             m.SetUserInfo("UI", 2);
             m.SetMarketId(101);
             m.SetClientFeatureCode(kTen.data(), 10);
             m.SetClientFeatureCode("", 0);
             return Take(m);
         },
         106,
         1150,
         {{56, Padded("UI", 16)}, {80, BE<uint16_t>(101)}}},
        {"ETF query, client_feature_code 10",
         [] {
             VobMsgExtQueryETFInfo_v8 m;
             m.SetReturnNum(7);
             m.SetPrType(-1);
             m.SetClientFeatureCode(kTen.data(), 10);
             return Take(m);
         },
         117,
         1151,
         {{108, BE<int64_t>(7)}, {116, BE<int8_t>(-1)}}},
        {"ETF query, client_feature_code 10 then empty",
         [] {
             VobMsgExtQueryETFInfo_v8 m;
             m.SetReturnNum(7);
             m.SetClientFeatureCode(kTen.data(), 10);
             m.SetClientFeatureCode("", 0);
             return Take(m);
         },
         107,
         1151,
         {{98, BE<int64_t>(7)}}},
        {"component query, password 12",
         [] {
             // The password lies behind user_info, so only what follows it moves. With
             // client_feature_code empty, market_id would be at 80, and the twelve password bytes
             // bring it to 92.
             VobMsgExtQueryETFComponentInfo_v8 m;
             m.SetMarketId(102);
             m.SetComponentSecurityId("600001", 6);
             m.SetPrType(1);
             m.SetPassword("0123456789ab", 12);
             return Take(m);
         },
         127,
         1159,
         {{92, BE<uint16_t>(102)}, {102, Padded("600001", 8)}, {126, BE<int8_t>(1)}}},
        {"new-share query, client_feature_code 3",
         [] {
             VobMsgNewShareHitQuery_v8 m;
             m.SetUserInfo("U", 1);
             m.SetReturnNum(4);
             m.SetClientFeatureCode("abc", 3);
             return Take(m);
         },
         147,
         1188,
         {{59, Padded("U", 16)}, {139, BE<int64_t>(4)}}},
        {"ETF trade-order query, client_feature_code 10",
         [] {
             VobMsgETFQueryOrderEx_v8 m;
             m.SetUserInfo("UI", 2);
             m.SetBusinessType(12);
             m.SetShareUnit("SU", 2);
             m.SetClientFeatureCode(kTen.data(), 10);
             return Take(m);
         },
         147,
         1181,
         {{66, Padded("UI", 16)}, {108, BE<uint8_t>(12)}, {127, Padded("SU", 20)}}},
        {"security result, yeb_info 5",
         [] {
             // In results the moving string is yeb_info, whose bytes start at 74, so last_index
             // lands at 74 + 5 = 79. total_num takes four bytes here but eight in the ETF result
             // below, which is why the zero word after it is probed at 91 here and at 92 there.
             VobMsgExtQueryResultSecurityInfo_v8 m;
             m.SetLastIndex(-1);
             m.SetTotalNum(6);
             m.SetYebInfo("yebin", 5);
             return Take(m);
         },
         95,
         1134,
         {{79, BE<int64_t>(-1)}, {87, BE<uint32_t>(6)}, {91, BE<uint32_t>(0)}}},
        {"ETF result, yeb_info 2",
         [] {
             VobMsgExtQueryResultETFInfo_v8 m;
             m.SetLastIndex(3);
             m.SetTotalNum(-4);
             m.SetYebInfo("yb", 2);
             return Take(m);
         },
         96,
         1138,
         {{76, BE<int64_t>(3)}, {84, BE<int64_t>(-4)}, {92, BE<uint32_t>(0)}}},
        {"component result, yeb_info 3",
         [] {
             VobMsgExtQueryResultETFComponentInfo_v8 m;
             m.SetMarketId(101);
             m.SetLastIndex(8);
             m.SetTotalNum(9);
             m.SetPrType(2);
             m.SetYebInfo("yeb", 3);
             return Take(m);
         },
         144,
         1185,
         {{77, BE<uint16_t>(101)},
          {127, BE<int64_t>(8)},
          {135, BE<uint32_t>(9)},
          {139, BE<uint32_t>(0)},
          {143, BE<int8_t>(2)}}},
        {"new-share result, yeb_info 5 and extra_data 3",
         [] {
             // Two strings add up: extra_data's length word sits at 74 + 5 = 79, and its 4 + 3
             // bytes put last_index at 86. Both strings fit the same 1024 bytes of extra room, so
             // the capacity is 94 + 20 + 1024 = 1138.
             VobMsgNewShareHitQueryResult_v8 m;
             m.SetLastIndex(1);
             m.SetTotalNum(2);
             m.SetYebInfo("yebin", 5);
             m.SetExtraData("ext", 3);
             return Take(m);
         },
         102,
         1138,
         {{74 + 5, Str("ext")},
          {86, BE<int64_t>(1)},
          {94, BE<uint32_t>(2)},
          {98, BE<uint32_t>(0)}}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        Built b = c.build();
        EXPECT_TRUE(b.exact);
        // The body length is a big-endian word in the last four of the 16 bytes before the body.
        EXPECT_EQ(LoadBE<uint32_t>(b.bytes.data() + 12), c.body_length);
        // The 20 bytes beyond the body are the 16 in front of it and 4 behind it.
        EXPECT_EQ(b.bytes.size(), c.body_length + 20u);
        EXPECT_EQ(b.capacity, c.capacity);
        for (const Probe& p : c.probes) {
            // A probe running past the end gives a shorter substring and so a mismatch, but one
            // starting past the end makes substr throw.
            EXPECT_EQ(Hex(b.bytes.substr(16 + p.body_offset, p.bytes.size())), Hex(p.bytes))
                << "at body offset " << p.body_offset;
        }
    }
}

}  // namespace string_shift_test
}  // namespace zor::vob
