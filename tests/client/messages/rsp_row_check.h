#pragma once

// Checks a response class against its own row table. A class's test needs one line for all of
// its H, R and N rows, the inner interface's empty answers, the public class's vtable and the
// whole print form:
//
//   ResponseOnStack<ZORRspExampleMsgImpl, Converter> rows;   // over a default wire message
//   ZOR_CHECK_RSP_ROWS(rows, ZOR_RSP_ROWS_ZORRspExampleMsg);
//
// Every H, R and N row's wire field gets a value of its own (texts longer than any getter, so
// the cut shows; numbers with every byte distinct), the cursor is put on the first (nested)
// record, and every getter is checked, through the public object, against its field as the wire
// reads it. X rows are the class's own: they are printed but not checked here. The expected
// print form is built from the getters' results with formatting of its own.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/messages/framework/field_kinds.h"
#include "client/messages/framework/response.h"
#include "tests/client/messages/row_check.h"

namespace zor_test {

// The vtable slot of a virtual member function. Under the Itanium C++ ABI a pointer to a virtual
// member holds 1 + the slot's byte offset in the vtable; slots 0 and 1 are the destructor's.
template <class F>
long VirtualSlot(F member) {
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t), "an Itanium member function pointer");
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof(words));
    if ((words[0] & 1) == 0) return -1;  // not virtual
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// The value a row's field gets: `n` characters of text, or a number with every byte distinct.
inline std::string RspSeedText(size_t n, int seed) { return Pattern(n, seed); }
inline uint64_t RspSeedNumber(int seed) {
    return 0x8102030405060708ULL + 0x0101010101010101ULL * static_cast<uint64_t>(seed);
}

// The layout that holds a field of level 0 (head), 1 (record) or 2 (nested record).
template <int Level, class L, size_t G, size_t G2>
struct RspFieldLayout {
    using Type = L;
};
template <class L, size_t G, size_t G2>
struct RspFieldLayout<1, L, G, G2> {
    using Type = typename zor::vob::wire::KindAt<L, G>::Record;
};
template <class L, size_t G, size_t G2>
struct RspFieldLayout<2, L, G, G2> {
    using Type =
        typename zor::vob::wire::KindAt<typename RspFieldLayout<1, L, G, G2>::Type, G2>::Record;
};

template <class Kind>
struct RspFixedKind : std::false_type {};
template <int D, uint8_t Bit>
struct RspFixedKind<zor::zovuv_ori::msg::Fixed<D, Bit>> : std::true_type {};

// Writes row `seed`'s value into field K of the head (Level 0), of record 0 (Level 1) or of
// nested record (0, 0) (Level 2). A text is one character longer than the widest getter; a
// fixed-point value is small enough to print exactly, and negative for odd rows.
template <int Level, size_t G, size_t G2, size_t K, class Kind, class Wire>
void RspWriteSeed(Wire& wire, int seed) {
    using WK =
        zor::vob::wire::KindAt<typename RspFieldLayout<Level, typename Wire::Layout, G, G2>::Type,
                               K>;
    if constexpr (WK::kText) {
        const std::string text = RspSeedText(1001, seed);
        const auto n = static_cast<uint32_t>(text.size());
        if constexpr (Level == 0) wire.template WriteText<K>(text.c_str(), n);
        if constexpr (Level == 1) wire.template WriteText1<G, K>(0, text.c_str(), n);
        if constexpr (Level == 2) wire.template WriteText2<G, G2, K>(0, 0, text.c_str(), n);
    } else {
        int64_t fixed = 123456789 + 1000003LL * seed;
        if (seed % 2 != 0) fixed = -fixed;
        const auto v = static_cast<typename WK::Value>(
            RspFixedKind<Kind>::value ? static_cast<uint64_t>(fixed) : RspSeedNumber(seed));
        if constexpr (Level == 0) wire.template WriteValue<K>(v);
        if constexpr (Level == 1) wire.template WriteValue1<G, K>(0, v);
        if constexpr (Level == 2) wire.template WriteValue2<G, G2, K>(0, 0, v);
    }
}

