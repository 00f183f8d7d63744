#pragma once

// Margin-trading private amount query: one request, one flat answer with the customer's
// financing quotas, private and public. Amounts are integers scaled by 10000 (the last six
// are printed only); first_use_private_amount is a number (0 no, 1 yes, 2 not given) whose
// single byte leaves the fields after it at odd offsets. The misspelt names are the
// gateway's.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. The public builder writes "CNY" into currency; market_id travels as 0.
#define ZOR_ROWS_VobMsgExtQueryMarginTradingPrivateAmountInfo_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                                    \
    F(CharN<10>, branch_id, BranchId, 96)                              \
    F(CharN<4>, currency, Currency, 106)                               \
    F(U16, market_id, MarketId, 110)
ZOR_QUERY_MESSAGE(VobMsgExtQueryMarginTradingPrivateAmountInfo_v8, 3000128, 8, 96,
                  ZOR_ROWS_VobMsgExtQueryMarginTradingPrivateAmountInfo_v8)

// Gateway to client.
#define ZOR_ROWS_VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8(F, G) \
    ZOR_ROWS_QueryResultHead(F, G)                                           \
    F(CharN<10>, branch_id, BranchId, 90)                                    \
    F(I64, private_amount, PrivateAmount, 100)                               \
    F(I64, private_amount_occupied, PrivateAmountOccupied, 108)              \
    F(I64, public_amount_occupied, PublicAmountOccupied, 116)                \
    F(U8, first_use_private_amount, FirstUsePrivateAmount, 124)              \
    F(I64, private_available, PrivateAvailable, 125)                         \
    F(I64, public_available, PublicAvailable, 133)                           \
    F(I64, public_amount, PublicAmount, 141)                                 \
    F(I64, credit_buy_avaiable, CreditBuyAvaiable, 149)                      \
    F(I64, private_repay_controled_amt, PrivateRepayControledAmt, 157)       \
    F(I64, public_repay_controled_amt, PublicRepayControledAmt, 165)         \
    F(I64, private_repay_interest_amt, PrivateRepayInterestAmt, 173)         \
    F(I64, public_repay_interest_amt, PublicRepayInterestAmt, 181)
ZOR_QUERY_MESSAGE(VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8, 3100128, 8, 173,
                  ZOR_ROWS_VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8)

}  // namespace zor::vob
