#pragma once

// Response and return classes: read-only views over a received wire message. A class is one row
// table and a few named lines; the table drives the public side's forwarding, the inner
// interface's empty answers, the converter's getters and the print form.
//
// The four classes of one public response (ZORRspExampleMsg):
//   ZORRspExampleMsg             public, abstract: the application's view (a public header)
//   ZORRspExampleMsgImpl         holds the inner object and forwards every operation to it
//   ZORRspExampleMsgImpl::Impl   inner interface: every getter gives its empty value
//   ZORRspExampleMsg_VobMsgY_v8  converter: reads wire message Y (one per wire message read)
//
// How to add a response or return class (in namespace zor::zovuv_ori):
//
//   1. The public class, in its family's public header (zor_rsp_<family>_messages.h, included
//      from zor_rsp_messages.h): ZOR_API; with a factory, static NewMessage/DeleteMessage; a
//      virtual destructor (defined in the .cc); with a byte form `Serialize() const` and
//      `Deserialize`; then every getter as `virtual T GetX() const = 0;` in the order of the
//      class's accessor table (the binary interface). Getters are const because callbacks pass
//      the object as a const pointer; they still write the converter's buffers.
//
//   2. The row table, one row per accessor in slot order (print order too):
//        H(kind, Camel, print, print_name, wire_field)  head field of the converter's message
//        R(kind, Camel, print, print_name, wire_field)  field of the record at the cursor
//        N(kind, Camel, print, print_name, wire_field)  field of the nested record at the
//                                                       sub-record cursor (two-level walks)
//        X(kind, Camel, print, print_name)              the converter's own getter (a constant,
//                                                       a rule, a text kept from a request)
//      Kinds (field_kinds.h): Text<W> (at most W characters), Value<T> (as stored),
//      Fixed<D> (the integer / 10^D). Print formats (print_form.h): Text, Char, Int, Fixed2,
//      Fixed4, Fixed5. Tables compose like the wire tables: a macro may list shared rows.
//        #define ZOR_RSP_ROWS_ZORRspExampleMsg(H, R, N, X)
//            H(Text<16>,        CustId,    Text,   cust_id,   cust_id)
//            R(Fixed<4>,        Price,     Fixed4, price,     price)
//            H(Value<int64_t>,  ClOrdNo,   Int,    cl_ord_no, client_order_no)
//            X(Value<uint8_t>,  OrdSign,   Int,    ord_sign)
//
//   3. The public-side implementation with its inner interface:
//        class ZORRspExampleMsgImpl final : public ZORRspExampleMsg {
//        public:
//            class Impl : public msg::ResponseInner<msg::kByteForm> {   // or kNoByteForm
//            public:
//                ZOR_RSP_INNER(ZOR_RSP_ROWS_ZORRspExampleMsg)
//            };
//            ZOR_RSP_IMPL(ZORRspExampleMsg, ZOR_RSP_ROWS_ZORRspExampleMsg)
//            ZOR_RSP_IMPL_BYTE_FORM     // only with a byte form
//        };
//      or, for the usual class, in one line: ZOR_RSP_IMPL_CLASS(ZORRspExampleMsg,
//      ZOR_RSP_ROWS_ZORRspExampleMsg, kByteForm). Virtuals an inner interface has before its
//      getters (GetTag) go in front of ZOR_RSP_INNER; a class whose Deserialize switches
//      converters writes its own in place of ZOR_RSP_IMPL_BYTE_FORM.
//
//   4. One converter per wire message read:
//        class ZORRspExampleMsg_VobMsgY_v8 final
//            : public msg::ResultView<ZORRspExampleMsg_VobMsgY_v8, ZORRspExampleMsgImpl,
//                                     vob::VobMsgY_v8> {
//        public:
//            using ResultView::ResultView;
//            ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspExampleMsg)
//            uint8_t GetOrdSign() override { ... }               // each X row
//        };
//      A converter with no X rows is one line: ZOR_RSP_CONVERTER_CLASS(ZORRspExampleMsg,
//      VobMsgY_v8, ZOR_RSP_ROWS_ZORRspExampleMsg). A converter of the same class over another
//      wire message reads a table of its own in the same format (rows that differ become X).
//      Where many converters of one class differ from the first by a few rows each, they read
//      the class's table through a table of differences instead (response_sources.h).
//      ResultView gives, by the shape of the wire message: the cursors, Serialize/Deserialize/
//      GetWireMsg, First/Next/IsLast/IsFinal/Advance (below) and ToString. What a class does
//      differently is a member that hides the base's (dispatch calls them on the converter's
//      own type; a return's tagged byte form, say), or the hook OnDeserialized(). Texts a
//      converter keeps from a saved request: ZOR_RSP_KEPT_TEXT(Camel, W). A converter over
//      something else than a wire message (an FPGA reply record) derives from the inner
//      interface itself and prints with msg::PrintView<ZORRspExampleMsgImpl>(text, *this).
//
//   5. With a factory, in the .cc: ZOR_RSP_FACTORY(ZORRspExampleMsg, Converter), that is
//      msg::NewResponse<ZORRspExampleMsgImpl, Converter>() and
//      msg::DeleteResponse<ZORRspExampleMsgImpl>(msg). A class whose Deserialize switches
//      converters starts with its bare inner interface (every getter empty) and builds the
//      converter a frame asks for with msg::NewView<Converter>(), swapping it in once loaded
//      (client/messages/responses/cash_order_results.cc).
//
//   6. Tests: ZOR_CHECK_RSP_ROWS (tests/client/messages/rsp_row_check.h) runs every H, R and N
//      row against its wire field, checks the inner defaults, the vtable slots of the public
//      class and the whole print form; then the class's own rules (X rows) and its walk.
//
// The walk dispatch drives (msg::WalkResult):
//   view.First() when kIterator; then repeat: view.Next(); flag = kFinal ? view.IsFinal(n)
//   : view.IsLast(); callback(flag); view.Advance() when kIterator; until view.IsLast().
//   A flat message (no record group) gives one callback, flagged; a message with records gives
//   one per record present (never more than the bytes hold, whatever the count word claims) and
//   one with empty record fields when there is none.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/messages/framework/delete_message.h"
#include "client/messages/framework/field_kinds.h"
#include "client/messages/framework/print_form.h"
#include "client/messages/framework/text_buffer.h"
#include "client/messages/framework/wire_fields.h"
#include "client/wire/external_message_base.h"
#include "client/wire/wire_message.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// What an inner interface answers where it has nothing to read: "", 0, 0.0, NUL.
template <class T>
T EmptyValue() {
    if constexpr (std::is_same_v<T, const char*>) {
        return "";
    } else {
        return T{};
    }
}

