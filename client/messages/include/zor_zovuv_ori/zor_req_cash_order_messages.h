#pragma once

// The cash order request.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Places a cash order of one business type: auction (1), repo auction (2), ETF purchase and
// redemption (12), rights issue (14) or the technology board's after-hours auction (97), the
// values of ZORBusinessTypeConst. Sent with ZORZovuvORI::ReqCashAuctionOrder, or, made by
// NewMessageFast, with ReqCashAuctionOrderFast on the FPGA channel.
//
// A field the business type does not carry is ignored when set and reads as its empty value
// (a blank, 0 or 0.0): the repo auction has no order type, batch number or OPU; the ETF order
// no price, order type or OPU; the rights issue no side (it follows the market), price, order
// type, batch number or OPU; the after-hours auction no order type, batch number or OPU.
// A price or quantity past its range is kept as given and the request is refused when sent
// (ZORErrorCode::kBasicFieldsError); so is NaN, kept as 0. One past what the field holds at all
// (infinities included) reads back as the field's largest value of its sign:
// +-92233720368547758.07 for a quantity, +-922337203685477.5807 for a price. The refusal stays
// with the object: a later value in range does not lift it, so make a new object rather than
// reuse one that once held such a value.
class ZOR_API ZORReqCashAuctionOrderMsg {
public:
    // A request of `business_type`; null for a type other than the five above.
    static ZORReqCashAuctionOrderMsg* NewMessage(uint8_t business_type);
    // An auction order written straight into a send slot of `api`'s FPGA connection; null when
    // `api` has no FPGA connection, it is not open or no slot is free. It has no password and
    // no byte form. Delete it before releasing `api`.
    static ZORReqCashAuctionOrderMsg* NewMessageFast(ZORZovuvORI* api);
    // Frees an object made by NewMessage or NewMessageFast of this class; null does nothing.
    static void DeleteMessage(ZORReqCashAuctionOrderMsg* msg);

    virtual ~ZORReqCashAuctionOrderMsg();
    // The frame the request will be sent as, valid until the request changes; size 0 for the
    // repo auction, rights issue, after-hours auction and fast requests, which have no byte form.
    virtual ZORSerializedMsg Serialize() = 0;
    // Replaces the request's content by a copy of a frame made by Serialize; false, with the
    // request unchanged, for bytes that are not one whole frame or a request without byte form.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // at most 16 characters are kept
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    // Stored transformed as the library's encrypt_schema says; the getter gives that form.
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSide(char side) = 0;  // ZORSideConst
    virtual char GetSide() = 0;
    // Kept to 2 decimals, rounded half away from zero.
    virtual void SetOrderQty(double order_qty) = 0;
    virtual double GetOrderQty() = 0;
    // Kept to 4 decimals, rounded half away from zero.
    virtual void SetPrice(double price) = 0;
    virtual double GetPrice() = 0;
    virtual void SetOrderType(char order_type) = 0;  // ZOROrderTypeConst
    virtual char GetOrderType() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;
    virtual void SetOpuId(uint16_t opu_id) = 0;
    virtual uint16_t GetOpuId() = 0;

protected:
    ZORReqCashAuctionOrderMsg() = default;
    ZORReqCashAuctionOrderMsg(const ZORReqCashAuctionOrderMsg&) = delete;
    ZORReqCashAuctionOrderMsg& operator=(const ZORReqCashAuctionOrderMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
