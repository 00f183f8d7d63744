// The margin query results, read and walked as dispatch does: every class against its row
// table, the scale each field reads with, the paging flag, the order rules, the answers the
// gateway refused and the print forms.
#include "client/messages/responses/margin_query_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "client/errors/exchange_reject_table.h"
#include "client/wire/codec.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace margin_query_results_test {

using FundView = ZORRspMarginFundQueryResultMsg_VobMsgExtQueryResultFund_v8;
using MaxOrderView = ZORRspMarginMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8;
using OrderView = ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8;
using ShareView = ZORRspMarginShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8;
using TradeView = ZORRspMarginTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8;
using ContractView =
    ZORRspMarginQueryContractSpecificationsQueryResultMsg_VobMsgExtQueryResultContractSpecifications_v8;
using CreditView = ZORRspMarginQueryCreditAmountQueryResultMsg_VobMsgExtQueryResultCreditAmount_v8;
using UseableView =
    ZORRspMarginQueryMarginUseableQueryResultMsg_VobMsgExtQueryResultMarginUseable_v8;
using UnderlyingView = ZORRspMarginUnderlyingQueryResultMsg_VobMsgExtQueryResultMarginUnderlying_v8;
using FundLiabilityView =
    ZORRspMarginQueryFundLiabilityQueryResultMsg_VobMsgExtQueryResultFundLiability_v8;
using ShareLiabilityView =
    ZORRspMarginQueryShareLiabilityQueryResultMsg_VobMsgExtQueryResultShareLiability_v8;
using TradingAmountView =
    ZORRspMarginTradingPrivateAmoutQueryResultMsg_VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8;
using LendingAmountView =
    ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg_VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8;

using FundStack = msg::ResponseOnStack<ZORRspMarginFundQueryResultMsgImpl, FundView>;
using MaxOrderStack = msg::ResponseOnStack<ZORRspMarginMaxOrderQueryResultMsgImpl, MaxOrderView>;
using OrderStack = msg::ResponseOnStack<ZORRspMarginOrderQueryResultMsgImpl, OrderView>;
using ShareStack = msg::ResponseOnStack<ZORRspMarginShareQueryResultMsgImpl, ShareView>;
using TradeStack = msg::ResponseOnStack<ZORRspMarginTradeOrderQueryResultMsgImpl, TradeView>;
using ContractStack =
    msg::ResponseOnStack<ZORRspMarginQueryContractSpecificationsQueryResultMsgImpl, ContractView>;
using CreditStack =
    msg::ResponseOnStack<ZORRspMarginQueryCreditAmountQueryResultMsgImpl, CreditView>;
using UseableStack =
    msg::ResponseOnStack<ZORRspMarginQueryMarginUseableQueryResultMsgImpl, UseableView>;
using UnderlyingStack =
    msg::ResponseOnStack<ZORRspMarginUnderlyingQueryResultMsgImpl, UnderlyingView>;
using FundLiabilityStack =
    msg::ResponseOnStack<ZORRspMarginQueryFundLiabilityQueryResultMsgImpl, FundLiabilityView>;
using ShareLiabilityStack =
    msg::ResponseOnStack<ZORRspMarginQueryShareLiabilityQueryResultMsgImpl, ShareLiabilityView>;
using TradingAmountStack =
    msg::ResponseOnStack<ZORRspMarginTradingPrivateAmoutQueryResultMsgImpl, TradingAmountView>;
using LendingAmountStack =
    msg::ResponseOnStack<ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsgImpl,
                         LendingAmountView>;

// Whether a converter has a First of its own to call.
template <class View, class = void>
struct HasFirst : std::false_type {};
// Chosen when calling First() on a View compiles; otherwise void_t removes this specialization and
// the false default above applies. declval supplies the View without constructing one.
template <class View>
struct HasFirst<View, std::void_t<decltype(std::declval<View&>().First())>> : std::true_type {};

// The flat converters flag their one callback; the paged ones answer the paging rule. None is
// walked with the wire's record iterator.
template <class View, bool Paged>
constexpr bool MarginShape() {
    // Having records and being paged must go together: both equal Paged, so a converter with one
    // property and not the other fails. The result is a constant, which lets the assertions below
    // stop the build instead of a test run.
    return !View::kIterator && !HasFirst<View>::value && View::kRecords == Paged &&
           View::kPaged == Paged && View::kFinal && !View::kNested;
}
// Five flat converters are pinned here and eight paged ones below. A converter that changes its
// shape must move between the two lists, and the walk tests further down must follow.
static_assert(MarginShape<FundView, false>() && MarginShape<MaxOrderView, false>() &&
              MarginShape<UseableView, false>() && MarginShape<FundLiabilityView, false>() &&
              MarginShape<TradingAmountView, false>());
// These eight are the ones whose records are visited one by one; the same eight are run through
// CheckPaging.
static_assert(MarginShape<OrderView, true>() && MarginShape<ShareView, true>() &&
              MarginShape<TradeView, true>() && MarginShape<ContractView, true>() &&
              MarginShape<CreditView, true>() && MarginShape<UnderlyingView, true>() &&
              MarginShape<ShareLiabilityView, true>() && MarginShape<LendingAmountView, true>());

