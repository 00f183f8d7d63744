#pragma once

// The wire message classes of client/wire/queries_margin/ (margin queries), for the list-wide sweeps and
// the fuzz target. Add one line per new class.

#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "tests/client/wire/message_list.h"

namespace zor_test {

using QueryMarginWireMessages = MessageList<
    zor::vob::VobMsgExtQueryMarginUnderlying_v8,
    zor::vob::VobMsgExtQueryResultMarginUnderlying_v8,
    zor::vob::VobMsgExtQueryContractSpecifications_v8,
    zor::vob::VobMsgExtQueryResultContractSpecifications_v8,
    zor::vob::VobMsgExtQueryCreditAmount_v8,
    zor::vob::VobMsgExtQueryResultCreditAmount_v8,
    zor::vob::VobMsgExtQueryMarginUseable_v8,
    zor::vob::VobMsgExtQueryResultMarginUseable_v8,
    zor::vob::VobMsgExtQueryFundLiability_v8,
    zor::vob::VobMsgExtQueryResultFundLiability_v8,
    zor::vob::VobMsgExtQueryShareLiability_v8,
    zor::vob::VobMsgExtQueryResultShareLiability_v8,
    zor::vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8,
    zor::vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8,
    zor::vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8,
    zor::vob::VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>;

}  // namespace zor_test