// Checks a getter's result against its field as the wire reads it, by the row's kind.
template <class Kind>
struct RspRowCheck;
template <uint32_t W>
struct RspRowCheck<zor::zovuv_ori::msg::Text<W>> {
    static void Check(const char* got, std::string_view field) {
        ASSERT_FALSE(field.empty()) << "the seeded field reads empty";
        EXPECT_EQ(std::string(got), std::string(field.substr(0, W)));
    }
};
template <class T>
struct RspRowCheck<zor::zovuv_ori::msg::Value<T>> {
    template <class V>
    static void Check(T got, V field) {
        EXPECT_EQ(got, static_cast<T>(field));
    }
};
template <int D, uint8_t Bit>
struct RspRowCheck<zor::zovuv_ori::msg::Fixed<D, Bit>> {
    template <class V>
    static void Check(double got, V field) {
        double scale = 1;
        for (int i = 0; i < D; ++i) scale *= 10;
        EXPECT_EQ(got, static_cast<double>(static_cast<int64_t>(field)) / scale);
    }
};

// The print form, formatted here on its own: plain printf formats.
struct RspExpectedPrint {
    std::string text;
    void Field(const char* name, const std::string& value) {
        text.append(name).append("=").append(value).append("|");
    }
    void Text(const char* name, const char* v) { Field(name, v); }
    void Char(const char* name, char v) { Field(name, std::string(1, v)); }
    template <class T>
    void Int(const char* name, T v) {
        if constexpr (std::is_signed_v<T>) {
            Field(name, std::to_string(static_cast<long long>(v)));
        } else {
            Field(name, std::to_string(static_cast<unsigned long long>(v)));
        }
    }
    void Fixed(const char* name, double v, int decimals) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.*f", decimals, v);
        Field(name, buf);
    }
    void Fixed2(const char* name, double v) { Fixed(name, v, 2); }
    void Fixed4(const char* name, double v) { Fixed(name, v, 4); }
    void Fixed5(const char* name, double v) { Fixed(name, v, 5); }
};

}  // namespace zor_test

#define ZOR_CHECK_RSP_WRITE_H(kind, Camel, print, name, field)                              \
    ::zor_test::RspWriteSeed<0, 0, 0, RowsLayout::k_##field, ZOR_MSG_KIND(kind)>(rows_wire, \
                                                                                 rows_seed++);
#define ZOR_CHECK_RSP_WRITE_R(kind, Camel, print, name, field)                                     \
    ::zor_test::RspWriteSeed<1, RowsGroups::kGroup, 0, RowsRecord::k_##field, ZOR_MSG_KIND(kind)>( \
        rows_wire, rows_seed++);
#define ZOR_CHECK_RSP_WRITE_N(kind, Camel, print, name, field)                \
    ::zor_test::RspWriteSeed<2, RowsGroups::kGroup, RowsGroups::kNestedGroup, \
                             RowsNested::k_##field, ZOR_MSG_KIND(kind)>(rows_wire, rows_seed++);
#define ZOR_CHECK_RSP_SKIP_X(kind, Camel, print, name)

