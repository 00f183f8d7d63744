#pragma once

// Field rows every order-entry message starts with. An order's own table begins with one of
// these and goes on with its own rows; the offsets are those of a body that starts with the
// head (message offset = 16 + body offset, every string empty).

#include "client/wire/wire_message.h"

// Who orders what, and the request path's stamps. The cancel carries exactly these and then
// names the order it cancels; every new order goes on with ZOR_ROWS_OrderHeadTail.
#define ZOR_ROWS_OrderIdentity(F, G)                       \
    F(U8, business_type, BusinessType, 16)                 \
    F(CharN<8>, security_id, SecurityId, 17)               \
    F(U16, market_id, MarketId, 25)                        \
    F(I64, client_order_time, ClientOrderTime, 27)         \
    F(CharN<16>, cust_id, CustId, 35)                      \
    F(CharN<16>, fund_account_id, FundAccountId, 51)       \
    F(CharN<12>, account_id, AccountId, 67)                \
    F(Char, side, Side, 79)                                \
    F(Char, order_type, OrderType, 80)                     \
    F(I64, price, Price, 81)                               \
    F(I64, order_qty, OrderQty, 89)                        \
    F(I64, client_seq_id, ClientSeqId, 97)                 \
    F(String, client_feature_code, ClientFeatureCode, 105) \
    F(Char, order_way, OrderWay, 109)                      \
    F(CharN<16>, user_info, UserInfo, 110)                 \
    F(String::SecretIfSet, password, Password, 126)        \
    F(String, yeb_info, YebInfo, 130)

// The two head fields a new order has behind yeb_info.
#define ZOR_ROWS_OrderHeadTail(F, G)        \
    F(Char, enforce_flag, EnforceFlag, 134) \
    F(CharN<10>, branch_id, BranchId, 135)

// clang-format off

// The nineteen-field head of every new order; its own fields start at body offset 129.
#define ZOR_ROWS_OrderHead(F, G) \
    ZOR_ROWS_OrderIdentity(F, G) \
    ZOR_ROWS_OrderHeadTail(F, G)

// Price and duration terms that follow the head of the auction-like orders.
#define ZOR_ROWS_OrderLimitTerms(F, G)            \
    F(I64, stop_px, StopPx, 145)                  \
    F(I64, min_qty, MinQty, 153)                  \
    F(U16, max_price_levels, MaxPriceLevels, 161) \
    F(Char, time_in_force, TimeInForce, 163)

// What the auction, after-hours, credit and repayment orders share: the head, the limit terms
// and cash_margin (body offset 148).
#define ZOR_ROWS_AuctionOrderHead(F, G) \
    ZOR_ROWS_OrderHead(F, G)            \
    ZOR_ROWS_OrderLimitTerms(F, G)      \
    F(Char, cash_margin, CashMargin, 164)

// clang-format on
