#pragma once

// Fast requests: the same public class as a normal request, but the setters write a fast
// record in place in a send slot of the FPGA connection, and the fast entry point sends that
// slot. A fast class reuses its family's row and print tables; only the rows with a record
// field (M rows) reach the record, the others set nothing and read empty:
//
//   class ZORReqExampleMsg_Fast final
//       : public msg::FastRequest<ZORReqExampleMsg_Fast, fast::QReqCancelOrder,
//                                 ZORReqExampleMsgBase, 32> {
//   public:
//       ZOR_FAST_ACCESSORS(ZOR_REQ_ROWS_ZORReqExampleMsg)
//       ZOR_REQUEST_PRINT("ZORReqExampleMsg", ZOR_PRINT_ZORReqExampleMsg)
//   };
//   ZORReqExampleMsg* ZORReqExampleMsg::NewMessageFast(ZORZovuvORI* api) {
//       return msg::NewFastMessage<ZORReqExampleMsg_Fast>(api);
//   }
//
// A text getter of a fast request gives the text its setter was given, cut to the field's
// width and without trailing white space. After ReleaseFastRecord every setter is harmless and
// every number reads 0.

#include <cstdint>
#include <memory>
#include <string>

#include "client/messages/fast/fast_slot.h"
#include "client/messages/framework/delete_message.h"
#include "client/messages/framework/field_kinds.h"
#include "client/messages/framework/print_form.h"
#include "client/messages/framework/request.h"
#include "client/messages/framework/text_buffer.h"
#include "client/messages/records/fpga_records.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// `OrderWayWidth`: how much of the order way the getter keeps.
template <class Derived, class Record, class Base, uint32_t OrderWayWidth>
class FastRequest : public Base {
public:
    using RecordLayout = Record;
    static constexpr const char* kRangeBit0Text = "";

    FastRequest() = default;
    FastRequest(const FastRequest&) = delete;
    FastRequest& operator=(const FastRequest&) = delete;

    // Borrows a slot from the source's pool and makes it a fresh record owned by the source's
    // instance. False, with nothing held, when there is no pool or no free slot.
    bool Acquire(const fast::FastSlotSource& source) {
        if (!slot_.Borrow(source, Record::kSize)) return false;
        InitRecord(Record{}, slot_.data());
        this->m_instance_id = source.instance_id;
        return true;
    }

    // ---- Byte form: a fast request has none.

    ZORSerializedMsg Serialize() { return {}; }
    bool Deserialize(const ZORSerializedMsg&) { return false; }

    // ---- Internal operations of the request path

    const char* ToString() {
        PrintForm form(print_, Derived::kPrintName);
        static_cast<Derived&>(*this).ZorPrint(form);
        return form.Finish();
    }
    const char* Data() { return slot_.data(); }
    uint32_t Size() { return Record::kSize; }
    vob::ExternalMessageBase* GetWireMsg() { return nullptr; }

    void SetClientSeqId(int64_t value) {
        if (char* rec = slot_.data()) fast::Put<typename Record::request_id>(rec, value);
    }
    int64_t GetClientSeqId() {
        const char* rec = slot_.data();
        return rec != nullptr ? fast::Get<typename Record::request_id>(rec) : 0;
    }
    void SetClientOrderTime(int64_t) {}
    int64_t GetClientOrderTime() { return 0; }
    void SetOrderWay(const char* text) {
        if (text == nullptr) return;
        if (char* rec = slot_.data()) fast::Put<typename Record::order_way>(rec, text);
        order_way_.AssignTrimmed(text);
    }
    const char* GetOrderWay() { return order_way_.c_str(); }
    void SetClientFeatureCode(const char*) {}
    const char* GetClientFeatureCode() { return ""; }

    bool Check() { return this->range_flags == 0; }
    std::string BadFieldText() { return RangeText(this->range_flags, Derived::kRangeBit0Text); }

    char* GetFastRecord() { return slot_.data(); }
    uint32_t GetFastRecordSize() { return Record::kSize; }
    const char* GetConstFastRecord() { return slot_.data(); }
    void ReleaseFastRecord() { slot_.Release(); }

protected:
    template <class Kind, class F>
    void SetRecordField(typename Kind::Buffer& buffer, typename Kind::Arg value) {
        Kind::template SetRecord<F>(slot_.data(), this->range_flags, buffer, value);
    }
    template <class Kind, class F>
    typename Kind::Ret GetRecordField(typename Kind::Buffer& buffer) {
        return Kind::template GetRecord<F>(slot_.data(), buffer);
    }

    fast::FastSlot slot_;
    TextBuffer<OrderWayWidth> order_way_;
    std::string print_;
};

// NewMessageFast: the fast request of `api`'s instance, or null when `api` is null, has no FPGA
// connection or no free slot (the object made for the attempt is freed again).
template <class Fast>
typename Fast::PublicClass* NewFastMessage(ZORZovuvORI* api) {
    if (api == nullptr) return nullptr;
    auto request = std::make_unique<Fast>();
    if (!request->Acquire(fast::ResolveFastSlotSource(api))) return nullptr;
    return request.release();
}

// ---- Row expansion: the family's rows, record fields only -------------------------------------

#define ZOR_FAST_ACCESSOR_F(kind, Camel, wire)                                   \
public:                                                                          \
    void Set##Camel(ZOR_MSG_KIND(kind)::Arg) override {}                         \
    ZOR_MSG_KIND(kind)::Ret Get##Camel() override { return ZOR_MSG_KIND(kind)::Empty(); }
#define ZOR_FAST_ACCESSOR_M(kind, Camel, wire, rec)                                           \
public:                                                                                       \
    void Set##Camel(ZOR_MSG_KIND(kind)::Arg value) override {                                 \
        this->template SetRecordField<ZOR_MSG_KIND(kind), RecordLayout::rec>(                 \
            buffer_##Camel##_, value);                                                        \
    }                                                                                         \
    ZOR_MSG_KIND(kind)::Ret Get##Camel() override {                                           \
        return this->template GetRecordField<ZOR_MSG_KIND(kind), RecordLayout::rec>(          \
            buffer_##Camel##_);                                                               \
    }                                                                                         \
                                                                                              \
private:                                                                                      \
    ZOR_MSG_KIND(kind)::Buffer buffer_##Camel##_;

#define ZOR_FAST_ACCESSORS(ROWS) \
    ROWS(ZOR_FAST_ACCESSOR_F, ZOR_FAST_ACCESSOR_M) \
public:

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
