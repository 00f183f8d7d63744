/*
 * Defines the destructors of the four information result classes once, out of line, and the
 * factories that pair three of them with their converters. The new-share hit result gets no
 * factory here; it is the one declared kNoByteForm in the header.
 */
#include "client/messages/responses/info_results.h"

namespace zor {
namespace zovuv_ori {

ZORRspExtQueryResultETFInfoMsg::~ZORRspExtQueryResultETFInfoMsg() = default;
ZORRspExtQueryResultETFComponentInfoMsg::~ZORRspExtQueryResultETFComponentInfoMsg() = default;
ZORRspNewShareHitQueryResultMsg::~ZORRspNewShareHitQueryResultMsg() = default;
ZORRspOpuQueryResultMsg::~ZORRspOpuQueryResultMsg() = default;

ZOR_RSP_FACTORY(ZORRspExtQueryResultETFInfoMsg,
                ZORRspExtQueryResultETFInfoMsg_VobMsgExtQueryResultETFInfo_v8)
ZOR_RSP_FACTORY(ZORRspExtQueryResultETFComponentInfoMsg,
                ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8)
ZOR_RSP_FACTORY(ZORRspOpuQueryResultMsg, ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8)

}  // namespace zovuv_ori
}  // namespace zor
