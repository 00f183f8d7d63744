#pragma once

// Queries of a cash account: assets, funds, security information, the largest order quantity,
// order flow, orders, positions (shares), collected trades and trades. Answers that come in
// pages are asked for page by page by the library itself; the request keeps the values the
// application set.
//
// return_num is the most records the whole query delivers, over all its pages: 0 asks for every
// record, and a negative number ends the query with its first page. The gateway chooses how many
// records a page holds; after each page the library asks for the next one with return_num
// lowered by the records received, until the gateway has no more or return_num is reached.
//
// Each is made by its class's NewMessage and given back to the same class's DeleteMessage (null
// does nothing). Text getters return pointers into the object, valid until the same getter is
// called again; text setters ignore null and cut a text to its field's width. Passwords are
// stored transformed as the library's encrypt_schema says, and the getters give that form.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Asks for the assets of a cash account. Sent with ZORZovuvORI::ReqCashAssetQuery.
class ZOR_API ZORReqCashAssetQueryMsg {
public:
    static ZORReqCashAssetQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashAssetQueryMsg* msg);

    virtual ~ZORReqCashAssetQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16 characters
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;

protected:
    ZORReqCashAssetQueryMsg() = default;
    ZORReqCashAssetQueryMsg(const ZORReqCashAssetQueryMsg&) = delete;
    ZORReqCashAssetQueryMsg& operator=(const ZORReqCashAssetQueryMsg&) = delete;
};

// Asks for the information of securities, at most return_num in all. Sent with
// ZORZovuvORI::ReqCashExtQuerySecurityInfo.
class ZOR_API ZORReqCashExtQuerySecurityInfoMsg {
public:
    static ZORReqCashExtQuerySecurityInfoMsg* NewMessage();
    static void DeleteMessage(ZORReqCashExtQuerySecurityInfoMsg* msg);

    virtual ~ZORReqCashExtQuerySecurityInfoMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqCashExtQuerySecurityInfoMsg() = default;
    ZORReqCashExtQuerySecurityInfoMsg(const ZORReqCashExtQuerySecurityInfoMsg&) = delete;
    ZORReqCashExtQuerySecurityInfoMsg& operator=(const ZORReqCashExtQuerySecurityInfoMsg&) = delete;
};

// Asks for the funds of a cash account. Sent with ZORZovuvORI::ReqCashFundQuery.
class ZOR_API ZORReqCashFundQueryMsg {
public:
    static ZORReqCashFundQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashFundQueryMsg* msg);

    virtual ~ZORReqCashFundQueryMsg();
    // The frame the request will be sent as; valid until the request changes.
    virtual ZORSerializedMsg Serialize() = 0;
    // Replaces the request's content by a copy of one whole frame; false, with the request
    // unchanged, for anything else.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;

protected:
    ZORReqCashFundQueryMsg() = default;
    ZORReqCashFundQueryMsg(const ZORReqCashFundQueryMsg&) = delete;
    ZORReqCashFundQueryMsg& operator=(const ZORReqCashFundQueryMsg&) = delete;
};

// Asks for the largest quantity an order at the given price could have. A price beyond
// +-999999999.9999, or NaN, is kept as given (NaN as 0; one past what the field holds as
// +-922337203685477.5807) but the query is refused when sent (ZORErrorCode::kBasicFieldsError).
// The refusal stays with the object: a later value in range does not lift it, so make a new
// object rather than reuse one that once held such a value. Sent with
// ZORZovuvORI::ReqCashMaxOrderQtyQuery.
class ZOR_API ZORReqCashMaxOrderQtyQueryMsg {
public:
    static ZORReqCashMaxOrderQtyQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashMaxOrderQtyQueryMsg* msg);

    virtual ~ZORReqCashMaxOrderQtyQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetBusinessType(uint8_t business_type) = 0;  // ZORBusinessTypeConst
    virtual uint8_t GetBusinessType() = 0;
    virtual void SetSide(char side) = 0;  // ZORSideConst
    virtual char GetSide() = 0;
    virtual void SetPrice(double price) = 0;
    virtual double GetPrice() = 0;
    virtual void SetOrderType(char order_type) = 0;
    virtual char GetOrderType() = 0;

protected:
    ZORReqCashMaxOrderQtyQueryMsg() = default;
    ZORReqCashMaxOrderQtyQueryMsg(const ZORReqCashMaxOrderQtyQueryMsg&) = delete;
    ZORReqCashMaxOrderQtyQueryMsg& operator=(const ZORReqCashMaxOrderQtyQueryMsg&) = delete;
};

// Asks for the order-flow limits of an account and market. Sent with
// ZORZovuvORI::ReqCashOrderFlowQuery.
class ZOR_API ZORReqCashOrderFlowQueryMsg {
public:
    static ZORReqCashOrderFlowQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashOrderFlowQueryMsg* msg);

    virtual ~ZORReqCashOrderFlowQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;

