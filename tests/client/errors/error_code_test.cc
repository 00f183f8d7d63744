/*
 * Pins the error codes and the texts an application gets for them. The shared code list is
 * expanded into a table that the tests walk to check values, ranges and texts, and then to query
 * GetErrorMessage for each id. An ordinary id gives its fixed text; 300100 instead turns the
 * reject text into a number and looks that up by market. The number parsing is compared with
 * boost::lexical_cast as a reference, also under a changed global locale, which has to be restored
 * afterwards.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <climits>
#include <cstring>
#include <locale>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/errors/error_message.h"
#include "client/errors/rsp_error_info_impl.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {
namespace error_code_test {

// One line of the code list together with the address of its constant, so a test can compare the
// listed value with the member that applications use.
struct ListedCode {
    int32_t value;
    const char* name;
    const char* text;  // nullptr: no fixed text
    // Taking the address requires each constant to have a definition, so a member that is declared
    // but has no storage shows up when the test is linked.
    const int32_t* member;
};

const std::vector<ListedCode>& Listed() {
    // The two macros must be defined before the list is included: each list line then becomes one
    // initializer. A line with value 0, name kSuccess and a text turns into {0, "kSuccess", text,
    // &ZORErrorCode::kSuccess}. The vector is static, so it is built on the first call and the
    // returned reference stays valid.
    static const std::vector<ListedCode> list = {
#define ZOR_ERROR_CODE(value, name, text) {value, #name, text, &ZORErrorCode::name},
#define ZOR_ERROR_CODE_NO_TEXT(value, name) {value, #name, nullptr, &ZORErrorCode::name},
#include "zor_zovuv_ori/zor_error_code_list.inc"
    };
    return list;
}

// Names applications already use, odd spellings included: these must keep compiling.
static_assert(ZORErrorCode::kSuccess == 0);
// These are compile-time checks, so a corrected spelling or a changed value stops the build
// instead of failing a test run.
static_assert(ZORErrorCode::kAlreadyConneted == -3);
static_assert(ZORErrorCode::kCustLoginFail == -116);
static_assert(ZORErrorCode::kNodeNotExits == -1006);
static_assert(ZORErrorCode::kIsStoped == -1024);
static_assert(ZORErrorCode::kNotLogin == -1025);
static_assert(ZORErrorCode::kLOtherError == 99);
static_assert(ZORErrorCode::kExPluginModeNoEnable == 100082);
static_assert(ZORErrorCode::kRExchangeReject == 300100);
static_assert(ZORErrorCode::KCustomerPasswordVerificationFailed == 300246);
static_assert(ZORErrorCode::kRMarketClosed == 390002);
static_assert(ZORErrorCode::kRCosSwitchReject == 391003);

TEST(ErrorCodeList, MembersAreUniqueAndMatchTheirValues) {
    const auto& list = Listed();
    ASSERT_EQ(list.size(), 632u);
    std::set<int32_t> values;
    std::set<std::string> names;
    // Sets drop duplicates, so a size equal to the list's proves uniqueness; a single repeated
    // value would leave 631.
    std::set<const int32_t*> addresses;
    for (const ListedCode& c : list) {
        EXPECT_EQ(*c.member, c.value) << c.name;
        values.insert(c.value);
        names.insert(c.name);
        addresses.insert(c.member);
    }
    EXPECT_EQ(values.size(), 632u);
    EXPECT_EQ(names.size(), 632u);
    EXPECT_EQ(addresses.size(), 632u);
}

TEST(ErrorCodeList, EachRangeHoldsItsNumberOfMembers) {
    // Both ends are inclusive. The counts add up to the 632 of the whole list (1 + 7 + 12 + 28 +
    // 12 + 76 + 40 + 446 + 10), so adding a code means changing its range here as well as the
    // total above.
    struct Range {
        int32_t lo, hi;
        size_t count;
    };
    const std::vector<Range> ranges = {
        {0, 0, 1},
        {-7, -1, 7},
        {-117, -101, 12},
        {-1029, -1000, 28},
        {1, 99, 12},
        {100001, 100082, 76},
        {200001, 200040, 40},
        {300001, 301388, 446},
        {390001, 392000, 10},
    };
    std::vector<size_t> counts(ranges.size(), 0);
    for (const ListedCode& c : Listed()) {
        int hits = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (c.value >= ranges[i].lo && c.value <= ranges[i].hi) {
                ++counts[i];
                ++hits;
            }
        }
        // No hit means a code outside all ranges, two hits mean overlapping ranges. Either would
        // make the counts below misleading.
        EXPECT_EQ(hits, 1) << c.name << " " << c.value;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(counts[i], ranges[i].count) << ranges[i].lo << ".." << ranges[i].hi;
    }
}

TEST(ErrorCodeList, OnlySessionCodesAndExchangeRejectHaveNoText) {
    // Thirteen codes, which leaves 632 - 13 = 619 with a text. Giving one of them a text changes
    // both expectations at the end of this test.
    const std::set<int32_t> expected_without = {-101, -102, -103, -104, -105, -106,  -107,
                                                -108, -114, -115, -116, -117, 300100};
    std::set<int32_t> without;
    size_t with_text = 0;
    for (const ListedCode& c : Listed()) {
        if (c.text == nullptr) {
            without.insert(c.value);
            continue;
        }
        ++with_text;
        EXPECT_STRNE(c.text, "") << c.name;
        // A listed text equal to the unknown-code text would make a known code indistinguishable
        // from an unlisted one.
        EXPECT_STRNE(c.text, kUnknownErrorText) << c.name;
    }
    EXPECT_EQ(with_text, 619u);
    EXPECT_EQ(without, expected_without);
}

TEST(ErrorCodeList, FixedTextsAreVerbatim) {
    // Each text is checked twice, in the list and as GetErrorMessage returns it, so neither the
    // list nor the lookup can change a wording unnoticed.
    const std::map<int32_t, std::string> quoted = {
        {0, "成功"},
        {-1, "失败"},
        {-2, "正在连接"},
        {-3, "已连接，建议检查是否重复调用连接"},
        {-4, "未连接"},
        {-5, "连接失败，建议检查ip和端口"},
        {-6, "连接异常"},
        {-7, "等待连接关闭"},
        {-1000, "动态库未加载"},
        {-1002, "API对象未成功构造"},
        {-1003, "回调模式错误"},
        {-1005, "文件不存在"},
        {-1006, "节点数据不存在"},
        {-1007, "加密模式错误"},
        {-1008, "打开文件失败"},
        {-1009, "动态库加载失败"},
        {-1010, "登录模式错误"},
        {-1011, "日志级别错误"},
        {-1012, "不允许重复初始化"},
        {-1013, "账户ID为空错误"},
        {-1014, "委托方式为空错误"},
        {-1015, "终端识别码为空错误"},
        {-1016, "分页查询异常"},
        {-1017, "公钥key文件不存在"},
        {-1018, "初始化日志失败"},
        {-1019, "基础字段检查不通过"},
        {-1020, "资源已释放"},
        {-1021, "公钥key文件打开失败"},
        {-1022, "空指针异常"},
        {-1023, "未进行静态初始化"},
        {-1024, "已调用静态停止函数"},
        {-1025, "未登录"},
        {-1026, "密码为空错误"},
        {-1027, "证券代码找不到本地缓存"},
        {-1028, "账户信息找不到本地缓存"},
        {-1029, "该消息非本客户端创建"},
        {1, "找不到用户"},
        {2, "禁止登录"},
        {3, "重复登录"},
        {4, "密码错误"},
        {5, "委托方式错误"},
        {6, "未找到分区号"},
        {7, "未找到报盘交易单元"},
        {8, "密码二次加密失败"},
        {9, "消息转发失败"},
        {10, "非ZOR客户禁止登录系统"},
        {11, "外部鉴权系统异常"},
        {99, "其他错误"},
        {100001, "未知业务类型"},
        {100008, "未找到指定的订单"},
        {100082, "未启用超极速报盘模式"},
        {200001, "转出资金TE找不到资金账户"},
        {200024, "集中度超限"},
        {200040, "FPGA更新资金失败"},
        {300001, "证券编码与市场编码在交易信息表中不存在"},
        {300056, "交易所已闭市"},
        {300101, "网关开关关闭"},
        {300236, "当前系统繁忙，请稍后重试"},
        {300294, "FPGA信息未加载"},
        {300999, "其他错误"},
        {301385, "风控拒单，按单一账户计算超申报速率"},
        {390001, "业务错误"},
        {390002, "市场休市"},
        {391003, "报盘开关已关闭"},
        // Texts shared between ranges.
        {100054, "融资保底额度信息不存在"},
        {200029, "融资保底额度信息不存在"},
        {301164, "融资保底额度信息不存在"},
    };
    std::map<int32_t, const char*> listed;
    for (const ListedCode& c : Listed()) listed[c.value] = c.text;
    for (const auto& [id, text] : quoted) {
        // The presence check has to come first, because operator[] would insert a null text for a
        // missing id. The null check after it protects the comparison with std::string, which
        // reads the characters.
        ASSERT_TRUE(listed.count(id)) << id;
        ASSERT_NE(listed[id], nullptr) << id;
        EXPECT_EQ(listed[id], text) << id;
        EXPECT_EQ(GetErrorMessage("", id, 0), text) << id;
    }
}

TEST(GetErrorMessage, EveryListedIdGivesItsTextWhateverRejectTextAndMarket) {
    for (const ListedCode& c : Listed()) {
        // The one id whose answer does depend on the reject text and the market; the tests below
        // cover it.
        if (c.value == ZORErrorCode::kRExchangeReject) continue;
        // A code listed without a text is reported just like a code that is not listed.
        const char* want = c.text ? c.text : kUnknownErrorText;
        for (const char* reject : {static_cast<const char*>(nullptr), "", "202"}) {
            for (int16_t market : {0, 101, 102}) {
                const char* got = GetErrorMessage(reject, c.value, market);
                ASSERT_NE(got, nullptr);
                EXPECT_STREQ(got, want) << c.name;
            }
        }
        // The same storage every time: callers may keep the pointer.
        EXPECT_EQ(GetErrorMessage("", c.value, 0), GetErrorMessage("x", c.value, 101));
    }
}

TEST(GetErrorMessage, Cases) {
    struct Case {
        const char* reject_text;
        int32_t id;
        int16_t market;
        const char* want;
    };
    const char* sh202 = "交易所拒绝，错误代码：202-无效操作员代码";
    const char* sz20001 = "交易所拒绝，错误代码：20001-无效账户";
    // In the first rows the id decides alone: "202" with id 0 still gives the success text. The
    // ids 12 and 98 lie within a used range but are not members. From 300100 on, the text is
    // parsed and the market chooses the table, so "4001" gives one reason for 101 and another for
    // 102, and any failed step ends in an empty string.
    const std::vector<Case> cases = {
        {"", 0, 0, "成功"},
        {"202", 0, 101, "成功"},
        {nullptr, -1025, 102, "未登录"},
        {"", -116, 0, "未知错误码"},
        {"", 12, 0, "未知错误码"},
        {"", 98, 0, "未知错误码"},
        {"", 300000, 0, "未知错误码"},
        {"", 392000, 0, "未知错误码"},
        {"", INT32_MIN, 0, "未知错误码"},
        {"", INT32_MAX, 0, "未知错误码"},
        // Exchange rejections: the number in the reject text, looked up by market.
        {"202", 300100, 101, sh202},
        {"+202", 300100, 101, sh202},
        {"0202", 300100, 101, sh202},
        {"20001", 300100, 102, sz20001},
        {"4001", 300100, 101, "交易所拒绝，错误代码：4001-获取参考数据失败"},
        {"4001", 300100, 102, "交易所拒绝，错误代码：4001-品种余额数量不足"},
        {"20001", 300100, 101, ""},
        {"202", 300100, 102, ""},
        {" 202", 300100, 101, ""},
        {"202 ", 300100, 101, ""},
        {"202a", 300100, 101, ""},
        {"2 02", 300100, 101, ""},
        {"-202", 300100, 101, ""},
        {"+", 300100, 101, ""},
        {"4294967498", 300100, 101, ""},  // 2^32 + 202: out of range, not wrapped
        {"", 300100, 101, ""},
        {nullptr, 300100, 101, ""},
        {nullptr, 300100, 102, ""},
        {"202", 300100, 103, ""},
        {"202", 300100, 104, ""},
        {"202", 300100, 0, ""},
        {"202", 300100, -1, ""},
    };
    for (const Case& c : cases) {
        const char* got = GetErrorMessage(c.reject_text, c.id, c.market);
        // A failed lookup gives an empty string and not null, so callers can read the result
        // without a null check.
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << (c.reject_text ? c.reject_text : "(null)") << " " << c.id
                                  << " " << c.market;
    }
}

TEST(GetErrorMessage, ExchangeRejectPointsIntoTheTable) {
    const char* first = GetErrorMessage("202", 300100, 101);
    std::string copy = first;
    // If results were written to a shared buffer, these lookups would overwrite the first text.
    // The unchanged address and characters show that they are not.
    for (int i = 0; i < 100; ++i) GetErrorMessage("20001", 300100, 102);
    EXPECT_EQ(GetErrorMessage("+202", 300100, 101), first);
    EXPECT_EQ(copy, first);
}

// Zero is both a valid result and the failure value: "0" and "1a" give the same. The lookup can
// live with that because neither market has a row for code 0.
TEST(RejectTextToNumber, FollowsLexicalCastAndGivesZeroOnFailure) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"0", 0},
        {"202", 202},
        {"+202", 202},
        {"-7", -7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"", 0},
        {nullptr, 0},
        {" 1", 0},
        {"1 ", 0},
        {"1a", 0},
        {"0x10", 0},
        {"--1", 0},
        {"1.0", 0},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(RejectTextToNumber(text), want) << (text ? text : "(null)");
    }
}

// The reference: lexical_cast<int> over the whole text, 0 when it throws.
int32_t ReferenceNumber(const char* text) {
    // Null is handled before the cast, which would otherwise read through the pointer.
    if (text == nullptr) return 0;
    try {
        return boost::lexical_cast<int>(text);
    } catch (const boost::bad_lexical_cast&) {
        return 0;
    }
}

TEST(RejectTextToNumber, AgreesWithLexicalCastOnGeneratedTexts) {
    // The fixed seed makes the generator yield the same sequence on every run, so a failing text
    // can be reproduced.
    std::mt19937 rng(20240305);
    const std::string alphabet = "0123456789+- a";
    // Written out by hand because random texts would rarely hit them: the step from nine to ten
    // digits, both 32-bit limits and the numbers just past them, leading zeros and doubled signs.
    std::vector<std::string> texts = {
        "999999999",   "1000000000",  "-999999999",    "-1000000000", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "0000000000202", "+-1",         "-+1",        "-0",
        "+0",          "00"};
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        // Lengths run from 1 to 12. INT32_MAX has ten digits, so the longer texts also exercise
        // overflow.
        const int len = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) {
            // Mostly digits, so that many texts are numbers of every length.
            t += rng() % 8 ? alphabet[rng() % 10] : alphabet[rng() % alphabet.size()];
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        ASSERT_EQ(RejectTextToNumber(t.c_str()), ReferenceNumber(t.c_str())) << "'" << t << "'";
    }
}

// Digits grouped in threes by ','.
struct GroupedThousands : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The character's value is the group size, so this is the byte 3 and not the digit '3'. The
    // last size repeats: 1234567 is grouped as 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};

TEST(GetErrorMessage, ExchangeRejectAcceptsTheGlobalLocaleDigitGrouping) {
    // This changes the locale of the whole process, and the call returns the previous one. The new
    // locale owns the facet and deletes it. Only EXPECT checks are used until the restore, since a
    // failing ASSERT would return early and leave the grouping in place for later tests.
    const std::locale saved = std::locale::global(
        std::locale(std::locale::classic(), new GroupedThousands));
    const struct {
        const char* reject_text;
        int16_t market;
        const char* want;
    } cases[] = {
        {"20,001", 102, "交易所拒绝，错误代码：20001-无效账户"},
        {"20001", 102, "交易所拒绝，错误代码：20001-无效账户"},
        {"+49,516", 101, "交易所拒绝，错误代码：49516-非法广播消息处理主键 : 业务类型="},
        {"202", 101, "交易所拒绝，错误代码：202-无效操作员代码"},
        {"20,001 ", 102, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetErrorMessage(c.reject_text, 300100, c.market), c.want) << c.reject_text;
        // The reference runs under the same grouped locale, so both sides have to accept "20,001"
        // as 20001 and refuse the trailing space.
        EXPECT_EQ(RejectTextToNumber(c.reject_text), ReferenceNumber(c.reject_text))
            << c.reject_text;
    }
    std::locale::global(saved);
    // Back in the classic locale a separator is just a wrong character.
    EXPECT_STREQ(GetErrorMessage("20,001", 300100, 102), "");
}

TEST(ZORRspErrorInfoImpl, TextComesFromIdAndMarketZero) {
    struct Case {
        int32_t id;
        const char* reject_text;
        const char* want;
    };
    const std::vector<Case> cases = {
        {0, "", "成功"},
        {-1025, "", "未登录"},
        {-116, "", "未知错误码"},
        {300056, "anything", "交易所已闭市"},
        // Market 0: never an exchange row, so the caller's fallback applies.
        {300100, "202", ""},
        {300100, "20001", ""},
        {300100, "", ""},
        {300100, nullptr, ""},
    };
    for (const Case& c : cases) {
        ZORRspErrorInfoImpl impl(c.id, c.reject_text);
        // The id and the message are read through the base type, so the text has to be available
        // there as well.
        const ZORRspErrorInfo& info = impl;
        EXPECT_EQ(info.error_id, c.id);
        ASSERT_NE(info.GetErrorMsg(), nullptr);
        EXPECT_STREQ(info.GetErrorMsg(), c.want) << c.id;
    }
    ZORRspErrorInfoImpl defaults;
    EXPECT_EQ(defaults.error_id, 0);
    // EXPECT_STREQ tells null from an empty string, so a default object must hold a real empty
    // text.
    EXPECT_STREQ(defaults.reject_text, "");
    EXPECT_STREQ(defaults.GetErrorMsg(), "成功");
}

}  // namespace error_code_test
}  // namespace zovuv_ori
}  // namespace zor

#undef ZOR_ERROR_CODE
#undef ZOR_ERROR_CODE_NO_TEXT
