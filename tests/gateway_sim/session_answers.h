#pragma once

// The gateway's answers to the client's login, token and subscription steps, as whole frames
// ready to write to the client. Built from the library's own message classes, so a fake
// gateway speaks exactly the layout the client reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/anony_sync_messages.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/codec.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor_test::gateway_sim {

// The bytes a built message sends.
inline std::string FrameOf(const zor::vob::ExternalMessageBase& m) {
    return std::string(m.Data(), m.Size());
}

// Type 3: accepts a login. To a negotiation, `session_version` is the version the gateway
// accepts; to a gateway or session login the client reads no field.
inline std::string LoginAnswer(std::string_view session_version = "1.5.0",
                               int32_t heart_bt_int = 5) {
    zor::vob::VobMsgLogin m;
    m.SetHeartBtInt(heart_bt_int);
    m.SetDefaultAppVerId(session_version.data(), static_cast<uint32_t>(session_version.size()));
    return FrameOf(m);
}

// Type 4: refuses a login or ends the session. session_status 1 makes the client close the
// connection while negotiating or recovering.
inline std::string LogoutAnswer(int32_t session_status, std::string_view text = {}) {
    zor::vob::VobMsgLogout m;
    m.SetSessionStatus(session_status);
    m.SetText(text.data(), static_cast<uint32_t>(text.size()));
    return FrameOf(m);
}

// Type 32: a session token and its signature, during login or pushed later.
inline std::string TokenPush(std::string_view token_msg, std::string_view signature,
                             std::string_view yeb_info = {}) {
    zor::vob::VobMsgTokenMsg m;
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    m.SetTokenMsg(token_msg.data(), static_cast<uint32_t>(token_msg.size()));
    m.SetSignature(signature.data(), static_cast<uint32_t>(signature.size()));
    return FrameOf(m);
}

// Type 34: grants (non-zero) or refuses (0) the token request.
inline std::string SubscTokenAnswer(uint8_t subsc_ret, std::string_view yeb_info = {}) {
    zor::vob::VobMsgReqSubscTokenResultMsg m;
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    m.SetSubscRet(subsc_ret);
    return FrameOf(m);
}

// Type 8000023: the subscription result, passed on to the application unchanged.
inline std::string SubscriptionAnswer(uint8_t sub_ret, std::string_view yeb_info = {}) {
    zor::vob::VobMsgSubscriptMsgResult_v8 m;
    m.SetSubRet(sub_ret);
    m.SetYebInfo(yeb_info.data(), static_cast<uint32_t>(yeb_info.size()));
    return FrameOf(m);
}

inline uint32_t Length(std::string_view text) { return static_cast<uint32_t>(text.size()); }

// Type 6: the sync answer. The client reads nothing of it; it is sent with an empty body.
inline std::string SyncAnswer() {
    std::string frame(20, '\0');
    zor::vob::StoreBE<uint32_t>(frame.data(), 6);
    return frame;
}

// Type 8100024: the gateway's software version.
inline std::string VersionQueryAnswer(std::string_view vob_version) {
    zor::vob::VobMsgVOBVersionQueryResult_v8 m;
    m.SetVobVersion(vob_version.data(), Length(vob_version));
    return FrameOf(m);
}

// Type 8100025: the switches the client acts on; the others stay 0.
struct ConfigSwitches {
    uint8_t business_abstract_type = 0;
    uint8_t is_fpga_mode = 0;
    uint8_t is_supported_fpga_upper_limit = 0;
    uint8_t is_supported_function_flag = 0;
};
inline std::string ConfigInfoAnswer(const ConfigSwitches& s) {
    zor::vob::VobMsgVobConfigInfoResult_v8 m;
    m.SetBusinessAbstractType(s.business_abstract_type);
    m.SetIsFpgaMode(s.is_fpga_mode);
    m.SetIsSupportedFpgaUpperLimit(s.is_supported_fpga_upper_limit);
    m.SetIsSupportedFunctionFlag(s.is_supported_function_flag);
    return FrameOf(m);
}

