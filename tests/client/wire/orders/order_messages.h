#pragma once

// The wire message classes of client/wire/orders/ (orders), for the list-wide sweeps and
// the fuzz target. Add one line per new class.

#include "tests/client/wire/message_list.h"

// Order entry and cancel.
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
// Margin-only orders.
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/swap_putback_order.h"
// Acknowledgement and execution reports.
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"

namespace zor_test {

// clang-format off
using OrderWireMessages = MessageList<
    // Order entry and cancel.
    zor::vob::VobMsgCashAuctionOrder_v8,
    zor::vob::VobMsgRepoAuctionOrder_v8,
    zor::vob::VobMsgTibAfterHourAuctionOrder_v8,
    zor::vob::VobMsgETFRedemptionOrder_v8,
    zor::vob::VobMsgIssueOrder_v8,
    zor::vob::VobMsgRightsIssueOrder_v8,
    zor::vob::VobMsgCancelOrder_v8,
    // Margin-only orders.
    zor::vob::VobMsgBondDistributionOrder_v8,
    zor::vob::VobMsgCreditOrder_v8,
    zor::vob::VobMsgMarginRepayOrder_v8,
    zor::vob::VobMsgMarginNoTrade_v8,
    zor::vob::VobMsgSwapPutbackOrder_v8,
    // Acknowledgement and execution reports.
    zor::vob::VobMsgOrderStatusAck_v8, zor::vob::VobMsgCashAuctionTradeER_v8,
    zor::vob::VobMsgBondDistributionTradeER_v8, zor::vob::VobMsgRepoAuctionTradeER_v8,
    zor::vob::VobMsgTibAfterHourAuctionTradeER_v8, zor::vob::VobMsgETFRedemptionTradeER_v8,
    zor::vob::VobMsgCreditTradeER_v8, zor::vob::VobMsgMarginRepayTradeER_v8>;
// clang-format on

}  // namespace zor_test
