#pragma once

// Queries of a margin (credit) account: contracts, credit amounts, usable margin, fund and share
// liabilities, margin underlyings, private financing and lending quotas, funds, the largest
// order quantity, orders, positions (shares) and trades. None carries a password. Answers that
// come in pages are asked for page by page by the library itself; the request keeps the values
// the application set.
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

// Asks for the margin contracts of an account, at most return_num in all. Starts with
// close_out_flag '0' (ZORCloseOutFlagConst::kAll). Sent with
// ZORZovuvORI::ReqMarginExtQueryContractSpecifications.
class ZOR_API ZORReqMarginExtQueryContractSpecificationsMsg {
public:
    static ZORReqMarginExtQueryContractSpecificationsMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryContractSpecificationsMsg* msg);

    virtual ~ZORReqMarginExtQueryContractSpecificationsMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16 characters
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCloseOutFlag(char close_out_flag) = 0;  // ZORCloseOutFlagConst
    virtual char GetCloseOutFlag() = 0;
    virtual void SetCashMarginSet(const char* cash_margin_set) = 0;  // 40
    virtual const char* GetCashMarginSet() = 0;
    virtual void SetOpeningDate(int64_t opening_date) = 0;
    virtual int64_t GetOpeningDate() = 0;
    virtual void SetOpeningSerialNum(const char* opening_serial_num) = 0;  // 32
    virtual const char* GetOpeningSerialNum() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetReturnSeq(uint8_t return_seq) = 0;  // ZORReturnSeqConst
    virtual uint8_t GetReturnSeq() = 0;
    virtual void SetContractSerialNum(const char* contract_serial_num) = 0;  // 24
    virtual const char* GetContractSerialNum() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;

protected:
    ZORReqMarginExtQueryContractSpecificationsMsg() = default;
    ZORReqMarginExtQueryContractSpecificationsMsg(
        const ZORReqMarginExtQueryContractSpecificationsMsg&) = delete;
    ZORReqMarginExtQueryContractSpecificationsMsg& operator=(
        const ZORReqMarginExtQueryContractSpecificationsMsg&) = delete;
};

// Asks for the credit amounts of a margin account. Sent with
// ZORZovuvORI::ReqMarginExtQueryCreditAmount.
class ZOR_API ZORReqMarginExtQueryCreditAmountMsg {
public:
    static ZORReqMarginExtQueryCreditAmountMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryCreditAmountMsg* msg);

    virtual ~ZORReqMarginExtQueryCreditAmountMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;

protected:
    ZORReqMarginExtQueryCreditAmountMsg() = default;
    ZORReqMarginExtQueryCreditAmountMsg(const ZORReqMarginExtQueryCreditAmountMsg&) = delete;
    ZORReqMarginExtQueryCreditAmountMsg& operator=(const ZORReqMarginExtQueryCreditAmountMsg&) =
        delete;
};

// Asks for the usable margin of an account. Sent with ZORZovuvORI::ReqExtQueryMarginUseable.
class ZOR_API ZORReqMarginExtQueryMarginUseableMsg {
public:
    static ZORReqMarginExtQueryMarginUseableMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryMarginUseableMsg* msg);

    virtual ~ZORReqMarginExtQueryMarginUseableMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetQueryContents(char query_contents) = 0;  // ZORQueryContentsConst
    virtual char GetQueryContents() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;

protected:
    ZORReqMarginExtQueryMarginUseableMsg() = default;
    ZORReqMarginExtQueryMarginUseableMsg(const ZORReqMarginExtQueryMarginUseableMsg&) = delete;
    ZORReqMarginExtQueryMarginUseableMsg& operator=(const ZORReqMarginExtQueryMarginUseableMsg&) =
        delete;
};

// Asks for the fund liabilities of a margin account. Sent with
// ZORZovuvORI::ReqMarginExtQueryFundLiability.
class ZOR_API ZORReqMarginExtQueryFundLiabilityMsg {
public:
    static ZORReqMarginExtQueryFundLiabilityMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryFundLiabilityMsg* msg);

    virtual ~ZORReqMarginExtQueryFundLiabilityMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;

protected:
    ZORReqMarginExtQueryFundLiabilityMsg() = default;
    ZORReqMarginExtQueryFundLiabilityMsg(const ZORReqMarginExtQueryFundLiabilityMsg&) = delete;
    ZORReqMarginExtQueryFundLiabilityMsg& operator=(const ZORReqMarginExtQueryFundLiabilityMsg&) =
        delete;
};

