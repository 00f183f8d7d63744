#pragma once

// Transfer requests: funds between bank and securities accounts, with external systems and
// between the trading engine's cash and margin partitions, credit amounts between partitions,
// shares with external systems, and the real-time fund query that travels the same way. Money
// amounts are doubles carried with four decimals; an amount beyond +-99999999999.9999, or NaN,
// is kept as given (NaN as 0; one past what the field holds as +-922337203685477.5807) but the
// request is refused when sent (ZORErrorCode::kBasicFieldsError). The refusal stays with the
// object: a later value in range does not lift it, so make a new object rather than reuse one
// that once held such a value.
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

// Moves funds between the customer's bank account and fund account. Currency starts as "CNY".
// Sent with ZORZovuvORI::ReqCashBankSecuritiesFundTransferOther.
class ZOR_API ZORReqCashBankSecuritiesFundTransferOtherMsg {
public:
    static ZORReqCashBankSecuritiesFundTransferOtherMsg* NewMessage();
    static void DeleteMessage(ZORReqCashBankSecuritiesFundTransferOtherMsg* msg);

    virtual ~ZORReqCashBankSecuritiesFundTransferOtherMsg();
    // The frame the request will be sent as; valid until the request changes.
    virtual ZORSerializedMsg Serialize() = 0;
    // Replaces the request's content by a copy of one whole frame; false, with the request
    // unchanged, for anything else.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16 characters
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;  // ZORMarketIDConst
    virtual uint16_t GetMarketId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    virtual void SetTransferWay(uint8_t transfer_way) = 0;
    virtual uint8_t GetTransferWay() = 0;
    virtual void SetTransferValue(double transfer_value) = 0;
    virtual double GetTransferValue() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetFundPassword(const char* fund_password) = 0;
    virtual const char* GetFundPassword() = 0;
    virtual void SetBankPassword(const char* bank_password) = 0;
    virtual const char* GetBankPassword() = 0;
    virtual void SetRemark(const char* remark) = 0;  // the getter gives at most 1000
    virtual const char* GetRemark() = 0;

protected:
    ZORReqCashBankSecuritiesFundTransferOtherMsg() = default;
    ZORReqCashBankSecuritiesFundTransferOtherMsg(
        const ZORReqCashBankSecuritiesFundTransferOtherMsg&) = delete;
    ZORReqCashBankSecuritiesFundTransferOtherMsg& operator=(
        const ZORReqCashBankSecuritiesFundTransferOtherMsg&) = delete;
};

// Moves funds of a cash account to or from an external system. Currency is "CNY". Sent with
// ZORZovuvORI::ReqCashExtFundTransferOther.
class ZOR_API ZORReqCashExtFundTransferOtherMsg {
public:
    static ZORReqCashExtFundTransferOtherMsg* NewMessage();
    static void DeleteMessage(ZORReqCashExtFundTransferOtherMsg* msg);

    virtual ~ZORReqCashExtFundTransferOtherMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetTransferWay(uint8_t transfer_way) = 0;
    virtual uint8_t GetTransferWay() = 0;
    virtual void SetTransferValue(double transfer_value) = 0;
    virtual double GetTransferValue() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetFundProperty(char fund_property) = 0;
    virtual char GetFundProperty() = 0;

protected:
    ZORReqCashExtFundTransferOtherMsg() = default;
    ZORReqCashExtFundTransferOtherMsg(const ZORReqCashExtFundTransferOtherMsg&) = delete;
    ZORReqCashExtFundTransferOtherMsg& operator=(const ZORReqCashExtFundTransferOtherMsg&) = delete;
};

// Asks for the funds of a cash account as they stand right now. Sent with
// ZORZovuvORI::ReqCashExtRealtimeFundQuery.
class ZOR_API ZORReqCashExtRealtimeFundQueryMsg {
public:
    static ZORReqCashExtRealtimeFundQueryMsg* NewMessage();
    static void DeleteMessage(ZORReqCashExtRealtimeFundQueryMsg* msg);

    virtual ~ZORReqCashExtRealtimeFundQueryMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;

protected:
    ZORReqCashExtRealtimeFundQueryMsg() = default;
    ZORReqCashExtRealtimeFundQueryMsg(const ZORReqCashExtRealtimeFundQueryMsg&) = delete;
    ZORReqCashExtRealtimeFundQueryMsg& operator=(const ZORReqCashExtRealtimeFundQueryMsg&) = delete;
};

