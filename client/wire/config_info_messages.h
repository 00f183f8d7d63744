#pragma once

// Gateway version query and configuration-info messages of the login sequence.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway: asks for the gateway's configuration; answered by
// VobMsgVobConfigInfoResult_v8. Always sent with the default body.
#define ZOR_ROWS_VobMsgReqVobConfigInfo_v8(F, G) F(String, yeb_info, YebInfo, 16)
ZOR_WIRE_MESSAGE(VobMsgReqVobConfigInfo_v8, 8000025, 8, 4, ZOR_ROWS_VobMsgReqVobConfigInfo_v8)

// Client to gateway: asks for the gateway's software version.
#define ZOR_ROWS_VobMsgVOBVersionQuery_v8(F, G) F(String, yeb_info, YebInfo, 16)
ZOR_WIRE_MESSAGE(VobMsgVOBVersionQuery_v8, 8000024, 8, 4, ZOR_ROWS_VobMsgVOBVersionQuery_v8)

// Gateway to client: the version text; the session layer also builds a default one itself
// when it does not ask or gets no answer.
#define ZOR_ROWS_VobMsgVOBVersionQueryResult_v8(F, G) \
    F(CharN<32>, vob_version, VobVersion, 16)         \
    F(String, yeb_info, YebInfo, 48)
ZOR_WIRE_MESSAGE(VobMsgVOBVersionQueryResult_v8, 8100024, 8, 36,
                 ZOR_ROWS_VobMsgVOBVersionQueryResult_v8)

// Gateway to client: eight feature switches (0 off, any other value on). They follow
// yeb_info, so their offsets move with its length; an older gateway may send fewer.
#define ZOR_ROWS_VobMsgVobConfigInfoResult_v8(F, G)                                                \
    F(String, yeb_info, YebInfo, 16)                                                               \
    F(U8, client_feature_code_auto_acquisition_switch, ClientFeatureCodeAutoAcquisitionSwitch, 20) \
    F(U8, is_supported_subscribe_customized_users, IsSupportedSubscribeCustomizedUsers, 21)        \
    F(U8, is_supported_deliver_error_message, IsSupportedDeliverErrorMessage, 22)                  \
    F(U8, business_abstract_type, BusinessAbstractType, 23)                                        \
    F(U8, is_fpga_mode, IsFpgaMode, 24)                                                            \
    F(U8, is_supported_fpga_upper_limit, IsSupportedFpgaUpperLimit, 25)                            \
    F(U8, is_supported_function_flag, IsSupportedFunctionFlag, 26)                                 \
    F(U8, is_supported_unify_login, IsSupportedUnifyLogin, 27)
ZOR_WIRE_MESSAGE(VobMsgVobConfigInfoResult_v8, 8100025, 8, 12,
                 ZOR_ROWS_VobMsgVobConfigInfoResult_v8)

}  // namespace zor::vob
