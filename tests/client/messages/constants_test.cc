// The constant classes name the values the wire messages carry.
#include "zor_zovuv_ori/zor_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "client/session/log_sink.h"
#include "client/wire/field_values.h"

namespace constants_test {

namespace fv = zor::vob::field_values;
using namespace zor::zovuv_ori;

// Ties the public constants to the values the wire code uses, mostly while compiling: a constant
// that drifts from its wire value, or changes its declared type, stops this test from building.
// The asserts compare values first, then the log levels, then exact member types. The one run-time
// test covers what an assert cannot, that the members can be bound to references, and pins some
// values as literals.
static_assert(ZORMarketIDConst::kNULL == fv::kMarketNone);
static_assert(ZORMarketIDConst::kShangHai == fv::kMarketShangHai);
static_assert(ZORMarketIDConst::kShenZhen == fv::kMarketShenZhen);
static_assert(ZORMarketIDConst::kXiangGang == fv::kMarketXiangGang);
static_assert(ZORMarketIDConst::kBeiJing == fv::kMarketBeiJing);
static_assert(ZORBusinessTypeConst::kETFRealTimePurchaseRedemption ==
              fv::kBusinessETFRealTimePurchaseRedemption);
static_assert(ZORReturnSeqConst::kTimeOrder == fv::kReturnSeqTimeOrder);
static_assert(ZORReturnSeqConst::kTimeOrderRe == fv::kReturnSeqTimeOrderRe);
static_assert(ZORReturnSeqConst::kDefault == fv::kReturnSeqDefault);
static_assert(ZORPrTypeConst::kNone == fv::kPrTypeNone);
static_assert(ZORPrTypeConst::kGeneralPR == fv::kPrTypeGeneralPR);
static_assert(ZORPrTypeConst::kPhysicalPR == fv::kPrTypePhysicalPR);
static_assert(ZORSubstituteFlagConst::kBan == fv::kSubstituteBan);
static_assert(ZORSubstituteFlagConst::kAllow == fv::kSubstituteAllow);
static_assert(ZORSubstituteFlagConst::kMust == fv::kSubstituteMust);
static_assert(ZORSubstituteFlagConst::kRefund == fv::kSubstituteRefund);
// The public names of this class have no k prefix, unlike the wire names they are matched with.
static_assert(ZORExecTypeConst::New == fv::kExecTypeNew);
static_assert(ZORExecTypeConst::Internal == fv::kExecTypeInternal);
static_assert(ZORExecTypeConst::Cancelled == fv::kExecTypeCancelled);
static_assert(ZORExecTypeConst::Reject == fv::kExecTypeReject);
static_assert(ZORExecTypeConst::Trade == fv::kExecTypeTrade);
static_assert(ZORExecTypeConst::Gold == fv::kExecTypeGold);
static_assert(ZORPlatformIDConst::kAuctionMatch == fv::kPlatformAuctionMatch);
static_assert(ZORPlatformIDConst::kFinance == fv::kPlatformFinance);
static_assert(ZORPlatformIDConst::kNonMatch == fv::kPlatformNonMatch);
static_assert(ZORPlatformIDConst::kOption == fv::kPlatformOption);
static_assert(ZORPlatformIDConst::kHKThrough == fv::kPlatformHKThrough);
static_assert(ZORPlatformIDConst::kFixedIncome == fv::kPlatformFixedIncome);
static_assert(ZORPlatformIDConst::kAuctionNew == fv::kPlatformAuctionNew);
static_assert(ZORPlatformIDConst::kInternel == fv::kPlatformInternel);

// The log levels are the common log's severities.
static_assert(ZORLogLevel::kFatal == static_cast<uint8_t>(zor::api::LogLevel::kFatal));
// The two ends of the scale are compared, not the levels between them. The casts bring the log's
// enumerators to the integer type of the constants.
static_assert(ZORLogLevel::kVerbose == static_cast<uint8_t>(zor::api::LogLevel::kVerbose));

// Member types are part of what an application compiles against.
static_assert(std::is_same_v<decltype(ZORSideConst::kBuy), const char>);
// The match is exact, so a change of width or sign, or a lost const, fails here even when the
// value stays the same.
static_assert(std::is_same_v<decltype(ZORMarketIDConst::kShangHai), const uint16_t>);
static_assert(std::is_same_v<decltype(ZORCRDUnderlyingTypeConst::kDefault), const uint16_t>);
static_assert(std::is_same_v<decltype(ZORSecurityTypeConst::Default), const uint16_t>);
static_assert(std::is_same_v<decltype(ZORBusinessTypeConst::kDefault), const uint8_t>);
static_assert(std::is_same_v<decltype(ZORRedeliverTypeConst::Default), const uint8_t>);

// EXPECT_EQ takes its arguments by reference: the members must be usable that way too.
TEST(ConstantClasses, MembersBindToReferences) {
    // Binding to a reference needs the member to have a definition. A static const member that was
    // only declared would pass the asserts above and then fail to link here. These two names share
    // one value, 19.
    EXPECT_EQ(ZORBusinessTypeConst::kPledgeInOrOut, ZORBusinessTypeConst::kPledgeRepoPledgeOrSign);
    EXPECT_EQ(ZORBusinessTypeConst::kPledgeInOrOut, 19);
    EXPECT_EQ(ZOROrderTypeConst::kShBiddingFixed, ZOROrderTypeConst::kTransferFixed);
    EXPECT_EQ(ZOROrderTypeConst::kTransferFixed, 'k');
    EXPECT_EQ(ZORSideConst::kDisposal, '@');
    EXPECT_EQ(ZORSideConst::kDefault, ' ');
    // 48 is the character code of '0'.
    EXPECT_EQ(ZORExecTypeConst::New, 48);
    // The largest uint16_t, which is why the member's type is pinned above: as a signed 16-bit
    // number it would read -1. The 255 on the next line is likewise the largest uint8_t.
    EXPECT_EQ(ZORCRDUnderlyingTypeConst::kDefault, 65535);
    EXPECT_EQ(ZORRedeliverTypeConst::Default, 255);
    EXPECT_EQ(ZORFirstUsePrivateAmountConst::Null, 2);
    EXPECT_EQ(ZORIsQueryMarginQtyConst::OutPutSpecial, 2);
    EXPECT_EQ(ZORImmediateEffectConst::Realtime, 1);
    EXPECT_EQ(ZORRiskControlIndicatorConst::kRiskBusinessTypeTodayOrderNumber, 1023);
    // Error codes are negative, so they need a signed type.
    EXPECT_EQ(ZORErrorCode::kAccountIdxNotExist, -1028);
    EXPECT_EQ(ZORLogLevel::kInfo, 4);
}

}  // namespace constants_test
