/*
 * Checks the exchange reject texts of two markets row by row and the class that builds such tables
 * from runs of codes and a short list of reasons. The same checks run over both tables through a
 * list of cases giving the expected size, code limits and worded rows. Lookups must return the
 * table's own storage, and an empty string for a code without a row. A small hand-made table then
 * shows how runs, steps and reasons combine.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/errors/exchange_reject_table.h"

namespace zor {
namespace zovuv_ori {
namespace exchange_reject_table_test {

const std::string kPrefix = "交易所拒绝，错误代码：";
const std::string kPlaceholder = "具体原因见交易所接口文档";

// Rows quoted as the exchanges word them, as shown to the application.
const std::map<int32_t, std::string> kShanghaiQuoted = {
    {202, "交易所拒绝，错误代码：202-无效操作员代码"},
    {203, "交易所拒绝，错误代码：203-无效证券代码"},
    {208, "交易所拒绝，错误代码：208-无效买卖标志，非‘B’或者‘S’"},
    {231, "交易所拒绝，错误代码：231-账号可卖出的余额不足"},
    {1005, "交易所拒绝，错误代码：1005-登录主机失败"},
    {4001, "交易所拒绝，错误代码：4001-获取参考数据失败"},
    {5000, "交易所拒绝，错误代码：5000-上行消息超过4K"},
    {17002, "交易所拒绝，错误代码：17002-Exceed limit"},
    {20002, "交易所拒绝，错误代码：20002-BodyLength字段校验错误"},
    {30000, "交易所拒绝，错误代码：30000-UNRECOGNISED"},
    {31074, "交易所拒绝，错误代码：31074-8(Throttle limit exceeded)"},
    {42004, "交易所拒绝，错误代码：42004-复制文件出错: src file = est file = "},
    {49516, "交易所拒绝，错误代码：49516-非法广播消息处理主键 : 业务类型="},
};

const std::map<int32_t, std::string> kShenzhenQuoted = {
    {4001, "交易所拒绝，错误代码：4001-品种余额数量不足"},
    {4099, "交易所拒绝，错误代码：4099-销售人已撤单"},
    {20001, "交易所拒绝，错误代码：20001-无效账户"},
    {20002, "交易所拒绝，错误代码：20002-无效账户"},
    {20071, "交易所拒绝，错误代码：20071-OwnerType错误"},
    {29995, "交易所拒绝，错误代码：29995-市场互联拒绝"},
    {29999, "交易所拒绝，错误代码：29999-其他错误"},
};

// What differs between the two markets. The lookup is a plain function pointer, so each table is
// tested through the function that belongs to it; the code limits are inclusive and both must
// occur as rows.
struct TableCase {
    const char* name;
    const ExchangeRejectTextTable& table;
    const char* (*lookup)(int32_t);
    size_t rows;
    int32_t min_code, max_code;
    const std::map<int32_t, std::string>& quoted;
};

std::vector<TableCase> Tables() {
    return {
        {"Shanghai", ShanghaiRejectTextTable(), LookupMarket101RejectText, 2366, 202, 49516,
         kShanghaiQuoted},
        {"Shenzhen", ShenzhenRejectTextTable(), LookupMarket102RejectText, 99, 4001, 29999,
         kShenzhenQuoted},
    };
}

TEST(ExchangeRejectTable, EveryRowReadsPrefixKeyHyphenReason) {
    for (const TableCase& t : Tables()) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(t.table.Size(), t.rows);
        ASSERT_EQ(t.table.Rows().size(), t.rows);
        std::set<int32_t> keys;
        size_t placeholders = 0;
        for (const auto& row : t.table.Rows()) {
            // The insertion reports false for a code already seen, so a duplicate row stops the
            // test.
            ASSERT_TRUE(keys.insert(row.code).second) << row.code;
            EXPECT_GE(row.code, t.min_code);
            EXPECT_LE(row.code, t.max_code);
            const std::string text = row.text;
            ASSERT_EQ(text.compare(0, kPrefix.size(), kPrefix), 0) << text;
            // The search starts behind the prefix, and the codes here are positive, so the first
            // hyphen is the separator: for "202-" the number between them is "202". Positions are
            // byte offsets, which works as prefix and row use the same encoding.
            const size_t dash = text.find('-', kPrefix.size());
            ASSERT_NE(dash, std::string::npos) << text;
            const std::string number = text.substr(kPrefix.size(), dash - kPrefix.size());
            EXPECT_EQ(number, std::to_string(row.code)) << text;
            EXPECT_GT(text.size(), dash + 1) << text;  // a reason follows
            if (text.compare(dash + 1, std::string::npos, kPlaceholder) == 0) ++placeholders;
            // Found through the lookup, as the very same storage.
            EXPECT_EQ(t.lookup(row.code), row.text) << row.code;
        }
        // Every row outside the quoted map must carry the placeholder: 2366 - 13 = 2353 for
        // Shanghai and 99 - 7 = 92 for Shenzhen. Wording another row therefore means quoting it
        // above too.
        EXPECT_EQ(placeholders, t.rows - t.quoted.size());
        // The set is ordered, so its first and last elements are the smallest and largest code.
        EXPECT_EQ(*keys.begin(), t.min_code);
        EXPECT_EQ(*keys.rbegin(), t.max_code);
    }
}

TEST(ExchangeRejectTable, QuotedRowsAreVerbatim) {
    for (const TableCase& t : Tables()) {
        SCOPED_TRACE(t.name);
        for (const auto& [code, text] : t.quoted) EXPECT_EQ(t.lookup(code), text) << code;
    }
}

TEST(ExchangeRejectTable, FortyEightCodesInBothWithTheirOwnRows) {
    std::set<int32_t> shanghai;
    for (const auto& row : ShanghaiRejectTextTable().Rows()) shanghai.insert(row.code);
    size_t both = 0;
    // Counting in a set gives 0 or 1, so the sum is the number of shared codes.
    for (const auto& row : ShenzhenRejectTextTable().Rows()) both += shanghai.count(row.code);
    EXPECT_EQ(both, 48u);
    EXPECT_STRNE(LookupMarket101RejectText(4001), LookupMarket102RejectText(4001));
}

TEST(ExchangeRejectTable, CodesWithoutARowGiveEmptyText) {
    // Run edges included: the neighbour just outside each listed edge has no row.
    const std::vector<int32_t> neither = {0,         -1,        -202, 10001, 50000,
                                          INT32_MIN, INT32_MAX, 201,  4000,  30001};
    for (int32_t code : neither) {
        EXPECT_STREQ(LookupMarket101RejectText(code), "") << code;
        EXPECT_STREQ(LookupMarket102RejectText(code), "") << code;
    }
    struct Edge {
        int32_t code;
        bool shanghai, shenzhen;
    };
    // Expected presence per market on both sides of run ends: 4010 is in both tables, 4011 only in
    // Shanghai's, 4099 only in Shenzhen's.
    const std::vector<Edge> edges = {
        {202, true, false},    {205, false, false},  {5013, true, false},   {5014, false, false},
        {9999, false, false},  {10000, true, false}, {10002, true, false},  {10010, false, false},
        {20001, false, true},  {20004, true, false}, {20123, false, true},  {20124, true, false},
        {29994, false, false}, {31074, true, false}, {31076, false, false}, {49514, true, false},
        {49518, false, false}, {4010, true, true},   {4011, true, false},   {4099, false, true},
    };
    for (const Edge& e : edges) {
        // Each row starts with the prefix, so a length of zero can only mean that there is no row.
        EXPECT_EQ(std::strlen(LookupMarket101RejectText(e.code)) > 0, e.shanghai) << e.code;
        EXPECT_EQ(std::strlen(LookupMarket102RejectText(e.code)) > 0, e.shenzhen) << e.code;
    }
    // Shanghai from 10000 up: even codes only.
    for (const auto& row : ShanghaiRejectTextTable().Rows()) {
        if (row.code >= 10000) {
            EXPECT_EQ(row.code % 2, 0) << row.code;
        }
    }
}

TEST(ExchangeRejectTextTable, BuildsFromRunsAndReasons) {
    const RejectCodeRange ones[] = {{1, 3}, {2, 4}};  // 2 and 3 listed twice
    const RejectCodeRange evens[] = {{10, 14}, {-4, -4}};
    const RejectReason reasons[] = {{2, "two"}, {12, "twelve"}, {99, "not listed"}};
    // Each group gives its runs, their number and the step. Step 1 yields 1 to 4 once each despite
    // the overlap; step 2 yields 10, 12, 14 and the single code -4, eight rows in total. The
    // reason for 99 adds no row, because only runs create rows.
    const ExchangeRejectTextTable table({{ones, 2, 1}, {evens, 2, 2}}, reasons, 3);
    ASSERT_EQ(table.Size(), 8u);
    const std::vector<std::pair<int32_t, std::string>> want = {
        {1, kPrefix + "1-" + kPlaceholder},
        {2, kPrefix + "2-two"},
        {3, kPrefix + "3-" + kPlaceholder},
        {4, kPrefix + "4-" + kPlaceholder},
        {10, kPrefix + "10-" + kPlaceholder},
        {12, kPrefix + "12-twelve"},
        {14, kPrefix + "14-" + kPlaceholder},
        {-4, kPrefix + "-4-" + kPlaceholder},
        {11, ""},
        {99, ""},
        {0, ""},
        {INT32_MIN, ""},
    };
    for (const auto& [code, text] : want) EXPECT_EQ(table.Find(code), text) << code;

    // No runs and a null reason list of length 0 are valid input; lookups then still return an
    // empty string, not null.
    const ExchangeRejectTextTable empty({}, nullptr, 0);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_STREQ(empty.Find(0), "");
    EXPECT_STREQ(empty.Find(INT32_MIN), "");
}

}  // namespace exchange_reject_table_test
}  // namespace zovuv_ori
}  // namespace zor
