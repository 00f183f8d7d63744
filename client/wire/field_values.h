#pragma once

// Field values the gateway and the application agree on, for the wire messages that carry
// them. The public constant classes name the same values for the application.

#include <cstdint>

namespace zor::vob::field_values {

// market_id
inline constexpr uint16_t kMarketNone = 0;
inline constexpr uint16_t kMarketShangHai = 101;
inline constexpr uint16_t kMarketShenZhen = 102;
inline constexpr uint16_t kMarketXiangGang = 103;
inline constexpr uint16_t kMarketBeiJing = 104;

// business_type of the ETF trade-order query form and of ETF purchase and redemption trades.
inline constexpr uint8_t kBusinessETFRealTimePurchaseRedemption = 12;

// return_seq: the order of the records a query returns.
inline constexpr uint8_t kReturnSeqTimeOrder = 1;
inline constexpr uint8_t kReturnSeqTimeOrderRe = 2;
inline constexpr uint8_t kReturnSeqDefault = 255;

// pr_type of the ETF queries.
inline constexpr int8_t kPrTypeNone = 0;
inline constexpr int8_t kPrTypeGeneralPR = 1;
inline constexpr int8_t kPrTypePhysicalPR = 2;

// substitute_flag of an ETF component.
inline constexpr int8_t kSubstituteBan = 0;
inline constexpr int8_t kSubstituteAllow = 1;
inline constexpr int8_t kSubstituteMust = 2;
inline constexpr int8_t kSubstituteRefund = 3;

// exec_type of an ETF trade record.
inline constexpr char kExecTypeNew = 48;
inline constexpr char kExecTypeInternal = 49;
inline constexpr char kExecTypeCancelled = 52;
inline constexpr char kExecTypeReject = 56;
inline constexpr char kExecTypeTrade = 70;
inline constexpr char kExecTypeGold = 74;

// platform_id of an OPU entry.
inline constexpr uint16_t kPlatformAuctionMatch = 1;
inline constexpr uint16_t kPlatformFinance = 2;
inline constexpr uint16_t kPlatformNonMatch = 3;
inline constexpr uint16_t kPlatformOption = 4;
inline constexpr uint16_t kPlatformHKThrough = 5;
inline constexpr uint16_t kPlatformFixedIncome = 6;
inline constexpr uint16_t kPlatformAuctionNew = 7;
inline constexpr uint16_t kPlatformInternel = 8;

}  // namespace zor::vob::field_values