protected:
    ZORReqCashOrderFlowQueryMsg() = default;
    ZORReqCashOrderFlowQueryMsg(const ZORReqCashOrderFlowQueryMsg&) = delete;
    ZORReqCashOrderFlowQueryMsg& operator=(const ZORReqCashOrderFlowQueryMsg&) = delete;
};

// Asks for the orders of a cash account, at most return_num in all from query_index on. Starts with
// side '0', return_seq 1 and every other number 0. The order query carries no branch: its
// branch setter does nothing and its getter gives "". Sent with ZORZovuvORI::ReqCashOrderQuery.
class ZOR_API ZORReqCashOrderQueryMsg {
public:
    static ZORReqCashOrderQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashOrderQueryMsg* msg);

    virtual ~ZORReqCashOrderQueryMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetClOrdNo(int64_t cl_ord_no) = 0;
    virtual int64_t GetClOrdNo() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetBusinessType(uint8_t business_type) = 0;
    virtual uint8_t GetBusinessType() = 0;
    virtual void SetSide(char side) = 0;
    virtual char GetSide() = 0;
    virtual void SetOrderQueryCondition(uint8_t order_query_condition) = 0;
    virtual uint8_t GetOrderQueryCondition() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetReturnSeq(uint8_t return_seq) = 0;
    virtual uint8_t GetReturnSeq() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;
    virtual void SetQueryIndex(int64_t query_index) = 0;
    virtual int64_t GetQueryIndex() = 0;

protected:
    ZORReqCashOrderQueryMsg() = default;
    ZORReqCashOrderQueryMsg(const ZORReqCashOrderQueryMsg&) = delete;
    ZORReqCashOrderQueryMsg& operator=(const ZORReqCashOrderQueryMsg&) = delete;
};

// Asks for the positions of a cash account, at most return_num in all. The share query carries no
// branch: its branch setter does nothing and its getter gives "". Sent with
// ZORZovuvORI::ReqCashShareQuery.
class ZOR_API ZORReqCashShareQueryMsg {
public:
    static ZORReqCashShareQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashShareQueryMsg* msg);

    virtual ~ZORReqCashShareQueryMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;
    virtual const char* GetBranchId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBusinessType(uint8_t business_type) = 0;
    virtual uint8_t GetBusinessType() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqCashShareQueryMsg() = default;
    ZORReqCashShareQueryMsg(const ZORReqCashShareQueryMsg&) = delete;
    ZORReqCashShareQueryMsg& operator=(const ZORReqCashShareQueryMsg&) = delete;
};

// Asks for the trades of a cash account collected per security. Sent with
// ZORZovuvORI::ReqCashTradeCollectQuery.
class ZOR_API ZORReqCashTradeCollectQueryMsg {
public:
    static ZORReqCashTradeCollectQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashTradeCollectQueryMsg* msg);

    virtual ~ZORReqCashTradeCollectQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetBusinessType(uint8_t business_type) = 0;
    virtual uint8_t GetBusinessType() = 0;

protected:
    ZORReqCashTradeCollectQueryMsg() = default;
    ZORReqCashTradeCollectQueryMsg(const ZORReqCashTradeCollectQueryMsg&) = delete;
    ZORReqCashTradeCollectQueryMsg& operator=(const ZORReqCashTradeCollectQueryMsg&) = delete;
};

// Asks for the trades of a cash account, at most return_num in all from query_index on. Starts with
// return_seq 1 and every other number 0. The library sends it in the form the gateway
// understands; Serialize and Deserialize work on the plain form. Sent with
// ZORZovuvORI::ReqCashTradeOrderQuery.
class ZOR_API ZORReqCashTradeOrderQueryMsg {
public:
    static ZORReqCashTradeOrderQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashTradeOrderQueryMsg* msg);

    virtual ~ZORReqCashTradeOrderQueryMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetBusinessType(uint8_t business_type) = 0;
    virtual uint8_t GetBusinessType() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetReturnSeq(uint8_t return_seq) = 0;
    virtual uint8_t GetReturnSeq() = 0;
    virtual void SetClOrdNo(int64_t cl_ord_no) = 0;
    virtual int64_t GetClOrdNo() = 0;
    virtual void SetClOrdId(const char* cl_ord_id) = 0;  // 10
    virtual const char* GetClOrdId() = 0;
    virtual void SetExecId(const char* exec_id) = 0;  // 32
    virtual const char* GetExecId() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;
    virtual void SetTradeOrderQueryCondition(uint8_t trade_order_query_condition) = 0;
    virtual uint8_t GetTradeOrderQueryCondition() = 0;
    virtual void SetQueryIndex(int64_t query_index) = 0;
    virtual int64_t GetQueryIndex() = 0;

protected:
    ZORReqCashTradeOrderQueryMsg() = default;
    ZORReqCashTradeOrderQueryMsg(const ZORReqCashTradeOrderQueryMsg&) = delete;
    ZORReqCashTradeOrderQueryMsg& operator=(const ZORReqCashTradeOrderQueryMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
