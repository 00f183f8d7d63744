#pragma once

// Converters of one class over several wire messages that differ from one another by a few
// rows. The class's row table (response.h) says what its first converter reads; every other
// converter answers the same rows, except those its sources table names:
//
//   struct ExampleOverY {                                  // the converter over Y
//       using Wire = vob::VobMsgY_v8;
//       using ClOrdNo = msg::Field<Wire::Layout::k_orig_cl_ord_no>;   // another field
//       using ExecId = msg::None;                                      // the empty value
//       using CashMargin = msg::Blank;                                 // ' '
//       using OrdSign = ExampleSignRule;                               // a rule of the class
//   };
//   class ZORRspExampleMsg_VobMsgY_v8 final
//       : public msg::SourcedView<ZORRspExampleMsg_VobMsgY_v8, ZORRspExampleMsgImpl,
//                                 ExampleOverY> {
//   public:
//       using SourcedView::SourcedView;
//       ZOR_RSP_SOURCED_READS(ZOR_RSP_ROWS_ZORRspExampleMsg)
//   };
//
// An H, R or N row the table does not name reads the row's field of the table's wire message;
// when that message has no such field the converter does not compile, so the table must name
// every row it cannot read. An X row has no field: every table names its source. Tables
// compose by inheritance (rules several converters share sit in a base struct), so a class's
// converters read as the list of how each departs from the first.
//
// A source is a type with
//   template <class Kind, class View, class Buffer>
//   static typename Kind::Ret Answer(View& view, Buffer& buffer)
// (Kind: the row's kind; Buffer: the getter's buffer, Kind::Buffer). The class's own rules are
// sources too; they reach the wire through view.ReadHead<K>() and view.ReadRecord<K>().

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "client/messages/framework/response.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// Field K of the head of the converter's own wire message.
template <size_t K>
struct Field {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View& view, Buffer& buffer) {
        return Kind::From(view.template ReadHead<K>(), buffer);
    }
};

// Field K of the record at the cursor (the record layout's index).
template <size_t K>
struct RecordField {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View& view, Buffer& buffer) {
        return Kind::From(view.template ReadRecord<K>(), buffer);
    }
};

// Field K of the nested record at the sub-record cursor.
template <size_t K>
struct NestedField {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View& view, Buffer& buffer) {
        return Kind::From(view.template ReadNested<K>(), buffer);
    }
};

// The empty value of the getter: "", 0, 0.0, NUL.
struct None {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View&, Buffer&) {
        return EmptyValue<typename Kind::Ret>();
    }
};

// A blank, for a character the message does not carry.
struct Blank {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View&, Buffer&) {
        static_assert(std::is_same_v<typename Kind::Ret, char>, "a blank is a character");
        return ' ';
    }
};

// A fixed number.
template <int64_t V>
struct Constant {
    template <class Kind, class View, class Buffer>
    static typename Kind::Ret Answer(View&, Buffer&) {
        return static_cast<typename Kind::Ret>(V);
    }
};

// A text the converter composes and keeps itself (the row's kind when no field is copied).
struct BuiltText {
    using Ret = const char*;
    using Buffer = NoBuffer;
};

// The converter base over the wire message of Sources::Wire: ResultView with the reads that
// sources use.
template <class Derived, class PublicImpl, class Sources>
class SourcedView : public ResultView<Derived, PublicImpl, typename Sources::Wire> {
    using Base = ResultView<Derived, PublicImpl, typename Sources::Wire>;

public:
    using SourceTable = Sources;
    using Base::Base;

    template <size_t K>
    auto ReadHead() const {
        return this->template Head<K>();
    }
    template <size_t K>
    auto ReadRecord() const {
        return this->template Record<K>();
    }
    template <size_t K>
    auto ReadNested() const {
        return this->template Nested<K>();
    }
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor

// clang-format off

// The source of row Camel: the table's, else DEFAULT (which names the row's field through S,
// so that a wire message without that field only matters when the table leaves the row to it).
#define ZOR_RSP_SOURCED_GETTER(kind, Camel, DEFAULT)                                 \
private:                                                                             \
    template <class S>                                                               \
    static auto ZorSourceOf##Camel(int) -> typename S::Camel;                        \
    template <class S>                                                               \
    static DEFAULT ZorSourceOf##Camel(long);                                         \
                                                                                     \
public:                                                                              \
    ZOR_RSP_RET(kind) Get##Camel() override {                                        \
        using Source = decltype(ZorSourceOf##Camel<SourceTable>(0));                 \
        return Source::template Answer<ZOR_MSG_KIND(kind)>(*this, zor_##Camel##_);  \
    }                                                                                \
                                                                                     \
private:                                                                             \
    ZOR_MSG_KIND(kind)::Buffer zor_##Camel##_;

#define ZOR_RSP_SOURCED_H(kind, Camel, print, name, field)                              \
    ZOR_RSP_SOURCED_GETTER(kind, Camel,                                                 \
                           ::zor::zovuv_ori::msg::Field<S::Wire::Layout::k_##field>)
#define ZOR_RSP_SOURCED_R(kind, Camel, print, name, field)                              \
    ZOR_RSP_SOURCED_GETTER(kind, Camel,                                                 \
        ::zor::zovuv_ori::msg::RecordField<::zor::zovuv_ori::msg::RecordOf<             \
            ::zor::zovuv_ori::msg::CursorGroups<typename S::Wire>>::Type::k_##field>)
#define ZOR_RSP_SOURCED_N(kind, Camel, print, name, field)                              \
    ZOR_RSP_SOURCED_GETTER(kind, Camel,                                                 \
        ::zor::zovuv_ori::msg::NestedField<::zor::zovuv_ori::msg::NestedRecordOf<       \
            ::zor::zovuv_ori::msg::CursorGroups<typename S::Wire>>::Type::k_##field>)
// An X row has no field to fall back on: without a source in the table, no overload matches.
#define ZOR_RSP_SOURCED_X(kind, Camel, print, name)                                     \
    ZOR_RSP_SOURCED_GETTER(kind, Camel, typename S::Camel)

// Every row of ROWS answered through the converter's sources table.
#define ZOR_RSP_SOURCED_READS(ROWS)                                                     \
    ROWS(ZOR_RSP_SOURCED_H, ZOR_RSP_SOURCED_R, ZOR_RSP_SOURCED_N, ZOR_RSP_SOURCED_X)    \
public:
// clang-format on
