#pragma once

// Customer login: the request naming one customer, and the gateway's answer listing the
// customer's fund accounts, each with its securities accounts (a group nested in a group).

#include <cstdint>

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. The password is a credential and never printed.
#define ZOR_ROWS_VobMsgCustLoginReq_v8(F, G)              \
    F(I64, time, Time, 16)                                \
    F(I64, client_seq_id, ClientSeqId, 24)                \
    F(String, client_feature_code, ClientFeatureCode, 32) \
    F(CharN<16>, cust_id, CustId, 36)                     \
    F(CharN<16>, fund_account_id, FundAccountId, 52)      \
    F(CharN<10>, branch_id, BranchId, 68)                 \
    F(CharN<12>, account_id, AccountId, 78)               \
    F(CharN<16>, user_info, UserInfo, 90)                 \
    F(String, extra_data, ExtraData, 106)                 \
    F(String, yeb_info, YebInfo, 110)                     \
    F(String::SecretIfSet, password, Password, 114)       \
    F(U8, login_mode, LoginMode, 118)                     \
    F(Char, order_way, OrderWay, 119)                     \
    F(CharN<32>, order_way_ext, OrderWayExt, 120)         \
    F(U8, is_unify_login, IsUnifyLogin, 152)              \
    F(U8, order_partition, OrderPartition, 153)
ZOR_WIRE_MESSAGE(VobMsgCustLoginReq_v8, 8000013, 8, 138, ZOR_ROWS_VobMsgCustLoginReq_v8)

// One securities account of a fund account: always 20 bytes.
#define ZOR_ROWS_VobMsgCustLoginRespAccountUnit_v8(F, G) \
    F(CharN<12>, account_id, AccountId, 4)               \
    F(U16, market_id, MarketId, 16)                      \
    F(U8, account_role, AccountRole, 18)                 \
    F(U8, partition_no, PartitionNo, 19)
ZOR_WIRE_GROUP_RECORD(VobMsgCustLoginRespAccountUnit_v8)

// One fund account: 34 bytes plus 20 per securities account.
#define ZOR_ROWS_VobMsgCustLoginRespFundAccountUnit_v8(F, G) \
    F(CharN<16>, fund_account_id, FundAccountId, 4)          \
    F(CharN<10>, branch_id, BranchId, 20)                    \
    G(Group, VobMsgCustLoginRespAccountUnit_v8, AccountUnit, 30)
ZOR_WIRE_GROUP_RECORD(VobMsgCustLoginRespFundAccountUnit_v8)

// Gateway to client. permisson_error_code (spelled so on the wire and in the log) is 0 when
// the customer is accepted.
#define ZOR_ROWS_VobMsgCustLoginResp_v8(F, G)                            \
    F(I64, client_seq_id, ClientSeqId, 16)                               \
    F(I64, transact_time, TransactTime, 24)                              \
    F(CharN<16>, cust_id, CustId, 32)                                    \
    F(I8, permisson_error_code, PermissonErrorCode, 48)                  \
    G(Group, VobMsgCustLoginRespFundAccountUnit_v8, FundAccountUnit, 49) \
    F(CharN<16>, user_info, UserInfo, 53)                                \
    F(String, extra_data, ExtraData, 69)                                 \
    F(String, yeb_info, YebInfo, 73)                                     \
    F(U8, is_multi_partitions, IsMultiPartitions, 77)                    \
    F(U8, multi_channel_result, MultiChannelResult, 78)                  \
    F(CharN<16>, fund_account_id, FundAccountId, 79)                     \
    F(CharN<255>, cust_name, CustName, 95)                               \
    F(String, reject_desc, RejectDesc, 350)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgCustLoginResp_v8, ZOR_ROWS_VobMsgCustLoginResp_v8)

class VobMsgCustLoginResp_v8 final
    : public wire::Message<VobMsgCustLoginResp_v8, VobMsgCustLoginResp_v8Layout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgCustLoginResp_v8, 8000014, 8, 338,
                             ZOR_ROWS_VobMsgCustLoginResp_v8)

public:
    // Whether the answer actually carries permisson_error_code. A body cut before it reads 0
    // there, which would look like an accepted customer: callers refuse such an answer.
    bool HasPermissonErrorCode() const {
        constexpr size_t kField = Layout::k_permisson_error_code;
        wire::Span s = BodySpan();
        const char* body = Data() + s.begin;
        uint32_t off = wire::FieldOffset<Layout, kField>(body, s.limit);
        return s.limit - off >= wire::KindAt<Layout, kField>::kWidth;
    }
    // Records present in the body, at most the counts: the count words are the peer's claim.
    uint32_t GetFundAccountUnitPresentCount() const {
        return PresentRecordCount<Layout::k_VobMsgCustLoginRespFundAccountUnit_v8>();
    }
    uint32_t GetAccountUnitPresentCount(uint32_t i) const {
        return PresentRecordCount2<
            Layout::k_VobMsgCustLoginRespFundAccountUnit_v8,
            VobMsgCustLoginRespFundAccountUnit_v8::k_VobMsgCustLoginRespAccountUnit_v8>(i);
    }
};

}  // namespace zor::vob