inline constexpr bool kByteForm = true;
inline constexpr bool kNoByteForm = false;

// The operations every inner interface has ahead of its getters.
template <bool ByteForm>
class ResponseInner;

template <>
class ResponseInner<kNoByteForm> {
public:
    static constexpr bool kHasByteForm = false;
    virtual ~ResponseInner() = default;
};

// A class with a factory: the byte form, and the wire message DeleteMessage deletes.
template <>
class ResponseInner<kByteForm> {
public:
    static constexpr bool kHasByteForm = true;
    virtual ~ResponseInner() = default;
    virtual ZORSerializedMsg Serialize() { return {}; }
    virtual bool Deserialize(const ZORSerializedMsg&) { return false; }
    virtual vob::ExternalMessageBase* GetWireMsg() { return nullptr; }
};

// The record group the cursor walks, and the group nested in its records.
template <class Wire, bool = Wire::kHasGroups>
struct CursorGroups {
    static constexpr bool kRecords = false;
    static constexpr bool kNested = false;
};
template <class Wire>
struct CursorGroups<Wire, true> {
    static constexpr bool kRecords = true;
    static constexpr size_t kGroup = static_cast<size_t>(Wire::kCursorGroup);
    using Record = typename vob::wire::KindAt<typename Wire::Layout, kGroup>::Record;
    static constexpr bool kNested = Wire::kNestedCursorGroup >= 0;
    static constexpr size_t kNestedGroup =
        kNested ? static_cast<size_t>(Wire::kNestedCursorGroup) : 0;
};
template <class Groups, bool = Groups::kRecords>
struct RecordOf {
    using Type = void;
};
template <class Groups>
struct RecordOf<Groups, true> {
    using Type = typename Groups::Record;
};
template <class Groups, bool = Groups::kNested>
struct NestedRecordOf {
    using Type = void;
};
template <class Groups>
struct NestedRecordOf<Groups, true> {
    using Type = typename vob::wire::KindAt<typename Groups::Record, Groups::kNestedGroup>::Record;
};

ZOR_MSG_FIELD_PROBE(last_index)
ZOR_MSG_FIELD_PROBE(total_num)

