/*
 * Gives applications the numeric and character codes for request fields and query results, with no
 * state and no functions. A class here works as a named scope: its members are static compile-time
 * constants of the integer width or char type shown, and its default constructor is deleted, since
 * there is nothing to hold in an object. The members are plain values, not enums, so the compiler
 * accepts a constant of one class where a code of another is meant. The number or character is the
 * contract, not the name: an application compiles the value in, so changing one here does not
 * reach programs already built against the old header.
 */
#pragma once

// The named values an application passes to setters and compares getter results with. Each class
// holds only constants; a char value is the character the field carries on the wire.

#include <cstdint>

#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_export.h"

namespace zor {
namespace zovuv_ori {

// Severities of the common log, as the setting log_level counts them.
class ZOR_API ZORLogLevel {
public:
    // The numbers grow from the most severe to the most detailed, so kError (2) compares less than
    // kDebug (5). Keep that order when adding a level, because a threshold test with < or <=
    // depends on it.
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kFatal = 1;
    static constexpr uint8_t kError = 2;
    static constexpr uint8_t kWarning = 3;
    static constexpr uint8_t kInfo = 4;
    static constexpr uint8_t kDebug = 5;
    static constexpr uint8_t kVerbose = 6;
    // Deleting the constructor makes a declaration such as `ZORLogLevel level;` fail to compile. A
    // variable that holds a level is a uint8_t, and the class only qualifies the names.
    ZORLogLevel() = delete;
};

class ZOR_API ZORBusinessTypeConst {
public:
    // Zero is the code for all types and 255 (kDefault) is a separate code, so a zeroed uint8_t
    // compares equal to kAll and not to kDefault.
    static constexpr uint8_t kAll = 0;
    static constexpr uint8_t kCashAuction = 1;
    static constexpr uint8_t kRepoAuction = 2;
    static constexpr uint8_t kBondDistribution = 3;
    static constexpr uint8_t kOptionAuction = 4;
    static constexpr uint8_t kBlockTrade = 5;
    static constexpr uint8_t kAfterHoursPricing = 6;
    static constexpr uint8_t kRefinancing = 7;
    static constexpr uint8_t kAssetTransfer = 8;
    static constexpr uint8_t kCashPledgeRepo = 9;
    static constexpr uint8_t kAgreedRepo = 10;
    static constexpr uint8_t kPledgeQuoteRepo = 11;
    static constexpr uint8_t kETFRealTimePurchaseRedemption = 12;
    static constexpr uint8_t kIssue = 13;
    static constexpr uint8_t kRightsIssue = 14;
    static constexpr uint8_t kSwapPutback = 15;
    static constexpr uint8_t kOptionExercise = 16;
    static constexpr uint8_t kLOF = 17;
    static constexpr uint8_t kTenderOffer = 18;
    static constexpr uint8_t kPledgeInOrOut = 19;
    // Shares 19 with kPledgeInOrOut: the two names are one code on the wire. A getter result of 19
    // cannot tell them apart, and a switch that lists both as case labels does not compile.
    static constexpr uint8_t kPledgeRepoPledgeOrSign = 19;
    static constexpr uint8_t kDesignation = 20;
    static constexpr uint8_t kVoting = 21;
    static constexpr uint8_t kDesignatedTransaction = 22;
    static constexpr uint8_t kWarrantsExercise = 23;
    static constexpr uint8_t kPasswordService = 24;
    static constexpr uint8_t kOpenMarginQuery = 25;
    static constexpr uint8_t kOpenFundSetting = 26;
    static constexpr uint8_t kTurnToDisposal = 27;
    static constexpr uint8_t kCouponSwap = 28;
    static constexpr uint8_t kPayOff = 29;
    static constexpr uint8_t kBondPledgeAgreementRepo = 30;
    static constexpr uint8_t kStructuredFund = 31;
    static constexpr uint8_t kCoverLockOrUnlock = 32;
    static constexpr uint8_t kOptionCombinationExercise = 33;
    static constexpr uint8_t kOptionCombination = 34;
    static constexpr uint8_t kOptionCoveredTransUncovered = 35;
    static constexpr uint8_t kReduceHoldingTransfer = 36;
    // The codes are not contiguous. They run from 0 to 36, then 61 to 64, then 97, then 99 to 102,
    // then 255, so a range check or an array indexed by type has to allow for the gaps.
    static constexpr uint8_t kHKDesignationTransfer = 61;
    static constexpr uint8_t kHKCorporateAction = 62;
    static constexpr uint8_t kHKStocksThrough = 63;
    static constexpr uint8_t kHKVoting = 64;
    static constexpr uint8_t kTibAfterHour = 97;
    static constexpr uint8_t kMarginTrade = 99;
    static constexpr uint8_t kMarginNoTrade = 100;
    static constexpr uint8_t kMarginRepay = 101;
    static constexpr uint8_t kMarginDirectRepay = 102;
    static constexpr uint8_t kDefault = 255;
    ZORBusinessTypeConst() = delete;
};

class ZOR_API ZORCRDUnderlyingTypeConst {
public:
    // These codes are 16 bits wide, so the default is 65535, the largest uint16_t, and not the 255
    // of the 8-bit classes. Stored in a uint8_t, 65535 would become 255 and no longer compare
    // equal to kDefault.
    static constexpr uint16_t kAll = 0;
    static constexpr uint16_t kCollateral = 1;
    static constexpr uint16_t kSecuritiesLending = 2;
    static constexpr uint16_t kMarginTrading = 3;
    static constexpr uint16_t kDefault = 65535;
    ZORCRDUnderlyingTypeConst() = delete;
};

class ZOR_API ZORCalculateDimensionConst {
public:
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kALL = 1;
    static constexpr uint8_t kSingle = 2;
    static constexpr uint8_t kSummarize = 3;
    // One past kSummarize (3), the last named dimension before it. A dimension inserted in between
    // has to move this value if it is to stay the upper end.
    static constexpr uint8_t kMax = 4;
    ZORCalculateDimensionConst() = delete;
};

class ZOR_API ZORCallbackResourceModeConst {
public:
    static constexpr uint8_t kLowResourceMode = 0;
    static constexpr uint8_t kLowLatencyMode = 1;
    ZORCallbackResourceModeConst() = delete;
};

// The codes are characters, so kAll is '0' (48 in ASCII) and not the number 0, and kDefault is a
// space (32). A zeroed char field therefore matches none of these names.
class ZOR_API ZORCloseOutFlagConst {
public:
    static constexpr char kDefault = ' ';
    static constexpr char kAll = '0';
    static constexpr char kNotCloseOut = '1';
    static constexpr char kCloseOut = '2';
    static constexpr char kInitNotCloseOut = '3';
    static constexpr char kPartialNotCloseOut = '4';
    ZORCloseOutFlagConst() = delete;
};

class ZOR_API ZORConnectChannelConst {
public:
    static constexpr uint8_t kSoftChannel = 0;
    static constexpr uint8_t kHardChannel = 1;
    ZORConnectChannelConst() = delete;
};

class ZOR_API ZORConnectionProtocolConst {
public:
    static constexpr uint8_t kTCPProtocol = 0;
    static constexpr uint8_t kRUDPProtocol = 1;
    ZORConnectionProtocolConst() = delete;
};

class ZOR_API ZORCreditIdentificationConst {
public:
    // Numbering starts at 1 and there is no name for 0 or for a default, so a zeroed value matches
    // no entry.
    static constexpr uint8_t kCrdBuyContract = 1;
    static constexpr uint8_t kCrdSellContract = 2;
    static constexpr uint8_t kCrdBuyInterest = 3;
    static constexpr uint8_t kCrdSellFee = 4;
    static constexpr uint8_t kCapitalRightsCompensation = 5;
    static constexpr uint8_t kShareRightsCompensation = 6;
    static constexpr uint8_t kOverdueInterest = 7;
    static constexpr uint8_t kBadDebtInterest = 8;
    static constexpr uint8_t kCapitalOccupationFee = 9;
    static constexpr uint8_t kManagementFee = 10;
    ZORCreditIdentificationConst() = delete;
};

class ZOR_API ZOREncryptModeConst {
public:
    static constexpr uint8_t kTransMode = 0;
    static constexpr uint8_t kEncryptMode = 1;
    ZOREncryptModeConst() = delete;
};

class ZOR_API ZORFundPropertyConst {
public:
    static constexpr char kDefault = ' ';
    // The character equals the digit in the name: kT0 is '0' and kT1 is '1'. Passing the integer 0
    // or 1 instead would send a control character.
    static constexpr char kT0 = '0';
    static constexpr char kT1 = '1';
    ZORFundPropertyConst() = delete;
};

class ZOR_API ZORLoginModeConst {
public:
    static constexpr uint8_t kCustIDMode = 1;
    static constexpr uint8_t kFundAccountIDMode = 2;
    ZORLoginModeConst() = delete;
};

class ZOR_API ZORMarketIDConst {
public:
    // Zero stands for no market; the named markets start at 101. All five values would fit in 8
    // bits, but the type is uint16_t, as for the platform codes.
    static constexpr uint16_t kNULL = 0;
    static constexpr uint16_t kShangHai = 101;
    static constexpr uint16_t kShenZhen = 102;
    static constexpr uint16_t kXiangGang = 103;
    static constexpr uint16_t kBeiJing = 104;
    ZORMarketIDConst() = delete;
};

class ZOR_API ZORMultiChannelFlagConst {
public:
    // This is not a boolean. kDefault is 255, so a plain nonzero test would treat it like
    // kActiveSubscribe; compare with the named value instead.
    static constexpr uint8_t kActiveNoSubscribe = 0;
    static constexpr uint8_t kActiveSubscribe = 1;
    static constexpr uint8_t kDefault = 255;
    ZORMultiChannelFlagConst() = delete;
};

class ZOR_API ZORMultiChannelResultTypeConst {
public:
    // These are results, numbered from 1, and they do not line up with the
    // ZORMultiChannelFlagConst codes: 1 is a subscribed state in both, but not subscribed is 2
    // here and 0 there.
    static constexpr uint8_t kSubscribed = 1;
    static constexpr uint8_t kNoSubscribed = 2;
    static constexpr uint8_t kOverSubscriptions = 3;
    static constexpr uint8_t kUnknow = 4;
    ZORMultiChannelResultTypeConst() = delete;
};

class ZOR_API ZOROrdStatusConst {
public:
    // Zero is a real status, so a zeroed field reads as a new order. The type is uint8_t, which a
    // C++ stream prints as a character; cast to int first to log kFilled as "2".
    static constexpr uint8_t kNew = 0;
    static constexpr uint8_t kPartiallyFilled = 1;
    static constexpr uint8_t kFilled = 2;
    static constexpr uint8_t kPartiallyFilledPartiallyCancelled = 3;
    static constexpr uint8_t kCancelled = 4;
    static constexpr uint8_t kPartiallyCancelled = 5;
    // The numbers do not follow the progress of an order: kUnSend (9) and kSended (10) are greater
    // than kFilled (2). Test for a finished order by naming its statuses, not with < or >. The
    // codes 6 and 7 have no name here.
    static constexpr uint8_t kReject = 8;
    static constexpr uint8_t kUnSend = 9;
    static constexpr uint8_t kSended = 10;
    static constexpr uint8_t kWaitCancelled = 11;
    static constexpr uint8_t kPartiallyFilledWaitCancelled = 12;
    static constexpr uint8_t kInternalRejectOrder = 90;
    static constexpr uint8_t kInternalCanceledOrder = 91;
    static constexpr uint8_t kCanceledSuccess = 92;
    static constexpr uint8_t kDefault = 255;
    ZOROrdStatusConst() = delete;
};

class ZOR_API ZOROrderQueryConditionConst {
public:
    // The conditions are single choices and not bits to combine: kCancelAvailable |
    // kTradeExecOrCanceled is 1 | 2 = 3, which is kUnavailableCancel.
    static constexpr uint8_t kAll = 0;
    static constexpr uint8_t kCancelAvailable = 1;
    static constexpr uint8_t kTradeExecOrCanceled = 2;
    static constexpr uint8_t kUnavailableCancel = 3;
    static constexpr uint8_t kAllWithCancleOrd = 4;
    static constexpr uint8_t kAllExceptInRejOrd = 5;
    ZOROrderQueryConditionConst() = delete;
};

class ZOR_API ZOROrderSignConst {
public:
    static constexpr uint8_t kOrder = 0;
    static constexpr uint8_t kCancel = 1;
    ZOROrderSignConst() = delete;
};

class ZOR_API ZOROrderTypeConst {
public:
    static constexpr char kDefault = ' ';
    static constexpr char kMarket = '1';
    static constexpr char kFixed = '2';
    static constexpr char kLocalOptimal = 'U';
    // Case matters in these codes: the lower-case letters are separate order types from the
    // upper-case 'U' of kLocalOptimal, and kFixedNew ('a') is distinct from kFixed ('2'). Changing
    // the case of a received character would lose the match.
    static constexpr char kFixedNew = 'a';
    static constexpr char kLocalOptimalNew = 'b';
    static constexpr char kCountPartyOptimalTransferFixed = 'c';
    static constexpr char kImmediateDealTransferCancel = 'd';
    static constexpr char kFullDealOrCancel = 'e';
    static constexpr char kOptimalFiveLevelFullDealTransferCancel = 'f';
    static constexpr char kOptimalFiveLevelImmediateDealTransferFixed = 'g';
    static constexpr char kMarketTransferFixed = 'h';
    static constexpr char kFixedFullDealOrCancel = 'i';
    static constexpr char kSzBiddingFixed = 'j';
    static constexpr char kShBiddingFixed = 'k';
    // The same character as kShBiddingFixed, so a received 'k' fits both names. Use only one of
    // them as a case label in a switch.
    static constexpr char kTransferFixed = 'k';
    ZOROrderTypeConst() = delete;
};

class ZOR_API ZORPlatformIDConst {
public:
    static constexpr uint16_t kAuctionMatch = 1;
    static constexpr uint16_t kFinance = 2;
    static constexpr uint16_t kNonMatch = 3;
    static constexpr uint16_t kOption = 4;
    static constexpr uint16_t kHKThrough = 5;
    static constexpr uint16_t kFixedIncome = 6;
    static constexpr uint16_t kAuctionNew = 7;
    static constexpr uint16_t kInternel = 8;
    ZORPlatformIDConst() = delete;
};

class ZOR_API ZORPlatformStatusConst {
public:
    // Only kOpen (2) means open. Zero is kUnopen, but 1, 3 and 4 are nonzero as well, so a test
    // for nonzero does not tell whether the platform is open.
    static constexpr uint16_t kUnopen = 0;
    static constexpr uint16_t kUpcomingOpening = 1;
    static constexpr uint16_t kOpen = 2;
    static constexpr uint16_t kHalt = 3;
    static constexpr uint16_t kClose = 4;
    ZORPlatformStatusConst() = delete;
};

class ZOR_API ZORPrTypeConst {
public:
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kGeneralPR = 1;
    static constexpr uint8_t kPhysicalPR = 2;
    ZORPrTypeConst() = delete;
};

class ZOR_API ZORQueryContentsConst {
public:
    static constexpr char kDefault = ' ';
    static constexpr char kBalance = '0';
    static constexpr char kBalanceDetail = '1';
    ZORQueryContentsConst() = delete;
};

class ZOR_API ZORRepayWayConst {
public:
    // Zero is a real choice here, direct repayment, and not an unset value. A caller that wants
    // the default has to pass 255 explicitly.
    static constexpr uint8_t kDirect = 0;
    static constexpr uint8_t kIntent = 1;
    static constexpr uint8_t kDefault = 255;
    ZORRepayWayConst() = delete;
};

class ZOR_API ZORRetransmitModeConst {
public:
    static constexpr uint8_t kQuickMode = 0;
    static constexpr uint8_t kRestartMode = 1;
    ZORRetransmitModeConst() = delete;
};

class ZOR_API ZORReturnSeqConst {
public:
    static constexpr uint8_t kTimeOrder = 1;
    static constexpr uint8_t kTimeOrderRe = 2;
    static constexpr uint8_t kDefault = 255;
    ZORReturnSeqConst() = delete;
};

class ZOR_API ZORRiskControlIndicatorConst {
public:
    // These values need 16 bits. Kept in a uint8_t, 1022 would become 254 and 1023 would become
    // 255.
    static constexpr uint16_t kRiskBusinessTypeOrderRate = 1022;
    static constexpr uint16_t kRiskBusinessTypeTodayOrderNumber = 1023;
    ZORRiskControlIndicatorConst() = delete;
};

class ZOR_API ZORSideConst {
public:
    // A space is the default and the character '0' is all sides, so neither is the number 0. The
    // digits '0' to '9' and the letters 'A' to 'Z' are all taken, and so are '#', '$', '%', '*'
    // and '@'; a new side needs a character outside these, or two sides would become
    // indistinguishable.
    static constexpr char kDefault = ' ';
    static constexpr char kExtraSecurityOut = '#';
    static constexpr char kSourceSecurityIn = '$';
    static constexpr char kDisposalReturn = '%';
    static constexpr char kSourceSecurityOut = '*';
    static constexpr char kAll = '0';
    static constexpr char kBuy = '1';
    static constexpr char kSell = '2';
    static constexpr char kRepo = '3';
    static constexpr char kAntiRepo = '4';
    static constexpr char kSwap = '5';
    static constexpr char kPutBack = '6';
    static constexpr char kTenderOffer = '7';
    static constexpr char kDisTenderOffer = '8';
    static constexpr char kPutBackRevoke = '9';
    static constexpr char kDisposal = '@';
    static constexpr char kActivation = 'A';
    static constexpr char kFinancingBuy = 'B';
    static constexpr char kCancellation = 'C';
    static constexpr char kPurchase = 'D';
    static constexpr char kRedeem = 'E';
    static constexpr char kLoan = 'F';
    static constexpr char kBorrow = 'G';
    static constexpr char kPledgeIn = 'H';
    static constexpr char kPledgeOut = 'I';
    static constexpr char kDesignationTransfer = 'J';
    static constexpr char kReverDsignationTransfer = 'K';
    static constexpr char kGageOut = 'L';
    static constexpr char kMerge = 'M';
    static constexpr char kSellRepay = 'N';
    static constexpr char kOpen = 'O';
    static constexpr char kPhysicalPurchase = 'P';
    static constexpr char kQuery = 'Q';
    static constexpr char kPhysicalRedemption = 'R';
    static constexpr char kLoanSell = 'S';
    static constexpr char kReDeliver = 'T';
    static constexpr char kBuyRedeliver = 'U';
    static constexpr char kGageIn = 'V';
    static constexpr char kMarginOffset = 'W';
    static constexpr char kShortSaleOffset = 'X';
    static constexpr char kUnLock = 'Y';
    static constexpr char kLock = 'Z';
    ZORSideConst() = delete;
};

class ZOR_API ZORSubstituteFlagConst {
public:
    // The four values are a choice and not an on/off switch: a nonzero test would put kAllow,
    // kMust and kRefund together.
    static constexpr uint8_t kBan = 0;
    static constexpr uint8_t kAllow = 1;
    static constexpr uint8_t kMust = 2;
    static constexpr uint8_t kRefund = 3;
    ZORSubstituteFlagConst() = delete;
};

class ZOR_API ZORThreadModelConst {
public:
    // Numbering starts at 1, so a zero-initialised setting names neither model and has to be
    // filled in explicitly.
    static constexpr uint8_t kExclusived = 1;
    static constexpr uint8_t kShared = 2;
    ZORThreadModelConst() = delete;
};

class ZOR_API ZORTradeOrderQueryConditionConst {
public:
    // Numbered apart from ZOROrderQueryConditionConst. Zero is kGlobalParams here and kAll there,
    // and 3 is kAllAvailable here and kUnavailableCancel there; the compiler accepts either
    // class's constant, so check which query is being filled.
    static constexpr uint8_t kGlobalParams = 0;
    static constexpr uint8_t kTradeReport = 1;
    static constexpr uint8_t kTradeReportAndCancleSuccess = 2;
    static constexpr uint8_t kAllAvailable = 3;
    ZORTradeOrderQueryConditionConst() = delete;
};

// The classes below name their members without the k, as the fields that carry them do.

// exec_type of acknowledgements, reports and trade records.
class ZOR_API ZORExecTypeConst {
public:
    // A char code, so New is '0' (48 in ASCII) and differs from ZOROrdStatusConst::kNew, which is
    // the number 0. The two code sets are not interchangeable: cancelled is '4' here and 4 there.
    static constexpr char New = '0';
    static constexpr char Internal = '1';
    static constexpr char Cancelled = '4';
    static constexpr char Reject = '8';
    static constexpr char Trade = 'F';
    static constexpr char Gold = 'J';
    ZORExecTypeConst() = delete;
};

// security_type of query results. Only the default is named; other codes come from the gateway
// and are passed through as received.
class ZOR_API ZORSecurityTypeConst {
public:
    // A switch over security types needs a branch for values without a name, since a nonzero code
    // is normal input here.
    static constexpr uint16_t Default = 0;
    ZORSecurityTypeConst() = delete;
};

// immediate_effect of the margin non-trade order and the margin maximum-quantity query.
class ZOR_API ZORImmediateEffectConst {
public:
    static constexpr uint8_t Standard = 0;
    static constexpr uint8_t Realtime = 1;
    ZORImmediateEffectConst() = delete;
};

// redeliver_type of the margin non-trade order and the margin maximum-quantity query.
class ZOR_API ZORRedeliverTypeConst {
public:
    // Standard (0) and Default (255) are different codes: a zeroed field asks for the standard
    // type and not for the default.
    static constexpr uint8_t Standard = 0;
    static constexpr uint8_t Will = 1;
    static constexpr uint8_t Realtime = 2;
    static constexpr uint8_t Default = 255;
    ZORRedeliverTypeConst() = delete;
};

// is_query_margin_qty of the margin underlying query.
class ZOR_API ZORIsQueryMarginQtyConst {
public:
    static constexpr uint8_t UnOutPut = 0;
    static constexpr uint8_t OutPut = 1;
    static constexpr uint8_t OutPutSpecial = 2;
    ZORIsQueryMarginQtyConst() = delete;
};

// first_use_private_amount: whether the private quota is drawn on first.
class ZOR_API ZORFirstUsePrivateAmountConst {
public:
    // Three states, with Null as 2 and not 0. A zeroed field therefore reads as No, and converting
    // the value to bool would turn Null into true, the same as Yes.
    static constexpr uint8_t No = 0;
    static constexpr uint8_t Yes = 1;
    static constexpr uint8_t Null = 2;
    ZORFirstUsePrivateAmountConst() = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