// One securities account of a fund account in the customer-login answer.
struct AccountUnit {
    std::string account_id;
    uint16_t market_id = 101;
    uint8_t account_role = 1;
    uint8_t partition_no = 1;
};
struct FundAccount {
    std::string fund_account_id;
    std::string branch_id;
    std::vector<AccountUnit> accounts;
};
// Type 8000014: the customer-login answer; permisson_error_code 0 accepts the customer.
struct CustomerAnswer {
    int64_t client_seq_id = 0;
    int64_t transact_time = 0;
    std::string cust_id;
    int8_t permisson_error_code = 0;
    std::vector<FundAccount> fund_accounts;
    uint8_t is_multi_partitions = 0;
    std::string fund_account_id;
    std::string cust_name;
};
inline std::string CustLoginAnswer(const CustomerAnswer& a) {
    zor::vob::VobMsgCustLoginResp_v8 m;
    m.SetClientSeqId(a.client_seq_id);
    m.SetTransactTime(a.transact_time);
    m.SetCustId(a.cust_id.data(), Length(a.cust_id));
    m.SetPermissonErrorCode(a.permisson_error_code);
    for (uint32_t i = 0; i < a.fund_accounts.size(); ++i) {
        const FundAccount& f = a.fund_accounts[i];
        m.AddFundAccountUnit();
        m.SetFundAccountId(i, f.fund_account_id.data(), Length(f.fund_account_id));
        m.SetBranchId(i, f.branch_id.data(), Length(f.branch_id));
        for (uint32_t j = 0; j < f.accounts.size(); ++j) {
            const AccountUnit& u = f.accounts[j];
            m.AddAccountUnit(i);
            m.SetAccountId(i, j, u.account_id.data(), Length(u.account_id));
            m.SetMarketId(i, j, u.market_id);
            m.SetAccountRole(i, j, u.account_role);
            m.SetPartitionNo(i, j, u.partition_no);
        }
    }
    m.SetIsMultiPartitions(a.is_multi_partitions);
    m.SetFundAccountId(a.fund_account_id.data(), Length(a.fund_account_id));
    m.SetCustName(a.cust_name.data(), Length(a.cust_name));
    return FrameOf(m);
}

// Type 8000006: the refusal of a request of type `rejected_type`.
struct Rejection {
    uint32_t rejected_type = 8000013;
    uint16_t reject_reason_code = 0;
    int64_t client_seq_id = 0;
    int64_t transact_time = 0;
    std::string text;
};
inline std::string BizRejection(const Rejection& r) {
    zor::vob::VobMsgBizRejection_v8 m;
    m.SetTransactTime(r.transact_time);
    m.SetClientSeqId(r.client_seq_id);
    m.SetMsgType(r.rejected_type);
    m.SetRejectReasonCode(r.reject_reason_code);
    m.SetBusinessRejectText(r.text.data(), Length(r.text));
    return FrameOf(m);
}

// Type 8100037: the answer to a platform-state subscription; unify_error_code 0 grants it.
inline std::string PlatformStateAnswer(int64_t client_seq_id, int32_t unify_error_code = 0) {
    zor::vob::VobMsgPlatformStateSubscribeResult_v8 m;
    m.SetClientSeqId(client_seq_id);
    m.SetUnifyErrorCode(unify_error_code);
    return FrameOf(m);
}

// The state of one trading platform of a market.
struct PlatformState {
    uint16_t market_id = 101;
    uint16_t platform = 1;         // 1 auction matching
    uint16_t platform_status = 2;  // 2 open
};
// Type 8100038: a platform-state push, one record per state.
inline std::string PlatformStatePush(int64_t client_seq_id,
                                     const std::vector<PlatformState>& states) {
    zor::vob::VobMsgPlatformStatePush_v8 m;
    m.SetClientSeqId(client_seq_id);
    for (uint32_t i = 0; i < states.size(); ++i) {
        m.AddPlatformStatusArray();
        m.SetMarketId(i, states[i].market_id);
        m.SetPlatform(i, states[i].platform);
        m.SetPlatformStatus(i, states[i].platform_status);
    }
    return FrameOf(m);
}