// The print form of any view of PublicImpl's class into `out`, from the class's table.
template <class PublicImpl, class View>
const char* PrintView(std::string& out, View& view) {
    PrintForm form(out, PublicImpl::kPrintName);
    PublicImpl::ZorPrint(form, view);
    return form.Finish();
}

// The converter base over wire message Wire, for the public class whose implementation is
// PublicImpl. The wire message is never owned (DeleteMessage deletes it for a NewMessage object).
//
// Shapes, chosen by the wire message:
//   flat (no group)   Next does nothing; IsLast and IsFinal are true
//   records           record cursor from -1; First/Advance move the wire's own iterator, whose
//                     record Serialize gives; Next +1; IsLast at the last record present
//   nested records    Next and IsLast walk (record, nested record) pairs; a record without
//                     nested records is visited once
//   paged             (a head with last_index and total_num) IsFinal: the last record the whole
//                     query delivers, across pages
template <class Derived, class PublicImpl, class Wire>
class ResultView : public PublicImpl::Impl {
    using Groups = CursorGroups<Wire>;

public:
    using Inner = typename PublicImpl::Impl;
    using WireMessage = Wire;
    using WireLayout = typename Wire::Layout;

    static constexpr bool kRecords = Groups::kRecords;
    static constexpr bool kNested = Groups::kNested;
    static constexpr bool kPaged =
        Has_last_index<WireLayout>::value && Has_total_num<WireLayout>::value;
    // Whether dispatch calls First/Advance, and gives IsFinal (else IsLast) as the flag. A
    // class that differs declares its own constants.
    static constexpr bool kIterator = kRecords;
    static constexpr bool kFinal = !kRecords || kPaged;

    explicit ResultView(Wire* wire) : wire_(wire) {}
    ResultView(const ResultView&) = delete;
    ResultView& operator=(const ResultView&) = delete;

    // ---- Byte form (the inner interface's, for a class with a factory)

    // The message as this view delivers it: in a walk, cut to the wire iterator's record (the
    // whole message when the group is empty); an object made by NewMessage, the whole message.
    ZORSerializedMsg Serialize() {
        if (wire_ == nullptr) return {};
        if constexpr (kRecords) {
            if (!whole_message_) {
                std::string_view record = wire_->ExtractCurrentRecord();
                return {static_cast<uint32_t>(record.size()), record.data()};
            }
        }
        return {wire_->Size(), wire_->Data()};
    }
    // A copy of one whole frame replaces the message (the view then reads its first record);
    // anything else changes nothing.
    bool Deserialize(const ZORSerializedMsg& bytes) {
        if (wire_ == nullptr || !wire_->LoadFrame(bytes.data, bytes.size)) return false;
        if constexpr (kRecords) {
            record_cursor_ = 0;
            if constexpr (kNested) sub_record_cursor_ = 0;
            wire_->CursorBegin();
        }
        self().OnDeserialized();
        return true;
    }
    vob::ExternalMessageBase* GetWireMsg() { return wire_; }

    // NewMessage's object keeps a copy: Serialize gives its whole message.
    void ServeWholeMessage() { whole_message_ = true; }

    // ---- The walk

    void First() {
        static_assert(kRecords, "a flat message has no record iterator");
        if (wire_ != nullptr) wire_->CursorBegin();
    }
    void Advance() {
        static_assert(kRecords, "a flat message has no record iterator");
        if (wire_ != nullptr) wire_->CursorNext();
    }
    void Next() {
        if constexpr (kNested) {
            ++sub_record_cursor_;
            if (static_cast<uint32_t>(sub_record_cursor_) >= NestedCount()) {
                ++record_cursor_;
                sub_record_cursor_ = 0;
            }
        } else if constexpr (kRecords) {
            ++record_cursor_;
        }
    }
    bool IsLast() {
        if constexpr (kRecords) {
            return wire_ == nullptr || self().PageEnd();
        } else {
            return true;
        }
    }
    // The paging rule: true at the end of a page that is the answer's last (last_index + 1 >=
    // total_num) or that holds at least the return_num records the caller asked for.
    bool IsFinal(int64_t return_num) {
        static_assert(kFinal, "this view has no final-record test: dispatch passes IsLast");
        if constexpr (kRecords && kPaged) {
            if (wire_ == nullptr) return true;
            const bool page_end = self().PageEnd();
            const auto last_index = static_cast<int64_t>(Head<WireLayout::k_last_index>());
            const auto total_num = static_cast<int64_t>(Head<WireLayout::k_total_num>());
            const bool all_in = last_index == INT64_MAX || last_index + 1 >= total_num;
            if (all_in && page_end) return true;
            if (return_num == 0 || return_num > static_cast<int64_t>(RecordCount())) return false;
            return page_end;
        } else {
            return true;
        }
    }

