#pragma once

// The wire message classes of client/wire/queries_info/ (ETF and information queries), for the
// list-wide sweeps and the fuzz target. Add one line per new class.

#include "tests/client/wire/message_list.h"

// Security information, ETF information, ETF components, new-share hits.
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
// ETF trade orders and the OPU list.
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"

namespace zor_test {

using QueryInfoWireMessages = MessageList<
    // Security information, ETF information, ETF components, new-share hits.
    zor::vob::VobMsgExtQuerySecurityInfo_v8, zor::vob::VobMsgExtQueryResultSecurityInfo_v8,
    zor::vob::VobMsgExtQueryETFInfo_v8, zor::vob::VobMsgExtQueryResultETFInfo_v8,
    zor::vob::VobMsgExtQueryETFComponentInfo_v8, zor::vob::VobMsgExtQueryResultETFComponentInfo_v8,
    zor::vob::VobMsgNewShareHitQuery_v8, zor::vob::VobMsgNewShareHitQueryResult_v8,
    // ETF trade orders and the OPU list.
    zor::vob::VobMsgETFQueryOrderEx_v8, zor::vob::VobMsgETFQueryResultTradeOrder_v8,
    zor::vob::VobMsgOpuQuery_v8, zor::vob::VobMsgOpuQueryResult_v8>;

}  // namespace zor_test
