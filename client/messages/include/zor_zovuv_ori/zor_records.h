#pragma once

// The session records: what the application hands to Login and GetClientFeatureCode, and what
// the library tells it about its customers and its connection.
//
// The order of the virtual functions of each class is the binary interface: never reorder them.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"

namespace zor {
namespace zovuv_ori {

// The customer to log in (ZORZovuvORI::Login). Made by NewMessage, freed by DeleteMessage;
// Login only reads it, so one object may be reused. Texts longer than their field are cut;
// a null text leaves the field as it is.
class ZOR_API ZORLoginProperty {
public:
    // Empty texts, login mode 2 (fund account id), connect channel 0 (soft channel).
    static ZORLoginProperty* NewMessage();
    // Frees `msg`; nothing for null.
    static void DeleteMessage(ZORLoginProperty* msg);

    virtual ~ZORLoginProperty();
    // At most 16 characters. Login needs it set (an empty text counts).
    virtual void SetUserId(const char* user_id) = 0;
    virtual const char* GetUserId() const = 0;
    // At most 10 characters.
    virtual void SetBranchId(const char* branch_id) = 0;
    virtual const char* GetBranchId() const = 0;
    // At most 1000 characters. Login needs it set (an empty text counts). Never printed.
    virtual void SetPassword(const char* password) = 0;
    virtual const char* GetPassword() const = 0;
    // ZORLoginModeConst: 1 customer id, 2 fund account id.
    virtual void SetLoginMode(uint8_t login_mode) = 0;
    virtual uint8_t GetLoginMode() const = 0;
    virtual void SetExtraData(const char* extra_data) = 0;
    virtual const char* GetExtraData() const = 0;
    // ZORConnectChannelConst: 0 soft channel, 1 hard (FPGA) channel.
    virtual void SetConnectChannel(uint8_t connect_channel) = 0;
    virtual uint8_t GetConnectChannel() const = 0;

protected:
    ZORLoginProperty() = default;
};

// One logged-in customer as the gateway answered its login: fund accounts (index i from 0),
// each with its securities accounts (index j from 0). An index out of range reads the empty
// value. Owned by the library, never deleted by the application: the object and its texts stay
// valid until the instance is released (Release or the destructor), not after. Reading never
// changes it, so any number of threads may read one object at once, OnLogin's thread too, and a
// text stays valid as long as the object.
// A recovered session hands the same objects to OnLogin again. A new login of the customer
// (after a Logout, or a new answer from the gateway) makes a new object, which GetCustomerInfo
// and OnLogin give from then on; an object held from before keeps the answer it was made of.
class ZOR_API ZORCustomerInfo {
public:
    virtual ~ZORCustomerInfo();
    virtual const char* GetCustId() const = 0;
    virtual uint8_t GetIsMultiPartitions() const = 0;
    virtual uint32_t GetFundAccountCount() const = 0;
    virtual const char* GetFundAccountId(uint32_t i) const = 0;
    virtual const char* GetBranchId(uint32_t i) const = 0;
    virtual uint32_t GetAccountCount(uint32_t i) const = 0;
    virtual const char* GetAccountId(uint32_t i, uint32_t j) const = 0;
    virtual uint16_t GetMarketId(uint32_t i, uint32_t j) const = 0;
    virtual uint8_t GetAccountRole(uint32_t i, uint32_t j) const = 0;
    virtual uint8_t GetPartitionNo(uint32_t i, uint32_t j) const = 0;
    // 1 while the instance's FPGA channel is connected, else 0; as of the last time the
    // library handed the object out.
    virtual uint8_t GetConnectChannel() const = 0;

protected:
    ZORCustomerInfo() = default;
};

// The state of an instance's connection (ZORZovuvORI::GetConnectionInfo): one object per
// instance, the same at every call, valid as long as its ZORZovuvORI object (after Release too,
// until the object is destroyed). The subscription result follows each subscription answer of the
// gateway; the channel is as of the latest GetConnectionInfo call. Any number of threads may
// read it, also while another calls GetConnectionInfo; each value is read on its own.
class ZOR_API ZORConnectionInfo {
public:
    virtual ~ZORConnectionInfo();
    virtual int32_t GetInstanceId() const = 0;
    // ZORMultiChannelResultTypeConst of the last subscription answer; 255 before any.
    virtual uint8_t GetMultiChannelResult() const = 0;
    // 1 when the FPGA connection is open, else 0.
    virtual uint8_t GetConnectChannel() const = 0;

protected:
    ZORConnectionInfo() = default;
};

// The parts of the client feature code text that ZORZovuvORI::GetClientFeatureCode joins:
// prefix;IIP=..;IPORT=..;LIP=..;MAC=..;HD=..;PCN=..;CPU=..;PI=..;VOL=..@suffix. Made by
// NewMessage with every part empty, freed by DeleteMessage. A null text leaves a part as it is.
class ZOR_API ClientFeatureCode {
public:
    static ClientFeatureCode* NewMessage();
    // Frees `msg`; nothing for null.
    static void DeleteMessage(ClientFeatureCode* msg);

    virtual ~ClientFeatureCode();
    virtual void SetPrefix(const char* value) = 0;
    virtual const char* GetPrefix() const = 0;
    virtual void SetIIP(const char* value) = 0;
    virtual const char* GetIIP() const = 0;
    virtual void SetIPORT(const char* value) = 0;
    virtual const char* GetIPORT() const = 0;
    virtual void SetLIP(const char* value) = 0;
    virtual const char* GetLIP() const = 0;
    virtual void SetMAC(const char* value) = 0;
    virtual const char* GetMAC() const = 0;
    virtual void SetHD(const char* value) = 0;
    virtual const char* GetHD() const = 0;
    virtual void SetPCN(const char* value) = 0;
    virtual const char* GetPCN() const = 0;
    virtual void SetCPU(const char* value) = 0;
    virtual const char* GetCPU() const = 0;
    virtual void SetPI(const char* value) = 0;
    virtual const char* GetPI() const = 0;
    virtual void SetVOL(const char* value) = 0;
    virtual const char* GetVOL() const = 0;
    virtual void SetSuffix(const char* value) = 0;
    virtual const char* GetSuffix() const = 0;

protected:
    ClientFeatureCode() = default;
};

}  // namespace zovuv_ori
}  // namespace zor