// Type 31: the end of an anonymous sync.
inline std::string AnonySyncFinish(uint16_t reason_code, std::string_view reason_message = {}) {
    zor::vob::VobMsgAnonySyncFinish m;
    m.SetReasonCode(reason_code);
    m.SetReasonMessage(reason_message.data(), Length(reason_message));
    return FrameOf(m);
}

// Type 39: 0 admits the FPGA connection, any other code refuses it.
inline std::string HardwareRegisterAnswer(uint16_t reason_code,
                                          std::string_view reason_message = {}) {
    zor::vob::VobMsgHardwareConnectionRegisterResult m;
    m.SetReasonCode(reason_code);
    m.SetReasonMessage(reason_message.data(), Length(reason_message));
    return FrameOf(m);
}

// One account of the FPGA account answer, with the endpoint it names when fpga_tag is set.
struct FpgaAccount {
    std::string sec_account_id;
    uint16_t market_id = 101;
    uint16_t sec_account_idx = 0;
    uint16_t fund_account_idx = 0;
    uint16_t cust_idx = 0;
    std::string fpga_ip;
    uint16_t fpga_port = 0;
    uint8_t fpga_tag = 0;
    uint64_t token = 0;
};
// Type 3100061: the FPGA account table; the message-level endpoint serves accounts without
// fpga_tag.
struct FpgaAccountTable {
    std::string cust_id;
    std::string fund_account_id;
    int64_t client_seq_id = 0;
    uint8_t is_fpga_mode = 1;
    uint16_t login_index = 0;
    std::vector<FpgaAccount> accounts;
    std::string fpga_ip;
    uint16_t fpga_port = 0;
};
inline std::string FpgaAccountAnswer(const FpgaAccountTable& t) {
    zor::vob::VobMsgFPGAAccountInfoQueryResult_v8 m;
    m.SetCustId(t.cust_id.data(), Length(t.cust_id));
    m.SetFundAccountId(t.fund_account_id.data(), Length(t.fund_account_id));
    m.SetClientSeqId(t.client_seq_id);
    m.SetIsFpgaMode(t.is_fpga_mode);
    m.SetLoginIndex(t.login_index);
    for (uint32_t i = 0; i < t.accounts.size(); ++i) {
        const FpgaAccount& a = t.accounts[i];
        m.AddFPGAAccountInfoArray();
        m.SetSecAccountId(i, a.sec_account_id.data(), Length(a.sec_account_id));
        m.SetMarketId(i, a.market_id);
        m.SetSecAccountIdx(i, a.sec_account_idx);
        m.SetFundAccountIdx(i, a.fund_account_idx);
        m.SetCustIdx(i, a.cust_idx);
        m.SetFpgaIp(i, a.fpga_ip.data(), Length(a.fpga_ip));
        m.SetFpgaPort(i, a.fpga_port);
        m.SetFpgaTag(i, a.fpga_tag);
        m.SetToken(i, a.token);
    }
    m.SetFpgaIp(t.fpga_ip.data(), Length(t.fpga_ip));
    m.SetFpgaPort(t.fpga_port);
    return FrameOf(m);
}

// Type 3100060: the FPGA security table.
struct FpgaSecurity {
    std::string security_id;
    uint16_t idx = 0;
};
inline std::string FpgaSecurityAnswer(std::string_view cust_id, int64_t client_seq_id,
                                      const std::vector<FpgaSecurity>& securities) {
    zor::vob::VobMsgFPGASecurityInfoQueryResult_v8 m;
    m.SetCustId(cust_id.data(), Length(cust_id));
    m.SetClientSeqId(client_seq_id);
    for (uint32_t i = 0; i < securities.size(); ++i) {
        m.AddFPGASecurityInfoArray();
        m.SetSecuritId(i, securities[i].security_id.data(), Length(securities[i].security_id));
        m.SetSecuritIdx(i, securities[i].idx);
    }
    return FrameOf(m);
}

}  // namespace zor_test::gateway_sim
