/*
 * Defines three query results' destructors out of line and gives the fund result, the one declared
 * with kByteForm, its factory over its converter.
 */
#include "client/messages/responses/cash_query_results.h"

namespace zor {
namespace zovuv_ori {

ZORRspCashFundQueryResultMsg::~ZORRspCashFundQueryResultMsg() = default;
ZORRspCashAssetQueryResultMsg::~ZORRspCashAssetQueryResultMsg() = default;
ZORRspCashMaxOrderQueryResultMsg::~ZORRspCashMaxOrderQueryResultMsg() = default;

ZOR_RSP_FACTORY(ZORRspCashFundQueryResultMsg,
                ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8)

}  // namespace zovuv_ori
}  // namespace zor
