/*
 * Checks the functions that turn gateway status, reject and error codes into client values. The
 * order-status tests pair tables of rows that change with sweeps over every status byte, so a
 * mapping that leaks into a neighbouring status or exec type fails. The error-id tests compare
 * exact inputs and outputs, mostly at the edges of each range. The tests keep no state between
 * them and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "client/errors/gateway_code_mapping.h"

namespace zor {
namespace zovuv_ori {
namespace gateway_code_mapping_test {

// Exec types seen on the wire, plus one never sent.
const std::vector<char> kExecTypes = {'0', '1', '4', '8', 'F', 'J', 'X'};

TEST(MapOrdStatus, MappedRowsAndEverythingElseUnchanged) {
    // Keyed by exec type and status; a pair that is absent must come back unchanged. So {'1', 4}
    // wants 91, while {'4', 4} misses the map and wants 4.
    const std::map<std::pair<char, int>, int> mapped = {
        {{'1', 4}, 91}, {{'1', 8}, 90}, {{'F', 3}, 12}, {{'F', 5}, 12}, {{'4', 5}, 3},
    };
    for (char exec : kExecTypes) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would
        // never end.
        for (int status = 0; status <= 255; ++status) {
            auto it = mapped.find({exec, status});
            const int want = it == mapped.end() ? status : it->second;
            EXPECT_EQ(MapOrdStatus(exec, static_cast<uint8_t>(status)), want)
                << exec << " " << status;
        }
    }
}

TEST(MapOrdStatusWithReject, RowsInOrder) {
    struct Case {
        char exec;
        int status;
        int reject;
        int want;
    };
    // For exec '1' a nonzero reject gives 90 whatever the status; with reject 0 the status
    // decides, so 4 gives 92, 11 and 12 give 10, and 2 stays 2. Exec '8' gives 8 in each of its
    // rows.
    const std::vector<Case> cases = {
        {'1', 4, 0, 92},  {'1', 4, 7, 90}, {'1', 0, 65535, 90}, {'1', 11, 0, 10}, {'1', 12, 0, 10},
        {'1', 11, 1, 90}, {'1', 2, 0, 2},  {'1', 8, 0, 8},      {'8', 0, 0, 8},   {'8', 2, 100, 8},
        {'8', 255, 0, 8}, {'4', 3, 0, 92}, {'4', 4, 0, 92},     {'4', 5, 9, 92},  {'4', 2, 0, 2},
        {'F', 3, 0, 3},   {'F', 5, 0, 5},  {'0', 4, 0, 4},      {'J', 11, 0, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapOrdStatusWithReject(c.exec, static_cast<uint8_t>(c.status),
                                         static_cast<uint16_t>(c.reject)),
                  c.want)
            << c.exec << " " << c.status << " " << c.reject;
    }
    // The same report reads differently through the two functions.
    EXPECT_EQ(MapOrdStatus('1', 4), 91);
    EXPECT_EQ(MapOrdStatusWithReject('1', 4, 0), 92);
}

TEST(MapOrdStatusWithReject, UnlistedCombinationsUnchanged) {
    // Exec types '1', '4' and '8' are left out because the table above has rows where they change
    // the status. 'F' belongs here although MapOrdStatus remaps its statuses 3 and 5.
    for (char exec : {'0', 'F', 'J', 'X'}) {
        for (int status = 0; status <= 255; ++status) {
            for (int reject : {0, 1, 100}) {
                EXPECT_EQ(MapOrdStatusWithReject(exec, static_cast<uint8_t>(status),
                                                 static_cast<uint16_t>(reject)),
                          status)
                    << exec << " " << status << " " << reject;
            }
        }
    }
}

TEST(CharToInt, SignExtendsTheByte) {
    const std::vector<std::pair<int, int32_t>> cases = {
        {0x00, 0}, {0x04, 4}, {0x63, 99}, {0x7F, 127}, {0x80, -128}, {0xFF, -1},
    };
    for (const auto& [byte, want] : cases) {
        // Going through int8_t fixes the bit pattern first, so 0x80 must give -128 even where
        // plain char is unsigned.
        EXPECT_EQ(CharToInt(static_cast<char>(static_cast<int8_t>(byte))), want) << byte;
    }
}

TEST(GatewayCodeToErrorId, QueryAndUnifyCodesMoveIntoTheirRanges) {
    // Zero stays 0 in both ranges; other codes are added to 100000 or 200000. The largest 16-bit
    // code gives 165535, still below the unify range.
    const std::vector<std::tuple<uint16_t, int32_t, int32_t>> cases = {
        {0, 0, 0},
        {1, 100001, 200001},
        {8, 100008, 200008},
        {31, 100031, 200031},
        {40, 100040, 200040},
        {65535, 165535, 265535},
    };
    for (const auto& [code, query, unify] : cases) {
        EXPECT_EQ(QueryResultCodeToErrorId(code), query) << code;
        EXPECT_EQ(UnifyErrorCodeToErrorId(code), unify) << code;
    }
}

TEST(GatewayCodeToErrorId, RejectCode) {
    struct Case {
        uint16_t code;
        const char* text;
        int32_t want;
    };
    // Code 0 gives 0 and ignores the text. Only code 100 looks at the text: a whole number from
    // 90001 to 92000 is added to 300000, so "92000" gives 392000. Text outside that range, with
    // spaces or trailing characters, empty or null falls back to 300100.
    const std::vector<Case> cases = {
        {0, "", 0},
        {0, "90002", 0},
        {0, nullptr, 0},
        {56, "", 300056},
        {56, "not looked at", 300056},
        {101, "90002", 300101},
        {999, "", 300999},
        {65535, "", 365535},
        {100, "90001", 390001},
        {100, "90002", 390002},
        {100, "+90002", 390002},
        {100, "92000", 392000},
        {100, "90000", 300100},
        {100, "92001", 300100},
        {100, "20001", 300100},
        {100, "-90002", 300100},
        {100, " 90002", 300100},
        {100, "90002 ", 300100},
        {100, "90002x", 300100},
        {100, "", 300100},
        {100, nullptr, 300100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RejectCodeToErrorId(c.code, c.text), c.want)
            << c.code << " " << (c.text ? c.text : "(null)");
    }
}

}  // namespace gateway_code_mapping_test
}  // namespace zovuv_ori
}  // namespace zor