// Asks for the share liabilities of a margin account, at most return_num in all. Sent with
// ZORZovuvORI::ReqMarginExtQueryShareLiability.
class ZOR_API ZORReqMarginExtQueryShareLiabilityMsg {
public:
    static ZORReqMarginExtQueryShareLiabilityMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryShareLiabilityMsg* msg);

    virtual ~ZORReqMarginExtQueryShareLiabilityMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqMarginExtQueryShareLiabilityMsg() = default;
    ZORReqMarginExtQueryShareLiabilityMsg(const ZORReqMarginExtQueryShareLiabilityMsg&) = delete;
    ZORReqMarginExtQueryShareLiabilityMsg& operator=(const ZORReqMarginExtQueryShareLiabilityMsg&) =
        delete;
};

// Asks for the securities that may be bought on margin, lent or pledged, at most return_num in all.
// Sent with ZORZovuvORI::ReqMarginExtQueryMarginUnderlying.
class ZOR_API ZORReqMarginExtQueryMarginUnderlyingMsg {
public:
    static ZORReqMarginExtQueryMarginUnderlyingMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtQueryMarginUnderlyingMsg* msg);

    virtual ~ZORReqMarginExtQueryMarginUnderlyingMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    // ZORCRDUnderlyingTypeConst
    virtual void SetUnderlyingQueryType(uint16_t underlying_query_type) = 0;
    virtual uint16_t GetUnderlyingQueryType() = 0;
    virtual void SetIsQueryMarginQty(uint8_t is_query_margin_qty) = 0;  // ZORIsQueryMarginQtyConst
    virtual uint8_t GetIsQueryMarginQty() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqMarginExtQueryMarginUnderlyingMsg() = default;
    ZORReqMarginExtQueryMarginUnderlyingMsg(const ZORReqMarginExtQueryMarginUnderlyingMsg&) =
        delete;
    ZORReqMarginExtQueryMarginUnderlyingMsg& operator=(
        const ZORReqMarginExtQueryMarginUnderlyingMsg&) = delete;
};

// Asks for the private financing amounts of a margin account. Starts with currency "CNY". Sent
// with ZORZovuvORI::ReqMarginTradingAvailableAmtQuery.
class ZOR_API ZORReqMarginTradingAvailableAmtQueryMsg {
public:
    static ZORReqMarginTradingAvailableAmtQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginTradingAvailableAmtQueryMsg* msg);

    virtual ~ZORReqMarginTradingAvailableAmtQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;

protected:
    ZORReqMarginTradingAvailableAmtQueryMsg() = default;
    ZORReqMarginTradingAvailableAmtQueryMsg(const ZORReqMarginTradingAvailableAmtQueryMsg&) =
        delete;
    ZORReqMarginTradingAvailableAmtQueryMsg& operator=(
        const ZORReqMarginTradingAvailableAmtQueryMsg&) = delete;
};

// Asks for the private securities-lending quotas of a margin account, at most return_num in all.
// Sent with ZORZovuvORI::ReqMarginTradingAvailableQtyQuery.
class ZOR_API ZORReqMarginTradingAvailableQtyQueryMsg {
public:
    static ZORReqMarginTradingAvailableQtyQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginTradingAvailableQtyQueryMsg* msg);

    virtual ~ZORReqMarginTradingAvailableQtyQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;

protected:
    ZORReqMarginTradingAvailableQtyQueryMsg() = default;
    ZORReqMarginTradingAvailableQtyQueryMsg(const ZORReqMarginTradingAvailableQtyQueryMsg&) =
        delete;
    ZORReqMarginTradingAvailableQtyQueryMsg& operator=(
        const ZORReqMarginTradingAvailableQtyQueryMsg&) = delete;
};

// Asks for the funds of a margin account. Sent with ZORZovuvORI::ReqMarginFundQuery.
class ZOR_API ZORReqMarginFundQueryMsg {
public:
    static ZORReqMarginFundQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginFundQueryMsg* msg);

    virtual ~ZORReqMarginFundQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;

protected:
    ZORReqMarginFundQueryMsg() = default;
    ZORReqMarginFundQueryMsg(const ZORReqMarginFundQueryMsg&) = delete;
    ZORReqMarginFundQueryMsg& operator=(const ZORReqMarginFundQueryMsg&) = delete;
};