    // Whole records of this message, as far as its bytes hold them (the count word is the
    // peer's claim): a record the bytes cut short and what follows it are not records; nested
    // records of the record at the cursor likewise (0 off the records).
    uint32_t RecordCount() const {
        static_assert(kRecords, "a flat message has no records");
        if (wire_ == nullptr) return 0;
        const uint32_t present = wire_->template PresentRecordCount<Groups::kGroup>();
        const vob::wire::RecordCut cut = Cut();
        return cut.cut ? std::min(present, cut.index) : present;
    }
    // The record of this message the bytes cut short, if any: a walk stops before it.
    vob::wire::RecordCut Cut() const {
        if constexpr (kRecords) {
            if (wire_ != nullptr) return wire_->template CutRecord<Groups::kGroup>();
        }
        return {};
    }
    uint32_t NestedCount() const {
        if constexpr (kNested) {
            if (wire_ == nullptr) return 0;
            return wire_->template PresentRecordCount2<Groups::kGroup, Groups::kNestedGroup>(
                RecordIndex());
        } else {
            return 0;
        }
    }
    // Whether the cursor stands on the last record of this message.
    bool PageEnd() const {
        if (RecordIndex() + 1 < RecordCount()) return false;
        if constexpr (kNested) {
            return static_cast<uint32_t>(sub_record_cursor_) + 1 >= NestedCount();
        } else {
            return true;
        }
    }

    int32_t record_cursor() const { return record_cursor_; }
    int32_t sub_record_cursor() const { return sub_record_cursor_; }

    // ---- Print form

    const char* ToString() { return PrintView<PublicImpl>(print_, self()); }
    // The print form after what `out` holds, no text of its own made.
    void AppendPrint(std::string& out) {
        PrintForm form(out, PublicImpl::kPrintName, PrintForm::Append{});
        PublicImpl::ZorPrint(form, self());
        form.Finish();
    }

    // Hook a class may hide: runs after Deserialize loaded a frame.
    void OnDeserialized() {}

protected:
    // What the row macros read through. An index of -1 reads as out of range.
    using RecordLayout = typename RecordOf<Groups>::Type;
    using NestedLayout = typename NestedRecordOf<Groups>::Type;
    uint32_t RecordIndex() const { return static_cast<uint32_t>(record_cursor_); }
    uint32_t SubRecordIndex() const { return static_cast<uint32_t>(sub_record_cursor_); }
    template <size_t K>
    auto Head() const {
        return wire_->template Get<K>();
    }
    template <size_t F>
    auto Record() const {
        return wire_->template Get1<Groups::kGroup, F>(RecordIndex());
    }
    template <size_t F>
    auto Nested() const {
        return wire_->template Get2<Groups::kGroup, Groups::kNestedGroup, F>(RecordIndex(),
                                                                             SubRecordIndex());
    }

    int32_t record_cursor_ = -1;
    int32_t sub_record_cursor_ = -1;
    Wire* wire_;
    bool whole_message_ = false;
    std::string print_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// Deletes a converter that owns its wire message (one NewView made) with that message.
struct DeleteView {
    template <class View>
    void operator()(View* view) const {
        delete view->GetWireMsg();
        delete view;
    }
};
template <class View>
using OwnedView = std::unique_ptr<View, DeleteView>;

// A converter over a default wire message of its own, whose Serialize gives the whole message:
// what NewMessage holds, and what a class that switches converters builds in Deserialize.
template <class View>
OwnedView<View> NewView() {
    auto wire = std::make_unique<typename View::WireMessage>();
    auto view = std::make_unique<View>(wire.get());
    view->ServeWholeMessage();
    wire.release();
    return OwnedView<View>(view.release());
}

// A new object of a class with a factory: a default wire message, the converter over it and
// the public-side implementation over the converter.
template <class PublicImpl, class View>
typename PublicImpl::PublicClass* NewResponse() {
    OwnedView<View> view = NewView<View>();
    auto* impl = new PublicImpl(view.get());
    view.release();
    return impl;
}

// Walks a result as dispatch does: First where the view has it; then per record Next, the
// callback with the last-record flag (IsFinal(return_num) where the view has it, else IsLast),
// Advance where the view has it; it stops after the callback in which IsLast is true.
template <class View, class Callback>
void WalkResult(View& view, int64_t return_num, Callback&& callback) {
    if constexpr (View::kIterator) view.First();
    for (;;) {
        view.Next();
        bool flag;
        if constexpr (View::kFinal) {
            flag = view.IsFinal(return_num);
        } else {
            flag = view.IsLast();
        }
        callback(flag);
        if constexpr (View::kIterator) view.Advance();
        if (view.IsLast()) return;
    }
}

// The three objects of an answer as dispatch holds them for one callback: the wire message over
// received bytes (wrapped, not copied; or the default message of a rejection), the converter
// and the public object.
template <class PublicImpl, class View>
struct ResponseOnStack {
    using Wire = typename View::WireMessage;
    ResponseOnStack() : view(&wire), impl(&view) {}
    ResponseOnStack(const char* data, uint32_t size) : wire(data, size), view(&wire), impl(&view) {}
    ResponseOnStack(const ResponseOnStack&) = delete;
    ResponseOnStack& operator=(const ResponseOnStack&) = delete;

