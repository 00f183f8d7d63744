#pragma once

// Requests the application fills and hands to ZORZovuvORI. Each is made by its class's
// NewMessage (or NewMessageFast) and given back to the same class's DeleteMessage. Text getters
// return pointers into the object, valid until the same getter is called again; an object is
// used by one thread at a time.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"
#include "zor_zovuv_ori/zor_req_info_query_messages.h"
#include "zor_zovuv_ori/zor_req_margin_query_messages.h"
#include "zor_zovuv_ori/zor_req_transfer_messages.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Cancels an earlier cash order, named by the client order number its answers carried. Sent
// with ZORZovuvORI::ReqCashCancelOrder, or, made by NewMessageFast, with ReqCashCancelOrderFast
// on the FPGA channel.
class ZOR_API ZORReqCashCancelOrderMsg {
public:
    static ZORReqCashCancelOrderMsg* NewMessage();
    // A cancel written straight into a send slot of `api`'s FPGA connection; null when `api`
    // has no FPGA connection, it is not open or no slot is free. Delete it before releasing
    // `api`.
    static ZORReqCashCancelOrderMsg* NewMessageFast(ZORZovuvORI* api);
    // Frees an object made by NewMessage or NewMessageFast of this class; null does nothing.
    static void DeleteMessage(ZORReqCashCancelOrderMsg* msg);

    virtual ~ZORReqCashCancelOrderMsg();
    // The frame the request will be sent as; valid until the request changes.
    virtual ZORSerializedMsg Serialize() = 0;
    // Replaces the request's content by a copy of a frame made by Serialize; false, with the
    // request unchanged, for bytes that are not one whole frame.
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
    // The client order number of the order to cancel.
    virtual void SetOrigClOrdNo(int64_t orig_cl_ord_no) = 0;
    virtual int64_t GetOrigClOrdNo() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetOpuId(uint16_t opu_id) = 0;
    virtual uint16_t GetOpuId() = 0;

protected:
    ZORReqCashCancelOrderMsg() = default;
    ZORReqCashCancelOrderMsg(const ZORReqCashCancelOrderMsg&) = delete;
    ZORReqCashCancelOrderMsg& operator=(const ZORReqCashCancelOrderMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