// Every class against its own table: each getter reads its field (texts cut to their widths),
// the inner interface answers empty, the vtable follows the table and the print form is whole.
#define ZOR_CHECK_MARGIN_ROWS(Stack, Public)              \
    {                                                     \
        SCOPED_TRACE(#Public);                            \
        Stack stack;                                      \
        ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_##Public); \
    }

TEST(MarginQueryResults, EveryClassReadsItsTable) {
    // The second argument is pasted into the name of the row table, so it has to be the exact
    // public class name, while the first is the local alias for the stack type.
    ZOR_CHECK_MARGIN_ROWS(FundStack, ZORRspMarginFundQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(MaxOrderStack, ZORRspMarginMaxOrderQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(OrderStack, ZORRspMarginOrderQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(ShareStack, ZORRspMarginShareQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(TradeStack, ZORRspMarginTradeOrderQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(ContractStack, ZORRspMarginQueryContractSpecificationsQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(CreditStack, ZORRspMarginQueryCreditAmountQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(UseableStack, ZORRspMarginQueryMarginUseableQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(UnderlyingStack, ZORRspMarginUnderlyingQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(FundLiabilityStack, ZORRspMarginQueryFundLiabilityQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(ShareLiabilityStack, ZORRspMarginQueryShareLiabilityQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(TradingAmountStack, ZORRspMarginTradingPrivateAmoutQueryResultMsg)
    ZOR_CHECK_MARGIN_ROWS(LendingAmountStack,
                          ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg)
}
#undef ZOR_CHECK_MARGIN_ROWS

// What a getter reads and the print form shows for one field set on the wire.
struct Reading {
    // Getters return different numeric types; widening them all to double lets a single case table
    // hold quantities, amounts and unscaled integers.
    double value;
    std::string print;
};

// Fills a message with `fill`, views it on the first record (if it has records) and reads
// `get` and the print form.
template <class Stack, class Fill, class Get>
Reading Read(Fill fill, Get get) {
    // The wire object is declared before the stack that is built over its bytes, so it is
    // destroyed after it.
    typename Stack::Wire wire;
    fill(wire);
    Stack stack(wire.Data(), wire.Size());
    // Called for flat results too, which have no record to move to and still read their fields
    // afterwards.
    stack.view.Next();
    // Both members are taken before the locals go away: the value is converted to double and the
    // printed text is copied into a string.
    return {static_cast<double>(get(stack.impl)), stack.view.ToString()};
}

// One wire value, 12345, read by fields of the same name in different results: money reads
// / 10000, shares / 100, the underlying's proportion and ratios as they are.
TEST(MarginQueryResults, OneScaleTableAcrossTheClasses) {
    // The same raw number goes into most cases, so a difference in the results comes from the
    // field's scale alone: 1.2345 for money, 123.45 for shares, 12345 unscaled.
    constexpr int64_t kRaw = 12345;
    struct Case {
        const char* what;
        Reading got;
        double value;
        // Written with its surrounding bars so that the whole field name and value must match; a
        // longer name with the same ending would not be found. The first field of a print opens
        // with an angle bracket instead.
        const char* printed;  // the field in the print form
    };
    const std::vector<Case> cases = {
        {"fund liability today_repay (money)",
         Read<FundLiabilityStack>([](auto& w) { w.SetTodayRepay(kRaw); },
                                  [](auto& m) { return m.GetTodayRepay(); }),
         1.2345, "|today_repay=1.2345|"},
        {"share liability today_repay (shares)",
         Read<ShareLiabilityStack>(
             [](auto& w) {
                 // Records must be added before the setter can address index 0; the flat cases
                 // skip this step.
                 w.AddShareLiabilityArray();
                 w.SetTodayRepay(0, kRaw);
             },
             [](auto& m) { return m.GetTodayRepay(); }),
         123.45, "|today_repay=123.45|"},
        {"contract today_repay (shares)",
         Read<ContractStack>(
             [](auto& w) {
                 w.AddContractSpecificationsArray();
                 // 250 / 100 = 2.5. A field of this name reads as money in the fund liability, so
                 // the scale cannot be chosen by name across classes.
                 w.SetTodayRepay(0, 250);
             },
             [](auto& m) { return m.GetTodayRepay(); }),
         2.5, "|today_repay=2.50|"},
        {"contract opening_qty",
         Read<ContractStack>(
             [](auto& w) {
                 w.AddContractSpecificationsArray();
                 // Paired with the next case: the same raw number in the same kind of record reads
                 // 123.45 as a quantity and 1.2345 as an amount.
                 w.SetOpeningQty(0, kRaw);
             },
             [](auto& m) { return m.GetOpeningQty(); }),
         123.45, "|opening_qty=123.45|"},
        {"contract opening_amt",
         Read<ContractStack>(
             [](auto& w) {
                 w.AddContractSpecificationsArray();
                 w.SetOpeningAmt(0, kRaw);
             },
             [](auto& m) { return m.GetOpeningAmt(); }),
         1.2345, "|opening_amt=1.2345|"},
        {"margin-trading private_amount (money)",
         Read<TradingAmountStack>([](auto& w) { w.SetPrivateAmount(kRaw); },
                                  [](auto& m) { return m.GetPrivateAmount(); }),
         1.2345, "|private_amount=1.2345|"},
        {"securities-lending private_amount (shares)",
         Read<LendingAmountStack>(
             [](auto& w) {
                 w.AddSecurityPrivateAmountArray();
                 // Here private_amount counts shares and is divided by 100, while the
                 // margin-trading result above divides its field of the same name by 10000.
                 w.SetPrivateAmount(0, kRaw);
             },
             [](auto& m) { return m.GetPrivateAmount(); }),
         123.45, "|private_amount=123.45|"},
        {"usable balance",
         Read<UseableStack>([](auto& w) { w.SetMarginUseableBalance(kRaw); },
                            [](auto& m) { return m.GetMarginUseableBalance(); }),
         1.2345, "|margin_useable_balance=1.2345|"},
        {"margin fund leaves_value",
         Read<FundStack>([](auto& w) { w.SetLeavesValue(kRaw); },
                         [](auto& m) { return m.GetLeavesValue(); }),
         1.2345, "<leaves_value=1.2345|"},
        {"maximum quantity",
         Read<MaxOrderStack>([](auto& w) { w.SetMaxOrderQty(kRaw); },
                             [](auto& m) { return m.GetMaxOrderQty(); }),
         123.45, "|max_order_qty=123.45|"},
        {"share realize_profit_loss (/ 100, printed with 4 decimals)",
         Read<ShareStack>(
             [](auto& w) {
                 w.AddShareArrayEx();
                 // The divisor and the number of decimals are independent: 12345 / 100 = 123.45,
                 // but the print adds two zeros and shows 123.4500.
                 w.SetRealizeProfitLoss(0, kRaw);
             },
             [](auto& m) { return m.GetRealizeProfitLoss(); }),
         123.45, "|realize_profit_loss=123.4500|"},
        {"underlying financing_guarantee_ratio (unscaled)",
         Read<UnderlyingStack>(
             [](auto& w) {
                 w.AddUnderlyingArray();
                 // The ratio passes through as an integer, so 50000 is read and printed as 50000
                 // with no decimals.
                 w.SetFinancingGuaranteeRatio(0, 50000);
             },
             [](auto& m) { return m.GetFinancingGuaranteeRatio(); }),
         50000, "|financing_guarantee_ratio=50000|"},
        {"underlying translation_proportion (unscaled)",
         Read<UnderlyingStack>(
             [](auto& w) {
                 w.AddUnderlyingArray();
                 // A negative value shows that the unscaled field is signed; an unsigned read
                 // would give a large positive number.
                 w.SetTranslationProportion(0, -kRaw);
             },
             [](auto& m) { return m.GetTranslationProportion(); }),
         -12345, "|translation_proportion=-12345|"},
        {"trade last_qty",
         Read<TradeStack>(
             [](auto& w) {
                 w.AddTradeOrderEnhanceExArray();
                 w.SetLastQty(0, kRaw);
             },
             [](auto& m) { return m.GetLastQty(); }),
         123.45, "|last_qty=123.45|"},
        {"order frozen_fee",
         Read<OrderStack>(
             [](auto& w) {
                 w.AddOrderArray();
                 // Money keeps its sign: -12345 / 10000 = -1.2345, in the value and in the print.
                 w.SetFrozenFee(0, -kRaw);
             },
             [](auto& m) { return m.GetFrozenFee(); }),
         -1.2345, "|frozen_fee=-1.2345|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared exactly, without a tolerance, so the scaling must give the same double as the
        // decimal literal.
        EXPECT_EQ(c.got.value, c.value);
        // Looks for the field anywhere in the print, which keeps these cases independent of the
        // other fields; on failure the whole text is shown.
        EXPECT_NE(c.got.print.find(c.printed), std::string::npos) << c.got.print;
    }
}

// A page of a paged result: `records` records, record i keyed by 600000 + i in its
// security_id (branch_id where the record has none), and the head's paging words.
ZOR_MSG_FIELD_PROBE(security_id)

template <class Stack>
std::string Page(uint32_t records, int64_t last_index, int64_t total_num) {
    using Wire = typename Stack::Wire;
    using Groups = msg::CursorGroups<Wire>;
    using Record = typename msg::RecordOf<Groups>::Type;
    // The builder works for any paged wire type: the group and record types are derived from it,
    // so field names need not be known beyond the key. The head is filled first, then the records
    // are appended in key order.
    Wire page;
    page.SetCustId("C1", 2);
    page.SetLastIndex(last_index);
    page.SetTotalNum(total_num);
    for (uint32_t i = 0; i < records; ++i) {
        page.template AppendRecord<Groups::kGroup>();
        // The write below passes a length of 6, so the key must keep six digits. That holds for
        // indexes up to 399999, far beyond the pages built here.
        const std::string key = std::to_string(600000 + i);
        // Decided at compile time: the branch not taken is discarded, so a record type without
        // security_id never has to name it.
        if constexpr (Has_security_id<Record>::value) {
            page.template WriteText1<Groups::kGroup, Record::k_security_id>(i, key.data(), 6);
        } else {
            // Used for records that have no security_id. KeyOf must read the same field back, so
            // the two functions have to be changed together.
            page.template WriteText1<Groups::kGroup, Record::k_branch_id>(i, key.data(), 6);
        }
    }
    return std::string(page.Data(), page.Size());
}

// The key of the record a callback views.
template <class Public>
std::string KeyOf(const Public& msg) {
    // The credit result is singled out by type, where Page probes the record for its field.
    // Another result keyed by branch_id would need to be added to this condition.
    if constexpr (std::is_same_v<Public, ZORRspMarginQueryCreditAmountQueryResultMsg>) {
        return msg.GetBranchId();
    } else {
        return msg.GetSecurityId();
    }
}

// One visit of the walk. The strings are owned, so they can be compared once the stack object
// inside Walk has been destroyed.
struct Callback {
    std::string key;
    std::string cust_id;
    bool flag;
};

// Walks a received answer as dispatch does, one entry per callback.
template <class Stack>
std::vector<Callback> Walk(const std::string& frame, int64_t return_num) {
    // The stack object is built over the caller's frame, which must stay alive for the whole call.
    Stack stack(frame.data(), static_cast<uint32_t>(frame.size()));
    // Reads go through a const reference to the public class, as user code would see them.
    // remove_reference_t is there because a nested type cannot be named through a reference type.
    const typename std::remove_reference_t<decltype(stack.impl)>::PublicClass& msg = stack.impl;
    std::vector<Callback> calls;
    msg::WalkResult(stack.view, return_num, [&](bool flag) {
        // The key is read at each visit, since it changes with the cursor; cust_id comes from the
        // head and should repeat.
        calls.push_back({KeyOf(msg), msg.GetCustId(), flag});
    });
    return calls;
}

// Carries a type as an ordinary argument. A generic lambda deduces its types from the arguments it
// gets, so the count-word test passes a Tag to tell its lambda which stack to use.
template <class T>
struct Tag {
    using type = T;
};

// One page and the question it answers. The flags list has an entry per expected callback, so a
// page without records still lists one.
struct PageCase {
    const char* what;
    uint32_t records;
    int64_t last_index;
    int64_t total_num;
    // How many records the caller asked for; 0 means no limit.
    int64_t return_num;
    std::vector<bool> flags;
};

// Gives n flags with the last one true, so 3 becomes false, false, true. n must be at least 1,
// because back() on an empty vector is undefined.
std::vector<bool> OnlyLast(size_t n) {
    std::vector<bool> flags(n, false);
    flags.back() = true;
    return flags;
}

const std::vector<PageCase>& PageCases() {
    // The last record is flagged when last_index + 1 reaches total_num, or when the page holds the
    // count asked for. Index 9 of 50 is not the end, yet asking for 10 flags the tenth record;
    // asking for 20 does not. Index 49 of 50 ends the answer with no limit given.
    static const std::vector<PageCase> cases = {
        {"asked for 10, a page of 10 out of 50", 10, 9, 50, 10, OnlyLast(10)},
        {"asked for all, a page of 10 out of 50", 10, 9, 50, 0, std::vector<bool>(10, false)},
        {"asked for more than the page holds", 10, 9, 50, 20, std::vector<bool>(10, false)},
        {"asked for 5, a page of 5 out of 20", 5, 4, 20, 5, OnlyLast(5)},
        {"the last page of 3", 3, 49, 50, 0, OnlyLast(3)},
        {"the whole answer in 4", 4, 3, 4, 0, OnlyLast(4)},
        {"a first page of 3 out of 7", 3, 2, 7, 0, std::vector<bool>(3, false)},
        {"no record", 0, 0, 0, 0, {true}},
        {"no record on a page that is not the last", 0, 4, 20, 0, {false}},
    };
    return cases;
}

template <class Stack>
void CheckPaging(const char* name) {
    SCOPED_TRACE(name);
    // Each case is built, walked and compared anew for the given stack type, so the eight paged
    // results share one set of expectations.
    for (const PageCase& c : PageCases()) {
        SCOPED_TRACE(c.what);
        const auto calls =
            Walk<Stack>(Page<Stack>(c.records, c.last_index, c.total_num), c.return_num);
        std::vector<bool> flags;
        for (size_t i = 0; i < calls.size(); ++i) {
            flags.push_back(calls[i].flag);
            EXPECT_EQ(calls[i].cust_id, "C1");
            // Without records the single callback has an empty key; otherwise callback i must view
            // record i, which also fixes the order.
            EXPECT_EQ(calls[i].key, c.records == 0 ? "" : std::to_string(600000 + i));
        }
        // Comparing the vectors checks the number of callbacks together with the flags.
        EXPECT_EQ(flags, c.flags);
    }
}

// Paged results give one callback per record in order; only the last of a page may be
// flagged: when the page ends the answer, or holds what the caller still asked for.
TEST(MarginQueryResults, PagedResultsFlagTheQuerysLastRecord) {
    // A new paged result needs a line here as well as in the static assertion near the top.
    CheckPaging<OrderStack>("order");
    CheckPaging<ShareStack>("share");
    CheckPaging<TradeStack>("trade order");
    CheckPaging<ContractStack>("contract specifications");
    CheckPaging<CreditStack>("credit amount");
    CheckPaging<UnderlyingStack>("underlying");
    CheckPaging<ShareLiabilityStack>("share liability");
    CheckPaging<LendingAmountStack>("securities-lending private amount");
}

// A flat answer is one callback, flagged, whatever the caller asked for.
TEST(MarginQueryResults, FlatResultsGiveOneFlaggedCallback) {
    // Takes the stack by auto reference because the five stack types differ. The count of 3 asked
    // for is more than the single callback a flat result gives, and the flag is set regardless.
    auto flags_of = [](auto& stack) {
        std::vector<bool> flags;
        msg::WalkResult(stack.view, 3, [&](bool flag) { flags.push_back(flag); });
        return flags;
    };
    const std::vector<bool> one = {true};
    // Built without a frame, these objects view a default message, which is enough for a walk.
    FundStack fund;
    MaxOrderStack max_order;
    UseableStack useable;
    FundLiabilityStack fund_liability;
    TradingAmountStack trading_amount;
    EXPECT_EQ(flags_of(fund), one);
    EXPECT_EQ(flags_of(max_order), one);
    EXPECT_EQ(flags_of(useable), one);
    EXPECT_EQ(flags_of(fund_liability), one);
    EXPECT_EQ(flags_of(trading_amount), one);
}

// The walk stops at the records the bytes hold, whatever the count word claims.
TEST(MarginQueryResults, WalkFollowsTheRecordsPresentNotTheCountWord) {
    // Holds for the two wire types used below; their heads must place the count at the same
    // offset, or the patch would land in another field.
    constexpr uint32_t kCountAt = 106;  // the group's count word, right after the paging words
    struct Case {
        uint32_t records;
        uint32_t count_word;
        bool cut;  // the last record cut to 2 bytes: too short to be one
        // The number of records present or the count word, whichever is smaller, but at least one.
        size_t calls;
    };
    // Two records with a count of 9 give two callbacks, and with a count of 1 they give one. Three
    // records with the last cut to 2 bytes give two. No record gives one callback, even when the
    // word claims 5.
    const std::vector<Case> cases = {
        {2, 2, false, 2}, {2, 9, false, 2}, {2, 0xFFFFFFFF, false, 2}, {2, 1, false, 1},
        {3, 3, true, 2},  {0, 5, false, 1},  // one callback with empty record fields
    };
    // The tail and record sizes are needed just for the cut, which is computed from the end of the
    // frame.
    auto check = [&](auto stack_tag, uint32_t tail, uint32_t record_size) {
        using Stack = typename decltype(stack_tag)::type;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.records << " records, count " << c.count_word << ", cut " << c.cut);
            // last_index 0 with a total of 1 says that the answer ends on this page, so the last
            // record visited is expected to carry the flag.
            std::string frame = Page<Stack>(c.records, 0, 1);
            // Stored big-endian, over the number the builder wrote.
            vob::StoreBE<uint32_t>(&frame[kCountAt], c.count_word);
            // Removes the tail and all but 2 bytes of the last record. For the underlying result
            // that is 4 + 143 = 147 bytes, for the share liability 5 + 176 = 181.
            if (c.cut) frame.resize(frame.size() - tail - (record_size - 2));
            const auto calls = Walk<Stack>(frame, 0);
            // Stops before the loop when the number of visits is wrong, so the failure names the
            // count and not a list of keys.
            ASSERT_EQ(calls.size(), c.calls);
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].key, c.records == 0 ? "" : std::to_string(600000 + i));
                // The flag follows the visits made: when a count of 1 hides the second record, the
                // first one is flagged.
                EXPECT_EQ(calls[i].flag, i + 1 == calls.size());
            }
        }
    };
    check(Tag<UnderlyingStack>{}, 4, 145);          // the trailer behind the group
    check(Tag<ShareLiabilityStack>{}, 1 + 4, 178);  // te_partition_no, then the trailer
}

// A last record cut short is still visited: what it holds reads, the rest reads empty.
TEST(MarginQueryResults, RecordCutShortReadsWhatItHolds) {
    // Sets one field that survives the cut along with others that lie beyond it, so both outcomes
    // can be read from the same record.
    vob::VobMsgExtQueryResultShareLiability_v8 wire;
    wire.AddShareLiabilityArray();
    wire.SetSecurityId(0, "600000", 6);
    wire.SetMarketId(0, 101);
    wire.SetRealTimeQty(0, 100000);
    wire.SetTodayDesignateRepayQty(0, 800);
    std::string frame(wire.Data(), wire.Size());
    // 5 bytes of tail and 108 of the record go, which leaves 70 of its 178 bytes. Unlike the
    // 2-byte remainder in the previous test, this one is enough to be visited.
    frame.resize(frame.size() - 5 - (178 - 70));  // 70 bytes of the record are left
    ShareLiabilityStack stack(frame.data(), static_cast<uint32_t>(frame.size()));
    std::vector<std::string> ids;
    std::vector<double> quantities;
    // The values are collected in vectors instead of being checked in place, so the comparisons
    // after the walk also show that there was exactly one callback.
    msg::WalkResult(stack.view, 0, [&](bool) {
        ids.push_back(stack.impl.GetSecurityId());
        quantities.push_back(stack.impl.GetRealTimeQty());
        EXPECT_EQ(stack.impl.GetMarketId(), 101);
        // 800 was written, but the field lies past the cut, so it reads 0 instead of bytes from
        // outside the frame.
        EXPECT_EQ(stack.impl.GetTodayDesignateRepayQty(), 0.0);
    });
    EXPECT_EQ(ids, std::vector<std::string>{"600000"});
    // 100000 would have read 1000.00; this field no longer fits within the 70 bytes either.
    EXPECT_EQ(quantities, std::vector<double>{0.0});
}

// Every cut of a received answer walks and prints within its bytes: at most the records it
// was built with, at least the one callback. The bytes are an allocation of their exact size,
// so a read past them is caught.
template <class Stack>
void WalkEveryCut(const char* name, const std::string& frame, size_t records) {
    SCOPED_TRACE(name);
    // Runs from zero bytes up to and including the full length, so the uncut frame is covered by
    // the same loop.
    for (size_t n = 0; n <= frame.size(); ++n) {
        // An array of length zero is allowed and gives a non-null pointer, so n = 0 needs no
        // special case.
        const std::unique_ptr<char[]> bytes(new char[n]);
        std::copy_n(frame.data(), n, bytes.get());
        Stack stack(bytes.get(), static_cast<uint32_t>(n));
        size_t calls = 0;
        // ToString runs in each callback because printing reads all the fields, which exercises
        // the bounds of each one at every cut.
        msg::WalkResult(stack.view, 1, [&](bool) {
            ++calls;
            EXPECT_NE(stack.view.ToString(), nullptr);
        });
        // Even an empty buffer has to produce a callback; a caller waiting for an answer would
        // otherwise see none.
        ASSERT_GE(calls, 1u) << n << " bytes";
        ASSERT_LE(calls, std::max<size_t>(records, 1)) << n << " bytes";
        // Shorter frames may lose records, so they get a range. The whole frame must give the
        // exact number, or 1 for a flat result.
        if (n == frame.size()) {
            EXPECT_EQ(calls, std::max<size_t>(records, 1));
        }
    }
}

TEST(MarginQueryResults, EveryCutOfAnAnswerStaysWithinItsBytes) {
    const std::string long_text = zor_test::Pattern(1200, 5);
    vob::VobMsgExtQueryResultOrder_v8 order;
    order.SetCustId("C1", 2);
    for (uint32_t i = 0; i < 2; ++i) {
        order.AddOrderArray();
        // The lengths are 40 and then 1040 characters, so the second text passes the 1000 that its
        // getter keeps. The index must stay at 0 or 1: a third record would ask for 2040 of the
        // 1200 characters available.
        order.SetClientFeatureCode(i, long_text.data(), 40 + 1000 * i);
        // The status text depends on the reject code, its reason and the market, so filling them
        // lets the cuts fall among the inputs of that text too.
        order.SetRejectReasonCode(i, 100);
        order.SetOrdRejReason(i, "4001", 4);
        order.SetMarketId(i, 101);
    }
    WalkEveryCut<OrderStack>("order", std::string(order.Data(), order.Size()), 2);

    vob::VobMsgExtQueryResultShareEx_v8 share;
    // The first record carries a 30-character text and the second is left at its defaults, so the
    // two differ in content when the cuts pass through them.
    share.AddShareArrayEx();
    share.SetExtraInfo(0, long_text.data(), 30);
    share.SetRealizeProfitLoss(0, 7);
    share.AddShareArrayEx();
    WalkEveryCut<ShareStack>("share", std::string(share.Data(), share.Size()), 2);

    // Two records, last index 1 and total 2: a complete answer, built by the same helper as in the
    // paging test.
    WalkEveryCut<TradeStack>("trade order", Page<TradeStack>(2, 1, 2), 2);
    WalkEveryCut<ContractStack>("contract specifications", Page<ContractStack>(2, 1, 2), 2);
    WalkEveryCut<CreditStack>("credit amount", Page<CreditStack>(2, 1, 2), 2);
    WalkEveryCut<UnderlyingStack>("underlying", Page<UnderlyingStack>(2, 1, 2), 2);
    WalkEveryCut<ShareLiabilityStack>("share liability", Page<ShareLiabilityStack>(2, 1, 2), 2);
    WalkEveryCut<LendingAmountStack>("lending amount", Page<LendingAmountStack>(2, 1, 2), 2);

    // Copies the bytes out of a temporary message, which lives until the end of the call that uses
    // it.
    auto whole = [](const auto& wire) { return std::string(wire.Data(), wire.Size()); };
    // Flat results are tried with default messages: the lengths are what matters here, and the
    // expected count is 1 at every cut.
    WalkEveryCut<FundStack>("fund", whole(vob::VobMsgExtQueryResultFund_v8()), 1);
    WalkEveryCut<MaxOrderStack>("max order", whole(vob::VobMsgExtQueryMaxOrderQtyResult_v8()), 1);
    WalkEveryCut<UseableStack>("useable", whole(vob::VobMsgExtQueryResultMarginUseable_v8()), 1);
    WalkEveryCut<FundLiabilityStack>("fund liability",
                                     whole(vob::VobMsgExtQueryResultFundLiability_v8()), 1);
    WalkEveryCut<TradingAmountStack>(
        "trading amount", whole(vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8()), 1);
}

// The record getters read nothing before the first Next; the head's do.
TEST(MarginQueryResults, BeforeTheFirstRecordOnlyTheHeadReads) {
    vob::VobMsgExtQueryResultContractSpecifications_v8 wire;
    wire.SetCustId("C1", 2);
    wire.SetFundAccountId("F1", 2);
    wire.SetAccountId("A1", 2);
    // The record is present and filled, so the empty reads below come from the cursor's position
    // and not from missing data.
    wire.AddContractSpecificationsArray();
    wire.SetSecurityId(0, "600000", 6);
    wire.SetOpeningQty(0, 12345);
    wire.SetCloseOutFlag(0, '1');
    ContractStack stack(wire.Data(), wire.Size());
    const ZORRspMarginQueryContractSpecificationsQueryResultMsg& msg = stack.impl;
    // -1 marks the position before the first record.
    EXPECT_EQ(stack.view.record_cursor(), -1);
    EXPECT_STREQ(msg.GetSecurityId(), "");
    EXPECT_EQ(msg.GetOpeningQty(), 0.0);
    // The flag is a character; without a record it is the zero character, which differs from the
    // '0' a record may hold.
    EXPECT_EQ(msg.GetCloseOutFlag(), '\0');
    EXPECT_STREQ(msg.GetCustId(), "C1");
    EXPECT_STREQ(msg.GetFundAccountId(), "F1");
    EXPECT_STREQ(msg.GetAccountId(), "A1");
    // The msg reference is kept across this step: the getters look up the cursor at each call, so
    // the same object now shows record 0.
    stack.view.Next();
    EXPECT_STREQ(msg.GetSecurityId(), "600000");
    EXPECT_EQ(msg.GetOpeningQty(), 123.45);
    EXPECT_EQ(msg.GetCloseOutFlag(), '1');
    EXPECT_TRUE(stack.view.IsLast());
}

// A refused query: one callback over a default message, without Next. Every getter is empty
// (blank texts read "") but the fund's currency, and the flag is set.
#define ZOR_CHECK_REFUSED(Stack, Public)                                                         \
    {                                                                                            \
        SCOPED_TRACE(#Public);                                                                   \
        Stack refused;                                                                           \
        [](auto& rows_empty) {                                                                   \
            ZOR_RSP_ROWS_##Public(ZOR_CHECK_RSP_EMPTY, ZOR_CHECK_RSP_EMPTY, ZOR_CHECK_RSP_EMPTY, \
                                  ZOR_CHECK_RSP_SKIP_X)                                          \
        }(refused.impl);                                                                         \
        EXPECT_TRUE(refused.view.IsFinal(10));                                                   \
    }

TEST(MarginQueryResults, RefusedQueryReadsEmpty) {
    // No frame is supplied and Next is not called. The row table of each class is expanded with
    // the emptiness checks, so a field added to a table is covered here without further work. The
    // flag is asked for with a count of 10 and must still be true.
    ZOR_CHECK_REFUSED(FundStack, ZORRspMarginFundQueryResultMsg)
    ZOR_CHECK_REFUSED(MaxOrderStack, ZORRspMarginMaxOrderQueryResultMsg)
    ZOR_CHECK_REFUSED(OrderStack, ZORRspMarginOrderQueryResultMsg)
    ZOR_CHECK_REFUSED(ShareStack, ZORRspMarginShareQueryResultMsg)
    ZOR_CHECK_REFUSED(TradeStack, ZORRspMarginTradeOrderQueryResultMsg)
    ZOR_CHECK_REFUSED(ContractStack, ZORRspMarginQueryContractSpecificationsQueryResultMsg)
    ZOR_CHECK_REFUSED(CreditStack, ZORRspMarginQueryCreditAmountQueryResultMsg)
    ZOR_CHECK_REFUSED(UseableStack, ZORRspMarginQueryMarginUseableQueryResultMsg)
    ZOR_CHECK_REFUSED(UnderlyingStack, ZORRspMarginUnderlyingQueryResultMsg)
    ZOR_CHECK_REFUSED(FundLiabilityStack, ZORRspMarginQueryFundLiabilityQueryResultMsg)
    ZOR_CHECK_REFUSED(ShareLiabilityStack, ZORRspMarginQueryShareLiabilityQueryResultMsg)
    ZOR_CHECK_REFUSED(TradingAmountStack, ZORRspMarginTradingPrivateAmoutQueryResultMsg)
    ZOR_CHECK_REFUSED(LendingAmountStack,
                      ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg)

    FundStack fund;
    // The one getter with a value on a default message: the currency is not read from the wire.
    EXPECT_STREQ(fund.impl.GetCurrency(), "CNY");
    OrderStack order;
    // An order that cancels nothing has sign 0, and so has a message without an order.
    EXPECT_EQ(order.impl.GetOrdSign(), 0);
    EXPECT_STREQ(order.impl.GetOrderStatusInfo(), "");  // no order: no success text
}
#undef ZOR_CHECK_REFUSED

// The fund result's currency is CNY whatever the message holds, and it reads the flat fund
// message with its credit-sell amounts.
TEST(MarginQueryResults, FundPrintForm) {
    // The values differ from field to field, so two getters that were swapped would show in the
    // print.
    vob::VobMsgExtQueryResultFund_v8 wire;
    wire.SetCustId("C1", 2);
    wire.SetFundAccountId("F1", 2);
    wire.SetAccountId("A1", 2);
    wire.SetLeavesValue(12345);
    wire.SetInitLeavesValue(10000);
    // A small negative amount: -5 / 10000 prints as -0.0005, with the sign kept although the whole
    // part is zero.
    wire.SetFrozenAll(-5);
    wire.SetAvailableT0(20000);
    wire.SetAvailableT1(30000);
    wire.SetAvailableT2(99999);  // not shown
    wire.SetCreditSellFrozen(1);
    wire.SetCreditSellOccupied(2);
    wire.SetCreditSellPreOccupied(3);
    wire.SetInitCreditSell(40000);
    FundStack stack(wire.Data(), wire.Size());
    std::vector<bool> flags;
    // The walk runs before the print is taken, which shows that a flat view can still be read once
    // its callback is done.
    msg::WalkResult(stack.view, 0, [&](bool flag) { flags.push_back(flag); });
    EXPECT_EQ(flags, std::vector<bool>{true});
    EXPECT_STREQ(stack.impl.GetCurrency(), "CNY");
    EXPECT_STREQ(stack.view.ToString(),
                 "ZORRspMarginFundQueryResultMsg: <leaves_value=1.2345|init_leaves_value=1.0000|"
                 "frozen_all=-0.0005|available_t0=2.0000|available_t1=3.0000|currency=CNY|"
                 "fund_account_id=F1|cust_id=C1|account_id=A1|credit_sell_frozen=0.0001|"
                 "credit_sell_occupied=0.0002|credit_sell_pre_occupied=0.0003|"
                 "init_credit_sell=4.0000|>");
}

TEST(MarginQueryResults, FlatPrintForms) {
    vob::VobMsgExtQueryMaxOrderQtyResult_v8 max_order;
    max_order.SetCustId("C1", 2);
    max_order.SetFundAccountId("F1", 2);
    max_order.SetBranchId("B1", 2);
    max_order.SetAccountId("A1", 2);
    max_order.SetMaxOrderQty(12345);
    max_order.SetTheoreticalOrderQty(20000);
    MaxOrderStack max_stack(max_order.Data(), max_order.Size());
    // Printed without a walk or a call to Next: a flat result has no cursor to place, so its
    // fields read from the start.
    EXPECT_STREQ(max_stack.view.ToString(),
                 "ZORRspMarginMaxOrderQueryResultMsg: <cust_id=C1|fund_account_id=F1|"
                 "branch_id=B1|account_id=A1|max_order_qty=123.45|theoretical_order_qty=200.00|>");

    vob::VobMsgExtQueryResultMarginUseable_v8 useable;
    useable.SetCustId("C1", 2);
    useable.SetFundAccountId("F1", 2);
    useable.SetAccountId("A1", 2);
    useable.SetBranchId("B1", 2);
    useable.SetMarginUseableBalance(12345);
    useable.SetMarginTrans(777);  // not shown
    UseableStack useable_stack(useable.Data(), useable.Size());
    EXPECT_STREQ(useable_stack.view.ToString(),
                 "ZORRspMarginQueryMarginUseableQueryResultMsg: <cust_id=C1|fund_account_id=F1|"
                 "account_id=A1|branch_id=B1|margin_useable_balance=1.2345|>");

    vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8 amount;
    amount.SetCustId("C1", 2);
    amount.SetBranchId("B1", 2);
    amount.SetPrivateAmount(12345);
    amount.SetPrivateAmountOccupied(1);
    amount.SetPublicAmountOccupied(2);
    // Printed as the plain integer 2, while public_amount_occupied, set to 2 as well, prints as
    // 0.0002. This field is not an amount despite its name.
    amount.SetFirstUsePrivateAmount(2);
    amount.SetPrivateAvailable(3);
    amount.SetPublicAvailable(4);
    amount.SetPublicAmount(5);  // not shown
    TradingAmountStack amount_stack(amount.Data(), amount.Size());
    // The fund account and the account were not set; their names stay in the print with nothing
    // after the equals sign.
    EXPECT_STREQ(amount_stack.view.ToString(),
                 "ZORRspMarginTradingPrivateAmoutQueryResultMsg: <cust_id=C1|fund_account_id=|"
                 "account_id=|branch_id=B1|private_amount=1.2345|"
                 "private_amount_occupied=0.0001|public_amount_occupied=0.0002|"
                 "first_use_private_amount=2|private_available=0.0003|"
                 "public_available=0.0004|>");
}

// A fund-liability answer shorter than its last fields still gives its one flagged callback;
// the missing fields read 0.
TEST(MarginQueryResults, ShortFundLiabilityReadsWhatItHolds) {
    vob::VobMsgExtQueryResultFundLiability_v8 wire;
    wire.SetCurrency("CNY", 3);
    wire.SetTodayRepay(12345);
    wire.SetTePartitionNo(7);
    wire.SetPublicAmountFrozen(500);
    wire.SetTodayDesignateRepayAmt(600);
    std::string frame(wire.Data(), wire.Size());
    // 4 bytes of trailer, 8 of the last amount and 4 of the one before it make 16. The cut through
    // the middle of a field is deliberate.
    frame.resize(frame.size() - 4 - 12);  // the trailer, the last amount, half the one before
    FundLiabilityStack stack(frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspMarginQueryFundLiabilityQueryResultMsg& msg = stack.impl;
    std::vector<bool> flags;
    msg::WalkResult(stack.view, 0, [&](bool flag) { flags.push_back(flag); });
    EXPECT_EQ(flags, std::vector<bool>{true});
    EXPECT_STREQ(msg.GetCurrency(), "CNY");
    EXPECT_EQ(msg.GetTodayRepay(), 1.2345);
    EXPECT_EQ(msg.GetTePartitionNo(), 7);
    // Half of this field's bytes are still in the frame, but a partial number is not assembled: it
    // reads 0, not 0.05 or a fragment.
    EXPECT_EQ(msg.GetPublicAmountFrozen(), 0.0);
    EXPECT_EQ(msg.GetTodayDesignateRepayAmt(), 0.0);
}

// The golden print of one record of the share-liability and contract results.
TEST(MarginQueryResults, RecordPrintForms) {
    // Each quantity gets its own value, 100 to 800 in steps of 100, so the print shows at once
    // when two fields are exchanged.
    vob::VobMsgExtQueryResultShareLiability_v8 liability;
    liability.SetCustId("C1", 2);
    liability.SetFundAccountId("F1", 2);
    liability.SetAccountId("A1", 2);
    liability.AddShareLiabilityArray();
    liability.SetSecurityId(0, "600000", 6);
    liability.SetSecuritySymbol(0, "PFYH", 4);
    liability.SetMarketId(0, 101);
    liability.SetAccountId(0, "X9", 2);  // the record's own account is not shown
    liability.SetRealTimeQty(0, 100000);
    liability.SetMarketValue(0, 12345);
    liability.SetInitQty(0, 100);
    liability.SetTodayOpen(0, 200);
    liability.SetTodayRepay(0, 300);
    liability.SetTodayLeaves(0, 400);
    // Money among quantities: 500 / 10000 prints as 0.0500, while its neighbour temp_add divides
    // 600 by 100 and prints 6.00.
    liability.SetMarginRequired(0, 500);
    liability.SetTempAdd(0, 600);
    liability.SetTempSub(0, 700);
    liability.SetPrivateAmountOccupied(0, 1);  // not shown
    liability.SetTodayDesignateRepayQty(0, 800);
    ShareLiabilityStack liability_stack(liability.Data(), liability.Size());
    // Needed before printing, since the record fields read as empty until the cursor is on record
    // 0.
    liability_stack.view.Next();
    EXPECT_STREQ(liability_stack.view.ToString(),
                 "ZORRspMarginQueryShareLiabilityQueryResultMsg: <cust_id=C1|fund_account_id=F1|"
                 "account_id=A1|security_id=600000|security_symbol=PFYH|market_id=101|"
                 "real_time_qty=1000.00|market_value=1.2345|init_qty=1.00|today_open=2.00|"
                 "today_repay=3.00|today_leaves=4.00|margin_required=0.0500|temp_add=6.00|"
                 "temp_sub=7.00|today_designate_repay_qty=8.00|>");

    vob::VobMsgExtQueryResultContractSpecifications_v8 contract;
    contract.AddContractSpecificationsArray();
    contract.SetBranchId(0, "B1", 2);
    contract.SetOpeningDate(0, 20240102);
    contract.SetOpeningSerialNum(0, "S1", 2);
    contract.SetMarketId(0, 102);
    contract.SetSecurityId(0, "000001", 6);
    contract.SetCreditIdentification(0, 1);
    contract.SetOpeningQty(0, 12345);
    // Larger than a signed 32-bit integer can hold, so the print proves that the value stays
    // unsigned.
    contract.SetRollOverNumber(0, 4000000000u);
    // Larger than the signed 64-bit maximum of about 9.22 x 10^18; printed through a signed type
    // it would come out negative.
    contract.SetDepositRation(0, 18000000000000000000ull);
    contract.SetContractSerialNum(0, "C-7", 3);
    contract.SetTodayRepay(0, 250);
    // The character '0', not the number: it prints as 0, whereas a record without the flag would
    // hold the zero character.
    contract.SetCloseOutFlag(0, '0');
    ContractStack contract_stack(contract.Data(), contract.Size());
    contract_stack.view.Next();
    // The head was left blank here, so its three texts print empty, and amounts that were not set
    // show zero with their own number of decimals.
    EXPECT_STREQ(contract_stack.view.ToString(),
                 "ZORRspMarginQueryContractSpecificationsQueryResultMsg: <cust_id=|"
                 "fund_account_id=|account_id=|branch_id=B1|opening_date=20240102|"
                 "opening_serial_num=S1|market_id=102|security_id=000001|"
                 "credit_identification=1|opening_amt=0.0000|trading_amt=0.0000|"
                 "opening_qty=123.45|opening_price=0.0000|repayment_amt=0.0000|"
                 "repayment_qty=0.00|expiration_date=0|interest_rate_product=0|"
                 "roll_over_number=4000000000|deposit_ration=18000000000000000000|"
                 "associate_serial_num=|associate_date=0|unsettled_interest=0.0000|"
                 "unsettled_default_interest=0.0000|first_use_private_amount=0|"
                 "contract_serial_num=C-7|today_repay=2.50|crd_required=0.0000|"
                 "close_out_flag=0|>");
}

// The order record's own rules: the sign of an order that cancels another, the status passed
// as sent, and the text of the reject code.
TEST(MarginQueryResults, OrderSignStatusAndStatusText) {
    // The fallback text is the prefix, the reason as sent, a dash and the unknown-reason text.
    // Building it from the table's constants keeps the test in step with their wording.
    const std::string kFallbackHead = ExchangeRejectTextTable::kPrefix;
    const std::string kFallbackTail = std::string("-") + ExchangeRejectTextTable::kUnknownReason;
    struct Case {
        int64_t orig_cl_ord_no;
        uint8_t ord_status;
        uint16_t reject_reason_code;
        std::string ord_rej_reason;
        uint16_t market_id;
        uint8_t sign;
        std::string status_info;
    };
    // Code 0 means success, even with a reason present. Code 5 has a text of its own. Code 100
    // looks the reason up in the table of market 101 or 102; market 103 gets the fallback, where a
    // trailing space is dropped and an empty reason leaves prefix and tail joined. A nonzero
    // original order number gives sign 1.
    const std::vector<Case> cases = {
        {5001, 7, 0, "12345", 101, 1, "成功"},
        {0, 200, 0, "", 102, 0, "成功"},
        {0, 8, 5, "", 101, 0, "重复发行"},
        {0, 8, 100, "12345", 103, 0, kFallbackHead + "12345" + kFallbackTail},
        {0, 8, 100, "4001", 101, 0, LookupMarket101RejectText(4001)},
        {0, 8, 100, "4001", 102, 0, LookupMarket102RejectText(4001)},
        {0, 8, 100, "4001 ", 103, 0, kFallbackHead + "4001" + kFallbackTail},
        {0, 8, 100, "", 103, 0, kFallbackHead + kFallbackTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reject_reason_code << " '" << c.ord_rej_reason
                                        << "' market " << c.market_id);
        // A new message for each case, so no field carries over from the one before.
        vob::VobMsgExtQueryResultOrder_v8 wire;
        wire.AddOrderArray();
        wire.SetOrigClOrdNo(0, c.orig_cl_ord_no);
        wire.SetOrdStatus(0, c.ord_status);
        wire.SetRejectReasonCode(0, c.reject_reason_code);
        wire.SetOrdRejReason(0, c.ord_rej_reason.data(),
                             static_cast<uint32_t>(c.ord_rej_reason.size()));
        wire.SetMarketId(0, c.market_id);
        OrderStack stack(wire.Data(), wire.Size());
        stack.view.Next();
        const ZORRspMarginOrderQueryResultMsg& msg = stack.impl;
        EXPECT_EQ(msg.GetOrdSign(), c.sign);
        // Passed through as sent: 200 must come back as 200, so the byte is not treated as signed
        // or limited to known states.
        EXPECT_EQ(msg.GetOrdStatus(), c.ord_status);
        EXPECT_EQ(msg.GetOrderStatusInfo(), c.status_info);
        // The print has to show the same text as the getter, enclosed in bars so that a longer
        // text would not match.
        EXPECT_NE(
            std::string(stack.view.ToString()).find("|order_status_info=" + c.status_info + "|"),
            std::string::npos);
    }
}

// Long texts are cut to their widths: 1000 characters of a 1200-byte feature code or extra
// information, 24 of a contract serial number, 32 of an underlying type.
TEST(MarginQueryResults, LongTextsAreCutToTheirWidths) {
    const std::string long_text = zor_test::Pattern(1200, 3);
    vob::VobMsgExtQueryResultOrder_v8 order;
    order.AddOrderArray();
    order.SetClientFeatureCode(0, long_text.data(), static_cast<uint32_t>(long_text.size()));
    OrderStack order_stack(order.Data(), order.Size());
    order_stack.view.Next();
    // The first 1000 characters are compared by content, so a text taken from the wrong offset
    // fails as well as one of the wrong length.
    EXPECT_EQ(std::string(order_stack.impl.GetClientFeatureCode()), long_text.substr(0, 1000));

    vob::VobMsgExtQueryResultShareEx_v8 share;
    share.AddShareArrayEx();
    share.SetExtraInfo(0, long_text.data(), static_cast<uint32_t>(long_text.size()));
    share.SetRealizeProfitLoss(0, -5);  // behind extra_info
    ShareStack share_stack(share.Data(), share.Size());
    share_stack.view.Next();
    EXPECT_EQ(std::string(share_stack.impl.GetExtraInfo()), long_text.substr(0, 1000));
    // The cut applies to what the getter returns, not to the layout: the next field is still found
    // after all 1200 bytes, and -5 / 100 = -0.05. Skipping just 1000 bytes would read text as a
    // number.
    EXPECT_EQ(share_stack.impl.GetRealizeProfitLoss(), -0.05);

    vob::VobMsgExtQueryResultContractSpecifications_v8 contract;
    contract.AddContractSpecificationsArray();
    // 30 characters are sent and 24 are kept.
    contract.SetContractSerialNum(0, long_text.data(), 30);
    // A wider field than the one above: 40 characters are sent and 32 are kept, so the two serial
    // numbers cannot share one width.
    contract.SetOpeningSerialNum(0, long_text.data(), 40);
    ContractStack contract_stack(contract.Data(), contract.Size());
    contract_stack.view.Next();
    EXPECT_EQ(std::string(contract_stack.impl.GetContractSerialNum()), long_text.substr(0, 24));
    EXPECT_EQ(std::string(contract_stack.impl.GetOpeningSerialNum()), long_text.substr(0, 32));
}

}  // namespace margin_query_results_test
}  // namespace zovuv_ori
}  // namespace zor
