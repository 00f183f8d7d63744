#pragma once

// What the request path sees of every request: the internal operations it calls on the object
// the application handed it, and the two members it reads and writes. Request<Public> sits
// between a public request class and its implementations; a business-type family names it as
// its base (ZORReqCashCancelOrderMsgBase), a simple request derives from it directly. Since
// every object a request class's NewMessage (or NewMessageFast) makes is a Request<Public>, the
// request path reaches it with static_cast<Request<Public>*>(msg).

#include <cstdint>
#include <string>

#include "client/wire/external_message_base.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

template <class Public>
class Request : public Public {
public:
    using PublicClass = Public;

    // The print form, kept in the object until the next call.
    virtual const char* ToString() = 0;
    // The bytes to send: the wire message's frame (a fast request: its record).
    virtual const char* Data() = 0;
    virtual uint32_t Size() = 0;
    // The owned wire message; null for a fast request.
    virtual vob::ExternalMessageBase* GetWireMsg() = 0;
    virtual void SetClientSeqId(int64_t client_seq_id) = 0;
    virtual int64_t GetClientSeqId() = 0;
    virtual void SetClientOrderTime(int64_t time_stamp) = 0;
    virtual int64_t GetClientOrderTime() = 0;
    virtual void SetOrderWay(const char* order_way) = 0;
    virtual const char* GetOrderWay() = 0;
    virtual void SetClientFeatureCode(const char* client_feature_code) = 0;
    virtual const char* GetClientFeatureCode() = 0;
    // False once a setter flagged a value out of range; the request path then refuses it.
    virtual bool Check() = 0;
    // The texts of the flagged fields, "(order_qty)(price)" for example.
    virtual std::string BadFieldText() = 0;
    // The FPGA record of the cash order and cash cancel requests; null and 0 elsewhere.
    virtual char* GetFastRecord() { return nullptr; }
    virtual uint32_t GetFastRecordSize() { return 0; }
    virtual const char* GetConstFastRecord() { return nullptr; }
    // A fast request gives its send slot back; nothing for the others.
    virtual void ReleaseFastRecord() {}

    // The instance id of the API object that last stamped the session fields; -1 when fresh or
    // after Deserialize, and for a fast request the id of the API object that made it.
    int32_t m_instance_id = -1;
    // kQuantityRange | kPriceRange (field_kinds.h); only ever set.
    uint8_t range_flags = 0;
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
