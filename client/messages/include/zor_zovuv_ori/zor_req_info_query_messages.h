#pragma once

// Queries for information rather than the state of an account: the ETF list, the components of
// an ETF, a customer's new-share hits and the list of OPU ids. Answers that come in pages are
// asked for page by page by the library itself; the request keeps the values the application
// set.
//
// return_num is the most records the whole query delivers, over all its pages: 0 asks for every
// record, and a negative number ends the query with its first page. The gateway chooses how many
// records a page holds; after each page the library asks for the next one with return_num
// lowered by the records received, until the gateway has no more or return_num is reached.
//
// Each is made by its class's NewMessage and given back to the same class's DeleteMessage (null
// does nothing). Text getters return pointers into the object, valid until the same getter is
// called again; text setters ignore null and cut a text to its field's width.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Asks for the purchase and redemption parameters of ETFs, at most return_num in all. Sent with
// ZORZovuvORI::ReqExtQueryETFInfo.
class ZOR_API ZORReqExtQueryETFInfoMsg {
public:
    static ZORReqExtQueryETFInfoMsg* NewMessage();
    static void DeleteMessage(ZORReqExtQueryETFInfoMsg* msg);

    virtual ~ZORReqExtQueryETFInfoMsg();
    // The frame the request will be sent as; valid until the request changes.
    virtual ZORSerializedMsg Serialize() = 0;
    // Replaces the request's content by a copy of one whole frame; false, with the request
    // unchanged, for anything else.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8 characters
    virtual const char* GetSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetPrType(char pr_type) = 0;  // ZORPrTypeConst, as a number
    virtual uint8_t GetPrType() = 0;

protected:
    ZORReqExtQueryETFInfoMsg() = default;
    ZORReqExtQueryETFInfoMsg(const ZORReqExtQueryETFInfoMsg&) = delete;
    ZORReqExtQueryETFInfoMsg& operator=(const ZORReqExtQueryETFInfoMsg&) = delete;
};

// Asks for the components of one ETF's basket, at most return_num in all. Starts with pr_type 1
// (ZORPrTypeConst::kGeneralPR). Sent with ZORZovuvORI::ReqExtQueryETFComponentInfo.
class ZOR_API ZORReqExtQueryETFComponentInfoMsg {
public:
    static ZORReqExtQueryETFComponentInfoMsg* NewMessage();
    static void DeleteMessage(ZORReqExtQueryETFComponentInfoMsg* msg);

    virtual ~ZORReqExtQueryETFComponentInfoMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetComponentSecurityId(const char* component_security_id) = 0;  // 8
    virtual const char* GetComponentSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetPrType(char pr_type) = 0;  // ZORPrTypeConst, as a number
    virtual uint8_t GetPrType() = 0;

protected:
    ZORReqExtQueryETFComponentInfoMsg() = default;
    ZORReqExtQueryETFComponentInfoMsg(const ZORReqExtQueryETFComponentInfoMsg&) = delete;
    ZORReqExtQueryETFComponentInfoMsg& operator=(const ZORReqExtQueryETFComponentInfoMsg&) = delete;
};

// Asks for the OPU ids of a market and branch. Sent with ZORZovuvORI::ReqOpuQuery.
class ZOR_API ZORReqOpuQueryMsg {
public:
    static ZORReqOpuQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqOpuQueryMsg* msg);

    virtual ~ZORReqOpuQueryMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;

protected:
    ZORReqOpuQueryMsg() = default;
    ZORReqOpuQueryMsg(const ZORReqOpuQueryMsg&) = delete;
    ZORReqOpuQueryMsg& operator=(const ZORReqOpuQueryMsg&) = delete;
};

// Asks for a customer's new-share hits, at most return_num in all. Starts with end_date today
// (local time, yyyymmdd). The password is sent transformed as the library's encrypt_schema says;
// GetPassword gives back the text the application set, which the object keeps until it is
// deleted and never prints. Sent with ZORZovuvORI::ReqNewShareHitQuery.
class ZOR_API ZORReqNewShareHitQueryMsg {
public:
    static ZORReqNewShareHitQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqNewShareHitQueryMsg* msg);

    virtual ~ZORReqNewShareHitQueryMsg();

    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;  // at most 1000 characters
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetStartDate(int64_t start_date) = 0;  // yyyymmdd
    virtual int64_t GetStartDate() = 0;
    virtual void SetEndDate(int64_t end_date) = 0;  // yyyymmdd
    virtual int64_t GetEndDate() = 0;
    virtual void SetHitDate(int64_t hit_date) = 0;  // yyyymmdd
    virtual int64_t GetHitDate() = 0;
    // Sent whole (up to 100000 characters); the getter gives at most the first 1000.
    virtual void SetExtraData(const char* extra_data) = 0;
    virtual const char* GetExtraData() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqNewShareHitQueryMsg() = default;
    ZORReqNewShareHitQueryMsg(const ZORReqNewShareHitQueryMsg&) = delete;
    ZORReqNewShareHitQueryMsg& operator=(const ZORReqNewShareHitQueryMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