#define ZOR_CHECK_RSP_READ(kind, Camel, field_value)                                               \
    {                                                                                              \
        SCOPED_TRACE(#Camel);                                                                      \
        ::zor_test::RspRowCheck<ZOR_MSG_KIND(kind)>::Check(rows_public.Get##Camel(), field_value); \
    }
#define ZOR_CHECK_RSP_READ_H(kind, Camel, print, name, field) \
    ZOR_CHECK_RSP_READ(kind, Camel, rows_wire.template Get<RowsLayout::k_##field>())
#define ZOR_CHECK_RSP_READ_R(kind, Camel, print, name, field) \
    ZOR_CHECK_RSP_READ(kind, Camel,                           \
                       (rows_wire.template Get1<RowsGroups::kGroup, RowsRecord::k_##field>(0)))
#define ZOR_CHECK_RSP_READ_N(kind, Camel, print, name, field)                                 \
    ZOR_CHECK_RSP_READ(kind, Camel,                                                           \
                       (rows_wire.template Get2<RowsGroups::kGroup, RowsGroups::kNestedGroup, \
                                                RowsNested::k_##field>(0, 0)))

#define ZOR_CHECK_RSP_PRINT(kind, Camel, print, name, ...) \
    rows_print.print(#name, rows_public.Get##Camel());
#define ZOR_CHECK_RSP_EMPTY(kind, Camel, ...)             \
    {                                                     \
        SCOPED_TRACE(#Camel);                             \
        using Ret = ZOR_RSP_RET(kind);                    \
        if constexpr (std::is_same_v<Ret, const char*>) { \
            EXPECT_STREQ(rows_empty.Get##Camel(), "");    \
        } else {                                          \
            EXPECT_EQ(rows_empty.Get##Camel(), Ret{});    \
        }                                                 \
    }
// The public getters follow Serialize/Deserialize (or the destructor) in table order; the inner
// ones follow the inner interface's own operations (GetTag included, where a class has it).
#define ZOR_CHECK_RSP_SLOT(kind, Camel, ...)                                                \
    EXPECT_EQ(::zor_test::VirtualSlot(&RowsPublic::Get##Camel), rows_slot++) << #Camel;     \
    if (rows_inner_slot < 0) {                                                              \
        rows_inner_slot = ::zor_test::VirtualSlot(&RowsInner::Get##Camel);                  \
        EXPECT_GE(rows_inner_slot, RowsInner::kHasByteForm ? 5 : 2);                        \
    }                                                                                       \
    EXPECT_EQ(::zor_test::VirtualSlot(&RowsInner::Get##Camel), rows_inner_slot++) << #Camel;

// STACK: a msg::ResponseOnStack over a default wire message, untouched so far. The body is a
// generic lambda so that what a flat class lacks is never looked at.
#define ZOR_CHECK_RSP_ROWS(STACK, ROWS)                                                            \
    [&](auto& rows_stack) {                                                                        \
        auto& rows_wire = rows_stack.wire;                                                         \
        auto& rows_view = rows_stack.view;                                                         \
        auto& rows_public = rows_stack.impl;                                                       \
        using RowsWire = std::remove_reference_t<decltype(rows_wire)>;                             \
        using RowsView = std::remove_reference_t<decltype(rows_view)>;                             \
        using RowsImpl = std::remove_reference_t<decltype(rows_public)>;                           \
        using RowsPublic = typename RowsImpl::PublicClass;                                         \
        using RowsInner = typename RowsImpl::Impl;                                                 \
        /* Layout, record and nested record serve the H, R and N rows: a class may lack any. */  \
        using RowsLayout [[maybe_unused]] = typename RowsWire::Layout;                             \
        using RowsGroups = ::zor::zovuv_ori::msg::CursorGroups<RowsWire>;                          \
        using RowsRecord [[maybe_unused]] =                                                        \
            typename ::zor::zovuv_ori::msg::RecordOf<RowsGroups>::Type;                            \
        using RowsNested [[maybe_unused]] =                                                        \
            typename ::zor::zovuv_ori::msg::NestedRecordOf<RowsGroups>::Type;                      \
        if constexpr (RowsView::kRecords) {                                                        \
            rows_wire.template AppendRecord<RowsGroups::kGroup>();                                 \
            if constexpr (RowsView::kNested) {                                                     \
                rows_wire.template AppendRecord2<RowsGroups::kGroup, RowsGroups::kNestedGroup>(0); \
            }                                                                                      \
        }                                                                                          \
        rows_view.Next();                                                                          \
        int rows_seed = 0;                                                                         \
        ROWS(ZOR_CHECK_RSP_WRITE_H, ZOR_CHECK_RSP_WRITE_R, ZOR_CHECK_RSP_WRITE_N,                  \
             ZOR_CHECK_RSP_SKIP_X)                                                                 \
        ROWS(ZOR_CHECK_RSP_READ_H, ZOR_CHECK_RSP_READ_R, ZOR_CHECK_RSP_READ_N,                     \
             ZOR_CHECK_RSP_SKIP_X)                                                                 \
        ::zor_test::RspExpectedPrint rows_print;                                                   \
        rows_print.text = std::string(RowsImpl::kPrintName) + ": <";                               \
        ROWS(ZOR_CHECK_RSP_PRINT, ZOR_CHECK_RSP_PRINT, ZOR_CHECK_RSP_PRINT, ZOR_CHECK_RSP_PRINT)   \
        EXPECT_EQ(std::string(rows_view.ToString()), rows_print.text + ">");                       \
        RowsInner rows_inner;                                                                      \
        RowsImpl rows_empty(&rows_inner);                                                          \
        ROWS(ZOR_CHECK_RSP_EMPTY, ZOR_CHECK_RSP_EMPTY, ZOR_CHECK_RSP_EMPTY, ZOR_CHECK_RSP_EMPTY)   \
        long rows_slot = RowsInner::kHasByteForm ? 4 : 2;                                          \
        long rows_inner_slot = -1;                                                                 \
        if constexpr (RowsInner::kHasByteForm) {                                                   \
            EXPECT_EQ(::zor_test::VirtualSlot(&RowsPublic::Serialize), 2);                         \
            EXPECT_EQ(::zor_test::VirtualSlot(&RowsPublic::Deserialize), 3);                       \
        }                                                                                          \
        ROWS(ZOR_CHECK_RSP_SLOT, ZOR_CHECK_RSP_SLOT, ZOR_CHECK_RSP_SLOT, ZOR_CHECK_RSP_SLOT)       \
    }(STACK)