// Moves funds of a cash account between two partitions of the trading engine. Currency is
// "CNY". Sent with ZORZovuvORI::ReqCashExternalInsTETransFundReq.
class ZOR_API ZORReqCashExternalInsTETransFundReqMsg {
public:
    static ZORReqCashExternalInsTETransFundReqMsg* NewMessage();
    static void DeleteMessage(ZORReqCashExternalInsTETransFundReqMsg* msg);

    virtual ~ZORReqCashExternalInsTETransFundReqMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetFundOutAccountId(const char* fund_out_account_id) = 0;  // 12
    virtual const char* GetFundOutAccountId() = 0;
    virtual void SetFundOutMarketId(uint16_t fund_out_market_id) = 0;
    virtual uint16_t GetFundOutMarketId() = 0;
    virtual void SetFundInAccountId(const char* fund_in_account_id) = 0;  // 12
    virtual const char* GetFundInAccountId() = 0;
    virtual void SetFundInMarketId(uint16_t fund_in_market_id) = 0;
    virtual uint16_t GetFundInMarketId() = 0;
    virtual void SetValue(double value) = 0;
    virtual double GetValue() = 0;
    virtual void SetFundProperty(char fund_property) = 0;
    virtual char GetFundProperty() = 0;

protected:
    ZORReqCashExternalInsTETransFundReqMsg() = default;
    ZORReqCashExternalInsTETransFundReqMsg(const ZORReqCashExternalInsTETransFundReqMsg&) = delete;
    ZORReqCashExternalInsTETransFundReqMsg& operator=(
        const ZORReqCashExternalInsTETransFundReqMsg&) = delete;
};

// Moves shares to or from an external system. The value is a share count, sent as given. Sent
// with ZORZovuvORI::ReqExtShareTransfer.
class ZOR_API ZORReqExtShareTransferMsg {
public:
    static ZORReqExtShareTransferMsg* NewMessage();
    static void DeleteMessage(ZORReqExtShareTransferMsg* msg);

    virtual ~ZORReqExtShareTransferMsg();
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetAccountId(const char* account_id) = 0;  // 12
    virtual const char* GetAccountId() = 0;
    virtual void SetSecurityId(const char* security_id) = 0;  // 8
    virtual const char* GetSecurityId() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetTransferType(uint8_t transfer_type) = 0;
    virtual uint8_t GetTransferType() = 0;
    virtual void SetValue(int64_t value) = 0;
    virtual int64_t GetValue() = 0;

protected:
    ZORReqExtShareTransferMsg() = default;
    ZORReqExtShareTransferMsg(const ZORReqExtShareTransferMsg&) = delete;
    ZORReqExtShareTransferMsg& operator=(const ZORReqExtShareTransferMsg&) = delete;
};

// Moves credit-buy amount between two partitions of the trading engine. Sent with
// ZORZovuvORI::ReqExternalInsTETransCrdbuyAmountReq.
class ZOR_API ZORReqExternalInsTETransCrdbuyAmountReqMsg {
public:
    static ZORReqExternalInsTETransCrdbuyAmountReqMsg* NewMessage();
    static void DeleteMessage(ZORReqExternalInsTETransCrdbuyAmountReqMsg* msg);

    virtual ~ZORReqExternalInsTETransCrdbuyAmountReqMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetFundOutAccountId(const char* fund_out_account_id) = 0;  // 12
    virtual const char* GetFundOutAccountId() = 0;
    virtual void SetFundOutMarketId(uint16_t fund_out_market_id) = 0;
    virtual uint16_t GetFundOutMarketId() = 0;
    virtual void SetFundInAccountId(const char* fund_in_account_id) = 0;  // 12
    virtual const char* GetFundInAccountId() = 0;
    virtual void SetFundInMarketId(uint16_t fund_in_market_id) = 0;
    virtual uint16_t GetFundInMarketId() = 0;
    virtual void SetValue(double value) = 0;
    virtual double GetValue() = 0;

protected:
    ZORReqExternalInsTETransCrdbuyAmountReqMsg() = default;
    ZORReqExternalInsTETransCrdbuyAmountReqMsg(const ZORReqExternalInsTETransCrdbuyAmountReqMsg&) =
        delete;
    ZORReqExternalInsTETransCrdbuyAmountReqMsg& operator=(
        const ZORReqExternalInsTETransCrdbuyAmountReqMsg&) = delete;
};

// Moves credit amount (its total, fund and stock parts) between two partitions of the trading
// engine. Sent with ZORZovuvORI::ReqExternalInsTETransCreditAmountReq.
class ZOR_API ZORReqExternalInsTETransCreditAmountReqMsg {
public:
    static ZORReqExternalInsTETransCreditAmountReqMsg* NewMessage();
    static void DeleteMessage(ZORReqExternalInsTETransCreditAmountReqMsg* msg);

