#pragma once

// The session and push message classes, for the tests that run over whole lists (truncation
// sweep, framing, fuzzing). The business messages keep their own lists beside their tests
// (tests/client/wire/<folder>/*_messages.h): one short list per folder keeps each sweep and
// each fuzz source quick to compile. Add one line per new class.

#include "tests/client/wire/message_list.h"

#include "client/wire/anony_sync_messages.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/func_code_messages.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/risk_control_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"
#include "tests/client/wire/fixture_messages.h"

namespace zor_test {

using SessionWireMessages =
    MessageList<zor::vob::VobMsgReqVobConfigInfo_v8, zor::vob::VobMsgVOBVersionQuery_v8,
                zor::vob::VobMsgVOBVersionQueryResult_v8, zor::vob::VobMsgVobConfigInfoResult_v8,
                zor::vob::VobMsgFunctionFlagRegister, zor::vob::VobMsgHardwareConnectionRegister,
                zor::vob::VobMsgHardwareConnectionRegisterResult,
                zor::vob::VobMsgLogin, zor::vob::VobMsgLogout, zor::vob::VobMsgSessionLogin,
                zor::vob::VobMsgTokenMsg, zor::vob::VobMsgReqSubscTokenMsg,
                zor::vob::VobMsgReqSubscTokenResultMsg, zor::vob::VobMsgTokenRecoveryMsg,
                zor::vob::VobMsgSubscriptMsg_v8, zor::vob::VobMsgSubscriptMsgResult_v8,
                zor::vob::VobMsgSync, zor::vob::VobMsgSyncBiz_v8, zor::vob::VobMsgSyncBizFinish_v8,
                zor::vob::VobMsgPushFuncCodeList, zor::vob::VobMsgPlatformStatusSubscribe_v8,
                zor::vob::VobMsgPlatformStateSubscribeResult_v8,
                zor::vob::VobMsgPlatformStatePush_v8, zor::vob::VobMsgRiskControlWarning_v8,
                zor::vob::VobMsgAnonySync, zor::vob::VobMsgAnonySyncFinish,
                zor::vob::VobMsgBizRejection_v8,
                zor::vob::VobMsgCustLoginReq_v8, zor::vob::VobMsgCustLoginResp_v8,
                zor::vob::VobMsgFPGAAccountInfoQuery_v8,
                zor::vob::VobMsgFPGAAccountInfoQueryResult_v8,
                zor::vob::VobMsgFPGASecurityInfoQuery_v8,
                zor::vob::VobMsgFPGASecurityInfoQueryResult_v8,
                // Test-only shapes; keep them last.
                zor::vob::wire_test::VobTestFixture, zor::vob::wire_test::VobTestFixtureTwin,
                zor::vob::wire_test::VobTestFlat, zor::vob::wire_test::VobTestArrayFixture,
                zor::vob::wire_test::VobTestTwoGroups>;

}  // namespace zor_test