// Asks for the largest quantity a margin order at the given price could have. Starts with
// redeliver_type 255 (ZORRedeliverTypeConst::Default). A price beyond +-999999999.9999, or NaN,
// is kept as given (NaN as 0; one past what the field holds as +-922337203685477.5807) but the
// query is refused when sent (ZORErrorCode::kBasicFieldsError). The refusal stays with the
// object: a later value in range does not lift it, so make a new object rather than reuse one
// that once held such a value. The query carries no order type: its setter does nothing and
// its getter gives ' '. Sent with ZORZovuvORI::ReqMarginMaxOrderQtyQuery.
class ZOR_API ZORReqMarginMaxOrderQtyQueryMsg {
public:
    static ZORReqMarginMaxOrderQtyQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginMaxOrderQtyQueryMsg* msg);

    virtual ~ZORReqMarginMaxOrderQtyQueryMsg();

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
    virtual void SetBusinessType(uint8_t business_type) = 0;  // ZORBusinessTypeConst
    virtual uint8_t GetBusinessType() = 0;
    virtual void SetSide(char side) = 0;  // ZORSideConst
    virtual char GetSide() = 0;
    virtual void SetPrice(double price) = 0;
    virtual double GetPrice() = 0;
    virtual void SetOrderType(char order_type) = 0;
    virtual char GetOrderType() = 0;
    virtual void SetRedeliverType(uint8_t redeliver_type) = 0;  // ZORRedeliverTypeConst
    virtual uint8_t GetRedeliverType() = 0;

protected:
    ZORReqMarginMaxOrderQtyQueryMsg() = default;
    ZORReqMarginMaxOrderQtyQueryMsg(const ZORReqMarginMaxOrderQtyQueryMsg&) = delete;
    ZORReqMarginMaxOrderQtyQueryMsg& operator=(const ZORReqMarginMaxOrderQtyQueryMsg&) = delete;
};

// Asks for the orders of a margin account, at most return_num in all. Starts with side '0',
// return_seq 1 and every other number 0. The order query carries no branch: its branch setter
// does nothing and its getter gives "". Sent with ZORZovuvORI::ReqMarginOrderQuery.
class ZOR_API ZORReqMarginOrderQueryMsg {
public:
    static ZORReqMarginOrderQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginOrderQueryMsg* msg);

    virtual ~ZORReqMarginOrderQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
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
    // ZOROrderQueryConditionConst
    virtual void SetOrderQueryCondition(uint8_t order_query_condition) = 0;
    virtual uint8_t GetOrderQueryCondition() = 0;
    virtual void SetReturnNum(int64_t return_num) = 0;
    virtual int64_t GetReturnNum() = 0;
    virtual void SetReturnSeq(uint8_t return_seq) = 0;
    virtual uint8_t GetReturnSeq() = 0;
    virtual void SetBatchClOrdNo(uint64_t batch_cl_ord_no) = 0;
    virtual uint64_t GetBatchClOrdNo() = 0;

protected:
    ZORReqMarginOrderQueryMsg() = default;
    ZORReqMarginOrderQueryMsg(const ZORReqMarginOrderQueryMsg&) = delete;
    ZORReqMarginOrderQueryMsg& operator=(const ZORReqMarginOrderQueryMsg&) = delete;
};

// Asks for the positions of a margin account, at most return_num in all. The share query carries no
// branch: its branch setter does nothing and its getter gives "". Sent with
// ZORZovuvORI::ReqMarginShareQuery.
class ZOR_API ZORReqMarginShareQueryMsg {
public:
    static ZORReqMarginShareQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginShareQueryMsg* msg);

    virtual ~ZORReqMarginShareQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;
    virtual const char* GetBranchId() = 0;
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
    ZORReqMarginShareQueryMsg() = default;
    ZORReqMarginShareQueryMsg(const ZORReqMarginShareQueryMsg&) = delete;
    ZORReqMarginShareQueryMsg& operator=(const ZORReqMarginShareQueryMsg&) = delete;
};

// Asks for the trades of a margin account, at most return_num in all. Starts with return_seq 1 and
// every other number 0. Sent with ZORZovuvORI::ReqMarginTradeOrderQuery.
class ZOR_API ZORReqMarginTradeOrderQueryMsg {
public:
    static ZORReqMarginTradeOrderQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginTradeOrderQueryMsg* msg);

    virtual ~ZORReqMarginTradeOrderQueryMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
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
    // ZORTradeOrderQueryConditionConst
    virtual void SetTradeOrderQueryCondition(uint8_t trade_order_query_condition) = 0;
    virtual uint8_t GetTradeOrderQueryCondition() = 0;

protected:
    ZORReqMarginTradeOrderQueryMsg() = default;
    ZORReqMarginTradeOrderQueryMsg(const ZORReqMarginTradeOrderQueryMsg&) = delete;
    ZORReqMarginTradeOrderQueryMsg& operator=(const ZORReqMarginTradeOrderQueryMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
