#pragma once

// Public request classes over a wire message: a class is its row table and a few named lines.
// The setters write straight into the wire message, so a filled request is already its frame.
//
// How to add a request (in namespace zor::zovuv_ori):
//
//   1. The public class, in client/messages/include/zor_zovuv_ori/zor_req_messages.h: ZOR_API,
//      static NewMessage/DeleteMessage, a virtual destructor, Serialize/Deserialize when the
//      class has a byte form, then the accessors as pure virtuals, setter before getter, in the
//      order its accessor table gives (that order is the binary interface). Define the
//      destructor in the class's .cc so its type information lives in the library.
//
//   2. Its row table, one row per accessor pair in any order:
//        F(kind, Camel, wire_field)              the accessor reads and writes wire_field
//        M(kind, Camel, wire_field, rec_field)   and also mirrors into the fast record
//      Kinds (field_kinds.h): Text<W> (getter width W), Value<T> (passed through), Quantity,
//      Price, Amount, SolePrice (scaled doubles raising range bit 0 or 1), UncheckedQuantity/
//      Price, DigestPassword, PublicKeyPassword or UnkeyedPublicKeyPassword, NoOp<T> (its
//      wire_field may be `none`), NoOpAs<value> (a NoOp whose getter gives that value). A
//      password is transformed once: writing cust_id later derives it again from the kept
//      clear text, and one stored before the transforms were installed takes its transform
//      when SetClientSeqId stamps the request.
//        #define ZOR_REQ_ROWS_ZORReqExampleMsg(F, M)
//            F(Text<16>,         CustId,   cust_id)
//            F(DigestPassword,   Password, password)
//            F(Quantity,         OrderQty, order_qty)
//            F(NoOp<uint16_t>,   OpuId,    none)    // a field this message lacks
//
//   3. Its print table, in print order: P(format, print_name, Camel), format one of Text,
//      Masked (a password: "******" when set, nothing when empty), Char, Int, Fixed2, Fixed4.
//        #define ZOR_PRINT_ZORReqExampleMsg(P)
//            P(Text, cust_id, CustId) P(Masked, password, Password) P(Fixed2, order_qty, OrderQty)
//
//   4. The implementation; a class that is nothing but its tables is one line,
//        ZOR_WIRE_REQUEST_CLASS(ZORReqExampleMsg, vob::VobMsgExample_v8, "(order_qty)")
//      and otherwise:
//        class ZORReqExampleMsgImpl final
//            : public msg::WireRequest<ZORReqExampleMsgImpl, vob::VobMsgExample_v8,
//                                      msg::Request<ZORReqExampleMsg>> {
//        public:
//            using WireRequest::WireRequest;
//            static constexpr const char* kRangeBit0Text = "(order_qty)";  // if it has bit 0
//            ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqExampleMsg)
//            ZOR_REQUEST_PRINT("ZORReqExampleMsg", ZOR_PRINT_ZORReqExampleMsg)
//        };
//      A fourth template argument names the fast record the class mirrors (fast::QReqNewOrder
//      or fast::QReqCancelOrder); SetClientSeqId and SetOrderWay then mirror too. What a class
//      does differently is a named member that hides the engine's (SetOrderWay of the margin
//      orders, say) or a hook: OnWritten<K>(stored) after each accessor's write (a second
//      record kept in step), OnDeserialized() after a frame was loaded.
//
//   5. NewMessage: `new ZORReqExampleMsgImpl(wire)` over a default wire message with the
//      class's presets written through the wire setters (msg::NewRequest, new_request.h, does
//      both); DeleteMessage: msg::DeleteRequest(msg).
//      The implementation never deletes its wire message (the journal builds one over a message
//      it owns to print it).
//
//   6. Tests: ZOR_CHECK_ROWS(ZOR_REQ_ROWS_ZORReqExampleMsg) (tests/client/messages/row_check.h)
//      runs every row against the wire (and record) fields; then the presets, the print form
//      and a Serialize/Deserialize round trip. The framework's own cases need no repeating.
//      tests/client/messages/made_request.h has them for a class made by its NewMessage
//      (ZOR_CHECK_ROWS_OF, CheckByteForm, CheckSessionFields, PasswordThenKey).
//
// The engine's members implement Request<Public>'s internal operations without naming them
// `override`: a class without a byte form has no Serialize to override, and the engine serves
// both shapes. Session fields a wire message lacks are written nowhere and read as 0 or "".

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "client/messages/framework/delete_message.h"
#include "client/messages/framework/field_kinds.h"
#include "client/messages/framework/print_form.h"
#include "client/messages/framework/request.h"
#include "client/messages/framework/text_buffer.h"
#include "client/messages/framework/wire_fields.h"
#include "client/messages/records/fpga_records.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// The fast record a request keeps beside its wire message, when it has one.
template <class Record>
struct MirrorRecord {
    static constexpr bool kPresent = true;
    MirrorRecord() { InitRecord(Record{}, bytes); }
    char bytes[Record::kSize] = {};
};
template <>
struct MirrorRecord<void> {
    static constexpr bool kPresent = false;
};

