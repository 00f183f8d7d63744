// Answers to the information queries: security information, ETF information, ETF components and
// new-share hits come page by page under a kept query (rows of the paged delivery: one family
// each, paged on whatever the code; total_num is 32 bits wide in three of them and widens
// without sign); the OPU list is one answer whose client_seq_id is the application's request
// id, delivered even when no query waits for it.

#include <cstdint>
#include <string_view>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/paged_delivery.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/info_results.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

// clang-format off
ZOR_PAGED_ROW(SecurityInfoRow, VobMsgExtQueryResultSecurityInfo_v8, VobMsgExtQuerySecurityInfo_v8,
              ZORRspCashExtQueryResultSecurityInfoMsg, kCashSecurityInfoQuery,
              "Cannot Find CashSecurityInfoQueryMessageCache, ClientSeqId: ",
              OnRspCashExtQueryResultSecurityInfo, kPagedOnError)
ZOR_PAGED_ROW(EtfInfoRow, VobMsgExtQueryResultETFInfo_v8, VobMsgExtQueryETFInfo_v8,
              ZORRspExtQueryResultETFInfoMsg, kExtQueryETFInfo,
              "Cannot Find ExtQueryETFInfoMessageCache, ClientSeqId: ",
              OnRspExtQueryResultETFInfo, kPagedOnError)
ZOR_PAGED_ROW(EtfComponentRow, VobMsgExtQueryResultETFComponentInfo_v8,
              VobMsgExtQueryETFComponentInfo_v8, ZORRspExtQueryResultETFComponentInfoMsg,
              kExtQueryETFComponentInfo,
              "Cannot Find ExtQueryETFComponentInfoMessageCache, ClientSeqId: ",
              OnRspExtQueryResultETFComponentInfo, kPagedOnError)
ZOR_PAGED_ROW(NewShareHitRow, VobMsgNewShareHitQueryResult_v8, VobMsgNewShareHitQuery_v8,
              ZORRspNewShareHitQueryResultMsg, kNewShareHitQuery,
              "Cannot Find NewShareHitQueryMessageCache, ClientSeqId: ",
              OnRspNewShareHitQueryResult, kPagedOnError)
// clang-format on

}  // namespace

void DealVobMsgExtQueryResultSecurityInfo_v8(MessageHandlerExt& h, const char* data,
                                             uint32_t len) {
    dispatch::DeliverPagedResult<SecurityInfoRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100045, DealVobMsgExtQueryResultSecurityInfo_v8)

// The ETF and component results keep their byte form on the record being delivered.
void DealVobMsgExtQueryResultETFInfo_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    dispatch::DeliverPagedResult<EtfInfoRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100053, DealVobMsgExtQueryResultETFInfo_v8)

void DealVobMsgExtQueryResultETFComponentInfo_v8(MessageHandlerExt& h, const char* data,
                                                 uint32_t len) {
    dispatch::DeliverPagedResult<EtfComponentRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100054, DealVobMsgExtQueryResultETFComponentInfo_v8)

void DealVobMsgNewShareHitQueryResult_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    dispatch::DeliverPagedResult<NewShareHitRow>(h, data, len);
}
ZOR_DISPATCH_ROW(3100055, DealVobMsgNewShareHitQueryResult_v8)

// One callback per record present (one with empty record fields when there is none), the last
// flagged; no cache, no follow-up, no journal record. A record the bytes cut short ends the list
// with the closing callback (-1016) after the whole records before it, none flagged.
void DealVobMsgOpuQueryResult_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    using View = ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8;
    vob::VobMsgOpuQueryResult_v8 wire(data, len);
    h.LogReceive(wire.GetCustId(), wire);
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    const int64_t request_id = wire.GetClientSeqId();
    const ZORRspErrorInfoImpl error(QueryResultCodeToErrorId(wire.GetQueryResultCode()));
    View view(&wire);
    ZORRspOpuQueryResultMsgImpl message(&view);
    const std::string_view cust_id = wire.GetCustId();
    dispatch::WalkRecords<ZORRspOpuQueryResultMsgImpl, View>(
        h, cust_id, view, 0,
        [&](bool is_last) {
            h.Deliver(MessageHandlerExt::Family::kQuery,
                      [&] { app->OnRspOpuQueryResult(&message, request_id, &error, is_last); });
            h.LogAnswer(cust_id, error, [&] { return view.ToString(); });
        },
        [&](const ZORRspOpuQueryResultMsgImpl& m, const ZORRspErrorInfo& e) {
            app->OnRspOpuQueryResult(&m, request_id, &e, true);
        });
}
ZOR_DISPATCH_ROW(3100058, DealVobMsgOpuQueryResult_v8)

}  // namespace zovuv_ori
}  // namespace zor
