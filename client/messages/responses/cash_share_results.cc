/*
 * Defines the destructors of the three cash result classes once, out of line, and the factory that
 * pairs the share result, the one declared with a byte form, with its converter.
 */
#include "client/messages/responses/cash_share_results.h"

namespace zor {
namespace zovuv_ori {

ZORRspCashShareQueryResultMsg::~ZORRspCashShareQueryResultMsg() = default;
ZORRspCashExtQueryResultSecurityInfoMsg::~ZORRspCashExtQueryResultSecurityInfoMsg() = default;
ZORRspCashCollectQueryResultMsg::~ZORRspCashCollectQueryResultMsg() = default;

ZOR_RSP_FACTORY(ZORRspCashShareQueryResultMsg,
                ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8)

}  // namespace zovuv_ori
}  // namespace zor