template <class Derived, class Wire, class Base, class Record = void>
class WireRequest : public Base {
public:
    using WireMessage = Wire;
    using WireLayout = typename Wire::Layout;
    // The field indexes the row macros name (`none` for a field the message lacks).
    using ZorFields = RowFields<WireLayout>;
    using RecordLayout = Record;
    static constexpr const char* kRangeBit0Text = "";

    // Views `wire`, which stays the caller's to delete (DeleteMessage does).
    explicit WireRequest(Wire* wire) : wire_(wire) {}
    WireRequest(const WireRequest&) = delete;
    WireRequest& operator=(const WireRequest&) = delete;

    // ---- Byte form

    ZORSerializedMsg Serialize() { return {wire_->Size(), wire_->Data()}; }
    // A copy of one whole frame replaces the wire message's; anything else changes nothing. The
    // next send stamps the session fields again either way.
    bool Deserialize(const ZORSerializedMsg& bytes) {
        this->m_instance_id = -1;
        if (!wire_->LoadFrame(bytes.data, bytes.size)) return false;
        self().ZorForgetSecrets();
        self().OnDeserialized();
        return true;
    }

    // ---- Internal operations of the request path

    const char* ToString() {
        PrintForm form(print_, Derived::kPrintName);
        self().ZorPrint(form);
        return form.Finish();
    }
    // The print form after what `out` holds, no text of its own made.
    void AppendPrint(std::string& out) {
        PrintForm form(out, Derived::kPrintName, PrintForm::Append{});
        self().ZorPrint(form);
        form.Finish();
    }
    const char* Data() { return wire_->Data(); }
    uint32_t Size() { return wire_->Size(); }
    vob::ExternalMessageBase* GetWireMsg() { return wire_; }

    // The request path stamps every send with it: a password stored before the library's
    // start-up installed its transform takes the transform now.
    void SetClientSeqId(int64_t value) {
        self().ZorSealPasswords();
        WriteClientSeqId(*wire_, value);
        if constexpr (MirrorRecord<Record>::kPresent) {
            fast::Put<typename Record::request_id>(record_.bytes, value);
        }
    }
    int64_t GetClientSeqId() { return ReadClientSeqId(*wire_); }
    void SetClientOrderTime(int64_t value) { WriteClientOrderTime(*wire_, value); }
    int64_t GetClientOrderTime() { return ReadClientOrderTime(*wire_); }

    void SetOrderWay(const char* text) {
        if (text == nullptr) return;
        WriteOrderWay(*wire_, text);
        if constexpr (MirrorRecord<Record>::kPresent) {
            fast::Put<typename Record::order_way>(record_.bytes, text);
        }
    }
    const char* GetOrderWay() { return order_way_.Assign(ReadOrderWay(*wire_)); }
    void SetClientFeatureCode(const char* text) { WriteClientFeatureCode(*wire_, text); }
    const char* GetClientFeatureCode() {
        return client_feature_code_.Assign(ReadClientFeatureCode(*wire_));
    }

    bool Check() { return this->range_flags == 0; }
    std::string BadFieldText() { return RangeText(this->range_flags, Derived::kRangeBit0Text); }

    char* GetFastRecord() {
        if constexpr (MirrorRecord<Record>::kPresent) {
            return record_.bytes;
        } else {
            return nullptr;
        }
    }
    uint32_t GetFastRecordSize() {
        if constexpr (MirrorRecord<Record>::kPresent) {
            return Record::kSize;
        } else {
            return 0;
        }
    }
    const char* GetConstFastRecord() { return GetFastRecord(); }

    // Hooks a class may hide. OnDeserialized runs after Deserialize loaded a frame; OnWritten
    // after an accessor wrote wire field K, with what it stored (the text, the value, the
    // scaled integer), to keep a record of the class's own in step:
    //   template <size_t K, class V> void OnWritten(const V& stored) {
    //       if constexpr (K == WireLayout::k_cust_id) fast::Put<...>(summary_, stored);
    //   }
    void OnDeserialized() {}
    template <size_t K, class V>
    void OnWritten(const V&) {}

protected:
    // What the row macros expand to.
    template <class Kind, size_t K>
    void SetField(typename Kind::Buffer& buffer, typename Kind::Arg value) {
        if (auto stored = Kind::template Set<K>(*wire_, this->range_flags, buffer, value)) {
            AfterWrite<K>(*stored);
        }
    }
    template <class Kind, size_t K, class F>
    void SetMirroredField(typename Kind::Buffer& buffer, typename Kind::Arg value) {
        static_assert(MirrorRecord<Record>::kPresent, "an M row needs the class's fast record");
        if constexpr (MirrorRecord<Record>::kPresent) {
            if (auto stored = Kind::template Set<K>(*wire_, this->range_flags, buffer, value)) {
                Kind::template Mirror<F>(record_.bytes, *stored);
                AfterWrite<K>(*stored);
            }
        }
    }
    template <class Kind, size_t K>
    typename Kind::Ret GetField(typename Kind::Buffer& buffer) {
        return Kind::template Get<K>(*wire_, buffer);
    }
    template <class Kind, size_t K>
    void RekeyField(typename Kind::Buffer& buffer) {
        Kind::template Rekey<K>(*wire_, buffer);
    }
    template <class Kind, size_t K>
    void SealField(typename Kind::Buffer& buffer) {
        Kind::template Seal<K>(*wire_, buffer);
    }

