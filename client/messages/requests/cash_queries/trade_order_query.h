#pragma once

// The cash trade query. The gateway understands it in three forms: the plain one (3000035), the
// ETF one (3000037, for business type 12 on older gateways) and the enhanced one (3000052), so
// the request owns all three and keeps them in step; the request path picks the one to send.
// The accessors work on the plain form, which also gives the byte form, and every write is
// copied from it into each other form that has the field.

#include <cstddef>
#include <cstdint>

#include "client/messages/framework/copy_field.h"
#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field of the plain form.
#define ZOR_REQ_ROWS_ZORReqCashTradeOrderQueryMsg(F, M)                             \
    F(Text<16>,         CustId,                   cust_id)                         \
    F(Text<16>,         FundAccountId,            fund_account_id)                 \
    F(Text<12>,         AccountId,                account_id)                      \
    F(DigestPassword,   Password,                 password)                        \
    F(Value<uint16_t>,  MarketId,                 market_id)                       \
    F(Text<8>,          SecurityId,               security_id)                     \
    F(Value<uint8_t>,   BusinessType,             business_type)                   \
    F(Value<int64_t>,   ReturnNum,                return_num)                      \
    F(Value<uint8_t>,   ReturnSeq,                return_seq)                      \
    F(Value<int64_t>,   ClOrdNo,                  cl_ord_no)                       \
    F(Text<10>,         ClOrdId,                  cl_ord_id)                       \
    F(Text<32>,         ExecId,                   exec_id)                         \
    F(Value<uint64_t>,  BatchClOrdNo,             batch_cl_ord_no)                 \
    F(Value<uint8_t>,   TradeOrderQueryCondition, trade_order_query_condition)     \
    F(Value<int64_t>,   QueryIndex,               query_index)
// The print form leaves the query condition out.
#define ZOR_PRINT_ZORReqCashTradeOrderQueryMsg(P)                                  \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Masked, password, Password)                   \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)                   \
    P(Int, business_type, BusinessType) P(Int, return_num, ReturnNum)              \
    P(Int, return_seq, ReturnSeq) P(Int, cl_ord_no, ClOrdNo)                       \
    P(Text, cl_ord_id, ClOrdId) P(Text, exec_id, ExecId)                           \
    P(Int, batch_cl_ord_no, BatchClOrdNo) P(Int, query_index, QueryIndex)

// Fields of the plain form that all three forms carry, and those only the enhanced one has too.
#define ZOR_TRADE_QUERY_FIELDS_ALL(X)                                               \
    X(client_seq_id) X(client_feature_code) X(cust_id) X(fund_account_id)           \
    X(account_id) X(password) X(market_id) X(security_id) X(business_type)          \
    X(return_num) X(return_seq) X(cl_ord_no) X(query_index)
#define ZOR_TRADE_QUERY_FIELDS_ENHANCED(X) \
    X(cl_ord_id) X(exec_id) X(batch_cl_ord_no) X(trade_order_query_condition)
// clang-format on

class ZORReqCashTradeOrderQueryMsgImpl final
    : public msg::WireRequest<ZORReqCashTradeOrderQueryMsgImpl, vob::VobMsgExtQueryTradeOrderEx_v8,
                              msg::Request<ZORReqCashTradeOrderQueryMsg>> {
public:
    using EtfWire = vob::VobMsgETFQueryOrderEx_v8;
    using EnhancedWire = vob::VobMsgExtQueryTradeOrderEnhanceEx_v8;

    // Views the three forms, which stay the caller's to delete (DeleteMessage does).
    ZORReqCashTradeOrderQueryMsgImpl(vob::VobMsgExtQueryTradeOrderEx_v8* plain, EtfWire* etf,
                                     EnhancedWire* enhanced)
        : WireRequest(plain), etf_(etf), enhanced_(enhanced) {}

    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashTradeOrderQueryMsg)
    ZOR_REQUEST_PRINT("ZORReqCashTradeOrderQueryMsg", ZOR_PRINT_ZORReqCashTradeOrderQueryMsg)

    // The other two forms; GetWireMsg is the plain one.
    EtfWire* GetETFWireMsg() { return etf_; }
    EnhancedWire* GetEnhanceWireMsg() { return enhanced_; }

    // The session fields reach all three forms (a password stamped here too).
    void SetClientSeqId(int64_t value) override {
        WireRequest::SetClientSeqId(value);
        Follow<WireLayout::k_client_seq_id>();
        Follow<WireLayout::k_password>();
    }
    void SetClientFeatureCode(const char* text) override {
        WireRequest::SetClientFeatureCode(text);
        Follow<WireLayout::k_client_feature_code>();
    }

    // After an accessor wrote field K of the plain form; a new cust_id has also transformed the
    // password again.
    template <size_t K, class V>
    void OnWritten(const V&) {
        Follow<K>();
        if constexpr (K == WireLayout::k_cust_id) Follow<WireLayout::k_password>();
    }
    // A loaded plain form is copied into the others as it stands (the password as stored).
    void OnDeserialized() {
#define ZOR_TRADE_QUERY_COPY_ALL(name) Follow<WireLayout::k_##name>();
        ZOR_TRADE_QUERY_FIELDS_ALL(ZOR_TRADE_QUERY_COPY_ALL)
        ZOR_TRADE_QUERY_FIELDS_ENHANCED(ZOR_TRADE_QUERY_COPY_ALL)
#undef ZOR_TRADE_QUERY_COPY_ALL
    }

private:
    // Copies field K of the plain form into each other form that has it.
    template <size_t K>
    void Follow() {
#define ZOR_TRADE_QUERY_FOLLOW_ALL(name)               \
    if constexpr (K == WireLayout::k_##name) {         \
        ZOR_COPY_WIRE_FIELD(name, *wire_, *etf_);      \
        ZOR_COPY_WIRE_FIELD(name, *wire_, *enhanced_); \
    }
#define ZOR_TRADE_QUERY_FOLLOW_ENHANCED(name) \
    if constexpr (K == WireLayout::k_##name) ZOR_COPY_WIRE_FIELD(name, *wire_, *enhanced_);
        ZOR_TRADE_QUERY_FIELDS_ALL(ZOR_TRADE_QUERY_FOLLOW_ALL)
        ZOR_TRADE_QUERY_FIELDS_ENHANCED(ZOR_TRADE_QUERY_FOLLOW_ENHANCED)
#undef ZOR_TRADE_QUERY_FOLLOW_ALL
#undef ZOR_TRADE_QUERY_FOLLOW_ENHANCED
    }

    EtfWire* etf_;
    EnhancedWire* enhanced_;
};

}  // namespace zovuv_ori
}  // namespace zor