    virtual ~ZORReqExternalInsTETransCreditAmountReqMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetFundOutAccountId(const char* fund_out_account_id) = 0;  // 12
    virtual const char* GetFundOutAccountId() = 0;
    virtual void SetFundOutMarketId(uint16_t fund_out_market_id) = 0;
    virtual uint16_t GetFundOutMarketId() = 0;
    virtual void SetFundInAccountId(const char* fund_in_account_id) = 0;  // 12
    virtual const char* GetFundInAccountId() = 0;
    virtual void SetFundInMarketId(uint16_t fund_in_market_id) = 0;
    virtual uint16_t GetFundInMarketId() = 0;
    virtual void SetTotalValue(double total_value) = 0;
    virtual double GetTotalValue() = 0;
    virtual void SetFundValue(double fund_value) = 0;
    virtual double GetFundValue() = 0;
    virtual void SetStocksValue(double stocks_value) = 0;
    virtual double GetStocksValue() = 0;

protected:
    ZORReqExternalInsTETransCreditAmountReqMsg() = default;
    ZORReqExternalInsTETransCreditAmountReqMsg(const ZORReqExternalInsTETransCreditAmountReqMsg&) =
        delete;
    ZORReqExternalInsTETransCreditAmountReqMsg& operator=(
        const ZORReqExternalInsTETransCreditAmountReqMsg&) = delete;
};

// Moves funds of a margin account to or from an external system. Sent with
// ZORZovuvORI::ReqMarginExtFundTransferOther.
class ZOR_API ZORReqMarginExtFundTransferOtherMsg {
public:
    static ZORReqMarginExtFundTransferOtherMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExtFundTransferOtherMsg* msg);

    virtual ~ZORReqMarginExtFundTransferOtherMsg();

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
    virtual void SetTransferWay(uint8_t transfer_way) = 0;
    virtual uint8_t GetTransferWay() = 0;
    virtual void SetTransferValue(double transfer_value) = 0;
    virtual double GetTransferValue() = 0;
    virtual void SetMarketId(uint16_t market_id) = 0;
    virtual uint16_t GetMarketId() = 0;

protected:
    ZORReqMarginExtFundTransferOtherMsg() = default;
    ZORReqMarginExtFundTransferOtherMsg(const ZORReqMarginExtFundTransferOtherMsg&) = delete;
    ZORReqMarginExtFundTransferOtherMsg& operator=(const ZORReqMarginExtFundTransferOtherMsg&) =
        delete;
};

// Moves funds of a margin account between two partitions of the trading engine. Fund property
// starts as '0'. Sent with ZORZovuvORI::ReqMarginExternalInsTETransFundReq.
class ZOR_API ZORReqMarginExternalInsTETransFundReqMsg {
public:
    static ZORReqMarginExternalInsTETransFundReqMsg* NewMessage();
    static void DeleteMessage(ZORReqMarginExternalInsTETransFundReqMsg* msg);

    virtual ~ZORReqMarginExternalInsTETransFundReqMsg();

    virtual void SetCustId(const char* cust_id) = 0;  // 16
    virtual const char* GetCustId() = 0;
    virtual void SetFundAccountId(const char* fund_account_id) = 0;  // 16
    virtual const char* GetFundAccountId() = 0;
    virtual void SetBranchId(const char* branch_id) = 0;  // 10
    virtual const char* GetBranchId() = 0;
    virtual void SetCurrency(const char* currency) = 0;  // 4
    virtual const char* GetCurrency() = 0;
    virtual void SetFundOutAccountId(const char* fund_out_account_id) = 0;  // 12
    virtual const char* GetFundOutAccountId() = 0;
    virtual void SetFundOutMarketId(uint16_t fund_out_market_id) = 0;
    virtual uint16_t GetFundOutMarketId() = 0;
    virtual void SetFundInAccountId(const char* fund_in_account_id) = 0;  // 12
    virtual const char* GetFundInAccountId() = 0;
    virtual void SetFundInMarketId(uint16_t fund_in_market_id) = 0;
    virtual uint16_t GetFundInMarketId() = 0;
    virtual void SetValue(double value) = 0;
    virtual double GetValue() = 0;
    virtual void SetFundProperty(char fund_property) = 0;
    virtual char GetFundProperty() = 0;

protected:
    ZORReqMarginExternalInsTETransFundReqMsg() = default;
    ZORReqMarginExternalInsTETransFundReqMsg(const ZORReqMarginExternalInsTETransFundReqMsg&) =
        delete;
    ZORReqMarginExternalInsTETransFundReqMsg& operator=(
        const ZORReqMarginExternalInsTETransFundReqMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
