#pragma once

// The wire message classes of client/wire/queries_cash/ (cash, order and trade queries), for the list-wide sweeps and
// the fuzz target. Add one line per new class.

#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/wire/message_list.h"

namespace zor_test {

using QueryCashWireMessages = MessageList<
    zor::vob::VobMsgExtQueryFund_v8,
    zor::vob::VobMsgExtQueryResultFund_v8,
    zor::vob::VobMsgExtQueryTradeOrderEx_v8,
    zor::vob::VobMsgExtQueryTradeOrderEnhanceEx_v8,
    zor::vob::VobMsgExtQueryResultTradeOrder_v8,
    zor::vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
    zor::vob::VobMsgExtQueryShareEx_v8,
    zor::vob::VobMsgExtQueryResultShareEx_v8,
    // Single-answer cash queries.
    zor::vob::VobMsgExtQueryFundEx_v8,
    zor::vob::VobMsgExtQueryResultFundEx_v8,
    zor::vob::VobMsgExtQueryAssetEx_v8,
    zor::vob::VobMsgExtQueryResultAssetEx_v8,
    zor::vob::VobMsgExtQueryMaxOrderQty_v8,
    zor::vob::VobMsgNewExtQueryMaxOrderQty_v8,
    zor::vob::VobMsgExtQueryMaxOrderQtyResult_v8,
    zor::vob::VobMsgExtRealtimeQueryFund_v8,
    zor::vob::VobMsgExtRealtimeQueryResultFund_v8,
    zor::vob::VobMsgExtQueryTradeCollect_v8,
    zor::vob::VobExtQueryResultTradeCollect_v8,
    // Order and order-flow queries.
    zor::vob::VobMsgExtQueryOrder_v8,
    zor::vob::VobMsgExtQueryResultOrder_v8,
    zor::vob::VobMsgExtQueryOrderFlow_v8,
    zor::vob::VobMsgExtQueryResultOrderFlow_v8>;

}  // namespace zor_test
