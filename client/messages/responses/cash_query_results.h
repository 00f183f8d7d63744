/*
 * Describes three query results as row tables and expands each table twice: ZOR_RSP_IMPL_CLASS
 * uses it for the public side, ZOR_RSP_CONVERTER_CLASS for the converter over the wire message. A
 * row gives the value kind, accessor, print kind, print name and wire field, and its leading
 * letter picks where the value is read. Both expansions share one table, so an edited row changes
 * the two sides together. Rows stand in slot order, so moving one is more than a matter of layout.
 */
#pragma once

// Results of the cash fund, asset and maximum-order-quantity queries. The fund result walks its
// currency records; the other two are flat, one callback each.

#include "client/messages/framework/response.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "zor_zovuv_ori/zor_rsp_cash_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field of the result, in slot order. R: the currency record at the
// cursor; H: the message head.
#define ZOR_RSP_ROWS_ZORRspCashFundQueryResultMsg(H, R, N, X)                           \
    R(Fixed<4>,  LeavesValue,          Fixed4, leaves_value,          leaves_value)      \
    R(Fixed<4>,  InitLeavesValue,      Fixed4, init_leaves_value,     init_leaves_value) \
    R(Fixed<4>,  FrozenAll,            Fixed4, frozen_all,            frozen_all)        \
    R(Fixed<4>,  AvailableT0,          Fixed4, available_t0,          available_t0)      \
    R(Fixed<4>,  AvailableT1,          Fixed4, available_t1,          available_t1)      \
    R(Text<4>,   Currency,             Text,   currency,              currency)          \
    H(Text<16>,  FundAccountId,        Text,   fund_account_id,       fund_account_id)   \
    H(Text<16>,  CustId,               Text,   cust_id,               cust_id)           \
    H(Text<12>,  AccountId,            Text,   account_id,            account_id)

// Each row is H, so no value here depends on a record cursor. The first five amounts have the same
// names as in the fund table, where they are R rows; a row copied from there needs its letter
// changed as well. Keep // comments out of the table: the backslash joins the lines first, so such
// a comment would swallow the rows after it.
#define ZOR_RSP_ROWS_ZORRspCashAssetQueryResultMsg(H, R, N, X)                          \
    H(Fixed<4>,  LeavesValue,          Fixed4, leaves_value,          leaves_value)      \
    H(Fixed<4>,  InitLeavesValue,      Fixed4, init_leaves_value,     init_leaves_value) \
    H(Fixed<4>,  FrozenAll,            Fixed4, frozen_all,            frozen_all)        \
    H(Fixed<4>,  AvailableT0,          Fixed4, available_t0,          available_t0)      \
    H(Fixed<4>,  AvailableT1,          Fixed4, available_t1,          available_t1)      \
    H(Fixed<4>,  TotalAsset,           Fixed4, total_asset,           total_asset)       \
    H(Fixed<4>,  MarketValue,          Fixed4, market_value,          market_value)      \
    H(Fixed<4>,  FundBuy,              Fixed4, fund_buy,              fund_buy)          \
    H(Fixed<4>,  FundSale,             Fixed4, fund_sale,             fund_sale)         \
    H(Text<16>,  FundAccountId,        Text,   fund_account_id,       fund_account_id)   \
    H(Text<16>,  CustId,               Text,   cust_id,               cust_id)           \
    H(Text<12>,  AccountId,            Text,   account_id,            account_id)

// Again all H rows. The two quantities are Fixed<2> and print as Fixed2, while the amounts in the
// fund and asset tables are Fixed<4> and print as Fixed4; the value kind and print kind of a row
// change together. The last row has no backslash, so a row added after it needs one put on the
// present last line.
#define ZOR_RSP_ROWS_ZORRspCashMaxOrderQueryResultMsg(H, R, N, X)                       \
    H(Text<16>,  CustId,               Text,   cust_id,               cust_id)           \
    H(Text<16>,  FundAccountId,        Text,   fund_account_id,       fund_account_id)   \
    H(Text<10>,  BranchId,             Text,   branch_id,             branch_id)         \
    H(Text<12>,  AccountId,            Text,   account_id,            account_id)        \
    H(Fixed<2>,  MaxOrderQty,          Fixed2, max_order_qty,         max_order_qty)     \
    H(Fixed<2>,  TheoreticalOrderQty,  Fixed2, theoretical_order_qty, theoretical_order_qty)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspCashFundQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashFundQueryResultMsg,
                   kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashAssetQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashAssetQueryResultMsg,
                   kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashMaxOrderQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashMaxOrderQueryResultMsg,
                   kNoByteForm)

ZOR_RSP_CONVERTER_CLASS(ZORRspCashFundQueryResultMsg, VobMsgExtQueryResultFundEx_v8,
                        ZOR_RSP_ROWS_ZORRspCashFundQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspCashAssetQueryResultMsg, VobMsgExtQueryResultAssetEx_v8,
                        ZOR_RSP_ROWS_ZORRspCashAssetQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspCashMaxOrderQueryResultMsg, VobMsgExtQueryMaxOrderQtyResult_v8,
                        ZOR_RSP_ROWS_ZORRspCashMaxOrderQueryResultMsg)

}  // namespace zovuv_ori
}  // namespace zor