    Wire* wire_;
    MirrorRecord<Record> record_;
    TextBuffer<32> order_way_;
    TextBuffer<1000> client_feature_code_;
    std::string print_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    // A new cust_id is the key of the password transforms: derive them again.
    template <size_t K, class V>
    void AfterWrite(const V& stored) {
        if constexpr (Has_cust_id<WireLayout>::value) {
            if constexpr (K == WireLayout::k_cust_id) self().ZorRekeyPasswords();
        }
        self().template OnWritten<K>(stored);
    }
};

// ---- Row expansion -----------------------------------------------------------------------------

#define ZOR_REQ_ACCESSOR_F(kind, Camel, wire)                                                   \
public:                                                                                         \
    void Set##Camel(ZOR_MSG_KIND(kind)::Arg value) override {                                   \
        this->template SetField<ZOR_MSG_KIND(kind), ZorFields::k_##wire>(buffer_##Camel##_,    \
                                                                          value);               \
    }                                                                                           \
    ZOR_MSG_KIND(kind)::Ret Get##Camel() override {                                             \
        return this->template GetField<ZOR_MSG_KIND(kind), ZorFields::k_##wire>(               \
            buffer_##Camel##_);                                                                 \
    }                                                                                           \
                                                                                                \
private:                                                                                        \
    ZOR_MSG_KIND(kind)::Buffer buffer_##Camel##_;
#define ZOR_REQ_ACCESSOR_M(kind, Camel, wire, rec)                                              \
public:                                                                                         \
    void Set##Camel(ZOR_MSG_KIND(kind)::Arg value) override {                                   \
        this->template SetMirroredField<ZOR_MSG_KIND(kind), ZorFields::k_##wire,               \
                                        RecordLayout::rec>(buffer_##Camel##_, value);           \
    }                                                                                           \
    ZOR_MSG_KIND(kind)::Ret Get##Camel() override {                                             \
        return this->template GetField<ZOR_MSG_KIND(kind), ZorFields::k_##wire>(               \
            buffer_##Camel##_);                                                                 \
    }                                                                                           \
                                                                                                \
private:                                                                                        \
    ZOR_MSG_KIND(kind)::Buffer buffer_##Camel##_;
#define ZOR_REQ_REKEY_F(kind, Camel, wire) \
    this->template RekeyField<ZOR_MSG_KIND(kind), ZorFields::k_##wire>(buffer_##Camel##_);
#define ZOR_REQ_REKEY_M(kind, Camel, wire, rec) ZOR_REQ_REKEY_F(kind, Camel, wire)
#define ZOR_REQ_SEAL_F(kind, Camel, wire) \
    this->template SealField<ZOR_MSG_KIND(kind), ZorFields::k_##wire>(buffer_##Camel##_);
#define ZOR_REQ_SEAL_M(kind, Camel, wire, rec) ZOR_REQ_SEAL_F(kind, Camel, wire)
#define ZOR_REQ_FORGET_F(kind, Camel, wire) ZOR_MSG_KIND(kind)::Forget(buffer_##Camel##_);
#define ZOR_REQ_FORGET_M(kind, Camel, wire, rec) ZOR_REQ_FORGET_F(kind, Camel, wire)

// The accessors of ROWS over the wire message (and the mirror record of M rows).
#define ZOR_REQUEST_ACCESSORS(ROWS)                                     \
    ROWS(ZOR_REQ_ACCESSOR_F, ZOR_REQ_ACCESSOR_M)                        \
public:                                                                 \
    void ZorRekeyPasswords() { ROWS(ZOR_REQ_REKEY_F, ZOR_REQ_REKEY_M) } \
    void ZorSealPasswords() { ROWS(ZOR_REQ_SEAL_F, ZOR_REQ_SEAL_M) }    \
    void ZorForgetSecrets() { ROWS(ZOR_REQ_FORGET_F, ZOR_REQ_FORGET_M) }

// The implementation of a request that is nothing but its tables, in namespace zor::zovuv_ori:
// Public##Impl over Wire, with the rows ZOR_REQ_ROWS_##Public and the print table
// ZOR_PRINT_##Public, raising range bit 0 as BIT0_TEXT ("" when no row can raise it).
#define ZOR_WIRE_REQUEST_CLASS(Public, Wire, BIT0_TEXT)                                       \
    class Public##Impl final                                                                  \
        : public ::zor::zovuv_ori::msg::WireRequest<Public##Impl, Wire,                       \
                                                    ::zor::zovuv_ori::msg::Request<Public>> { \
    public:                                                                                   \
        using WireRequest::WireRequest;                                                       \
        static constexpr const char* kRangeBit0Text = BIT0_TEXT;                              \
        ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_##Public)                                          \
        ZOR_REQUEST_PRINT(#Public, ZOR_PRINT_##Public)                                        \
    };

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
