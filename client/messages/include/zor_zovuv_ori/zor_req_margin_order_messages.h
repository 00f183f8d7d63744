#pragma once

// The requests of a margin (credit) account: its orders, its cancel and a repayment through an
// external system.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Places an order of a margin account, of one business type (ZORBusinessTypeConst): auction (1),
// bond distribution (3), issue (13), rights issue (14), swap put-back (15), the technology
// board's after-hours auction (97), margin trade (99), non-trade (100) or margin repayment (101).
// Sent with ZORZovuvORI::ReqMarginOrder.
//
// Every type carries the account, security, quantity and market. A field the business type does
// not carry is ignored when set and reads as its empty value ("", 0, 0.0 or a blank), the
// redelivery type as 255:
//   side                 all but the issue (reads '1') and the rights issue (reads a blank; the
//                        market decides it: '2' in Shanghai, '1' in Shenzhen, '0' elsewhere)
//   price                all but the rights issue and non-trade
//   order_type           auction, margin trade and margin repayment only
//   batch_cl_ord_no      auction only
//   share_negotiability  swap put-back only
//   dest_pbu_id, dest_account_id, redeliver_type, designated_repay_list, immediate_effect
//                        non-trade only
// A price or quantity past its range is kept as given and the request is refused when sent
// (ZORErrorCode::kBasicFieldsError); so is NaN, kept as 0. One past what the field holds at all
// (infinities included) reads back as the field's largest value of its sign:
// +-92233720368547758.07 for a quantity, +-922337203685477.5807 for a price. The refusal stays
// with the object: a later value in range does not lift it, so make a new object rather than
// reuse one that once held such a value.
class ZOR_API ZORReqMarginOrderMsg {
public:
    // A request of `business_type`; null for a type other than the nine above.
    static ZORReqMarginOrderMsg* NewMessage(uint8_t business_type);
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORReqMarginOrderMsg* msg);

    virtual ~ZORReqMarginOrderMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // at most 16 characters are kept
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    // Kept to 4 decimals, rounded half away from zero.
    virtual void SetPrice(double price) = 0;
    virtual double GetPrice() = 0;
    // Kept to 2 decimals, rounded half away from zero.
    virtual void SetOrderQty(double order_qty) = 0;
    virtual double GetOrderQty() = 0;
    virtual void SetSide(char side) = 0;  // ZORSideConst
    virtual char GetSide() = 0;
    virtual void SetOrderType(char order_type) = 0;  // ZOROrderTypeConst
    virtual char GetOrderType() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetShareNegotiability(const char* share_negotiability) = 0;  // 2
    virtual const char* GetShareNegotiability() = 0;
    virtual void SetDestPbuId(const char* dest_pbu_id) = 0;  // 6
    virtual const char* GetDestPbuId() = 0;
    virtual void SetDestAccountId(const char* dest_account_id) = 0;  // 12
    virtual const char* GetDestAccountId() = 0;
    virtual void SetRedeliverType(uint8_t redeliver_type) = 0;  // ZORRedeliverTypeConst
    virtual uint8_t GetRedeliverType() = 0;
    // A JSON text, sent whole; the getter gives at most its first 1000 characters.
    virtual void SetDesignatedRepayList(const char* designated_repay_list) = 0;
    virtual const char* GetDesignatedRepayList() = 0;
    virtual void SetImmediateEffect(uint8_t immediate_effect) = 0;  // ZORImmediateEffectConst
    virtual uint8_t GetImmediateEffect() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;

protected:
    ZORReqMarginOrderMsg() = default;
    ZORReqMarginOrderMsg(const ZORReqMarginOrderMsg&) = delete;
    ZORReqMarginOrderMsg& operator=(const ZORReqMarginOrderMsg&) = delete;
};

// Cancels an earlier order of a margin account, named by the client order number its answers
// carried. Sent with ZORZovuvORI::ReqMarginCancelOrder.
class ZOR_API ZORReqMarginCancelOrderMsg {
public:
    static ZORReqMarginCancelOrderMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORReqMarginCancelOrderMsg* msg);

    virtual ~ZORReqMarginCancelOrderMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // at most 16 characters are kept
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    // The client order number of the order to cancel.
    virtual void SetOrigCliOrdNo(int64_t orig_cli_ord_no) = 0;
    virtual int64_t GetOrigCliOrdNo() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;

protected:
    ZORReqMarginCancelOrderMsg() = default;
    ZORReqMarginCancelOrderMsg(const ZORReqMarginCancelOrderMsg&) = delete;
    ZORReqMarginCancelOrderMsg& operator=(const ZORReqMarginCancelOrderMsg&) = delete;
};

// Repays a margin account's debt directly, through an external system. The currency starts as
// CNY. Sent with ZORZovuvORI::ReqMarginExtRepay.
class ZOR_API ZORReqMarginExtRepayMsg {
public:
    static ZORReqMarginExtRepayMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORReqMarginExtRepayMsg* msg);

    virtual ~ZORReqMarginExtRepayMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // at most 16 characters are kept
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    // Kept to 4 decimals, rounded half away from zero; an amount past a price's range is kept
    // and reported as "(price)", one past what the field holds as +-922337203685477.5807.
    virtual void SetRepayValue(double repay_value) = 0;
    virtual double GetRepayValue() = 0;
    virtual void SetRepayWay(uint8_t repay_way) = 0;
    virtual uint8_t GetRepayWay() = 0;

protected:
    ZORReqMarginExtRepayMsg() = default;
    ZORReqMarginExtRepayMsg(const ZORReqMarginExtRepayMsg&) = delete;
    ZORReqMarginExtRepayMsg& operator=(const ZORReqMarginExtRepayMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