    Wire wire;
    View view;
    PublicImpl impl;
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor

// ---- Row expansion -----------------------------------------------------------------------------

// clang-format off

#define ZOR_RSP_RET(kind) ZOR_MSG_KIND(kind)::Ret

// The inner interface: every getter gives its empty value.
#define ZOR_RSP_INNER_ROW(kind, Camel, ...)                            \
    virtual ZOR_RSP_RET(kind) Get##Camel() {                           \
        return ::zor::zovuv_ori::msg::EmptyValue<ZOR_RSP_RET(kind)>(); \
    }
#define ZOR_RSP_INNER(ROWS) \
    ROWS(ZOR_RSP_INNER_ROW, ZOR_RSP_INNER_ROW, ZOR_RSP_INNER_ROW, ZOR_RSP_INNER_ROW)

// The public-side implementation: one pointer to the inner object, every getter forwarded, the
// print form over any view of the class.
#define ZOR_RSP_FORWARD_ROW(kind, Camel, ...) \
    ZOR_RSP_RET(kind) Get##Camel() const override { return inner->Get##Camel(); }
#define ZOR_RSP_PRINT_ROW(kind, Camel, print, name, field) form.print(#name, view.Get##Camel());
#define ZOR_RSP_PRINT_ROW_X(kind, Camel, print, name) form.print(#name, view.Get##Camel());
#define ZOR_RSP_IMPL(Public, ROWS)                                                           \
public:                                                                                      \
    using PublicClass = Public;                                                              \
    static constexpr const char* kPrintName = #Public;                                       \
    explicit Public##Impl(Impl* inner_object) : inner(inner_object) {}                       \
    Public##Impl(const Public##Impl&) = delete;                                              \
    Public##Impl& operator=(const Public##Impl&) = delete;                                   \
    ROWS(ZOR_RSP_FORWARD_ROW, ZOR_RSP_FORWARD_ROW, ZOR_RSP_FORWARD_ROW, ZOR_RSP_FORWARD_ROW) \
    template <class View>                                                                    \
    static void ZorPrint(::zor::zovuv_ori::msg::PrintForm& form, View& view) {               \
        ROWS(ZOR_RSP_PRINT_ROW, ZOR_RSP_PRINT_ROW, ZOR_RSP_PRINT_ROW, ZOR_RSP_PRINT_ROW_X)   \
    }                                                                                        \
    /* Not deleted here: DeleteMessage deletes it for a NewMessage object. */                \
    Impl* inner;

#define ZOR_RSP_IMPL_BYTE_FORM                                                 \
    ZORSerializedMsg Serialize() const override { return inner->Serialize(); } \
    bool Deserialize(const ZORSerializedMsg& bytes) override { return inner->Deserialize(bytes); }

// The converter: a getter per H, R and N row over the wire field, with its text buffer.
#define ZOR_RSP_READ(kind, Camel, source)                        \
public:                                                          \
    ZOR_RSP_RET(kind) Get##Camel() override {                    \
        return ZOR_MSG_KIND(kind)::From(source, zor_##Camel##_); \
    }                                                            \
                                                                 \
private:                                                         \
    ZOR_MSG_KIND(kind)::Buffer zor_##Camel##_;
#define ZOR_RSP_READ_H(kind, Camel, print, name, field) \
    ZOR_RSP_READ(kind, Camel, this->template Head<WireLayout::k_##field>())
#define ZOR_RSP_READ_R(kind, Camel, print, name, field) \
    ZOR_RSP_READ(kind, Camel, this->template Record<RecordLayout::k_##field>())
#define ZOR_RSP_READ_N(kind, Camel, print, name, field) \
    ZOR_RSP_READ(kind, Camel, this->template Nested<NestedLayout::k_##field>())
#define ZOR_RSP_READ_X(kind, Camel, print, name)
#define ZOR_RSP_READS(ROWS)                                              \
    ROWS(ZOR_RSP_READ_H, ZOR_RSP_READ_R, ZOR_RSP_READ_N, ZOR_RSP_READ_X) \
public:

// The usual classes in one line each: the public-side implementation with its inner interface
// (FORM kByteForm or kNoByteForm), and a converter Public_Wire that reads every row of ROWS.
#define ZOR_RSP_BYTE_FORM_kByteForm ZOR_RSP_IMPL_BYTE_FORM
#define ZOR_RSP_BYTE_FORM_kNoByteForm
#define ZOR_RSP_IMPL_CLASS(Public, ROWS, FORM)                                                  \
    class Public##Impl final : public Public {                                                  \
    public:                                                                                     \
        class Impl : public ::zor::zovuv_ori::msg::ResponseInner<::zor::zovuv_ori::msg::FORM> { \
        public:                                                                                 \
            ZOR_RSP_INNER(ROWS)                                                                 \
        };                                                                                      \
        ZOR_RSP_IMPL(Public, ROWS)                                                              \
        ZOR_RSP_BYTE_FORM_##FORM                                                                \
    };
#define ZOR_RSP_CONVERTER_CLASS(Public, Wire, ROWS)                               \
    class Public##_##Wire final                                                   \
        : public ::zor::zovuv_ori::msg::ResultView<Public##_##Wire, Public##Impl, \
                                                   ::zor::vob::Wire> {            \
    public:                                                                       \
        using ResultView::ResultView;                                             \
        ZOR_RSP_READS(ROWS)                                                       \
    };
// The same for a class dispatch walks by the cursor alone (no First/Advance of the wire's record
// iterator: a class without a byte form that reads its records by index).
#define ZOR_RSP_CURSOR_CONVERTER_CLASS(Public, Wire, ROWS)                        \
    class Public##_##Wire final                                                   \
        : public ::zor::zovuv_ori::msg::ResultView<Public##_##Wire, Public##Impl, \
                                                   ::zor::vob::Wire> {            \
    public:                                                                       \
        using ResultView::ResultView;                                             \
        static constexpr bool kIterator = false;                                  \
        ZOR_RSP_READS(ROWS)                                                       \
    };
// The same over a view template of the family's own (VIEW<Converter, PublicImpl, Wire>, derived
// from ResultView), for a family whose converters all differ from ResultView alike.
#define ZOR_RSP_CONVERTER_CLASS_ON(VIEW, Public, Wire, ROWS)                                       \
    class Public##_##Wire final : public VIEW<Public##_##Wire, Public##Impl, ::zor::vob::Wire> {   \
        using ZorView = VIEW<Public##_##Wire, Public##Impl, ::zor::vob::Wire>;                     \
                                                                                                   \
    public:                                                                                        \
        using ZorView::ZorView;                                                                    \
        ZOR_RSP_READS(ROWS)                                                                        \
    };

// NewMessage and DeleteMessage of a class with a factory over its converter, in the class's .cc.
#define ZOR_RSP_FACTORY(Public, Converter)                                    \
    Public* Public::NewMessage() {                                            \
        return ::zor::zovuv_ori::msg::NewResponse<Public##Impl, Converter>(); \
    }                                                                         \
    void Public::DeleteMessage(Public* msg) {                                 \
        ::zor::zovuv_ori::msg::DeleteResponse<Public##Impl>(msg);             \
    }

// A text the converter keeps, copied in by dispatch from the saved request (at most W
// characters of (text, length)); empty until then.
#define ZOR_RSP_KEPT_TEXT(Camel, W)                                            \
public:                                                                        \
    void Set##Camel(const char* text, uint32_t length) {                       \
        zor_##Camel##_.Assign(text != nullptr ? std::string_view(text, length) \
                                              : std::string_view());           \
    }                                                                          \
    const char* Get##Camel() override { return zor_##Camel##_.c_str(); }       \
                                                                               \
private:                                                                       \
    ::zor::zovuv_ori::msg::TextBuffer<W> zor_##Camel##_;                       \
                                                                               \
public:
// clang-format on
