#pragma once

// Checks a request class against its own row table: every accessor pair round-trips a sample
// value of its kind, the wire field holds what the kind writes there and, for M rows, the fast
// record field too. A class's test then needs one line for all its accessors:
//
//   ScopedTransform none(g_sha256_password_encrypt, nullptr);   // passwords pass through
//   auto* rows_msg = the public object;  auto* rows_wire = its wire message;
//   const char* rows_record = its fast record (M rows only);
//   using RowsRecord = fast::QReqCancelOrder;                    // M rows only
//   ZOR_CHECK_ROWS(ZOR_REQ_ROWS_ZORReqCashCancelOrderMsg);
//
// Every row is set first, each to a value of its own, then every row is checked, so a setter
// that writes another row's field shows. Texts are one character longer than their getter's
// width, so the cut is checked too.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/messages/framework/field_kinds.h"
#include "client/messages/records/le_record.h"

namespace zor_test {

namespace msg = zor::zovuv_ori::msg;

// `n` characters of "ABC...Z0...9ABC...", starting `seed` characters in.
inline std::string Pattern(size_t n, int seed) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = kChars[(i + static_cast<size_t>(seed)) % 36];
    return s;
}

// Per kind: the sample value of row number `seed` (every row gets its own, so a setter that
// writes another row's field shows), and the checks of getter, wire field and record field.
template <class Kind>
struct RowCheck;

template <uint32_t W>
struct RowCheck<msg::Text<W>> {
    static std::string In(int seed) { return Pattern(W + 1, seed); }
    template <class Set>
    static void Write(int seed, Set set) {
        set(In(seed).c_str());
    }
    template <class Get, class Wire, class Rec>
    static void Check(int seed, Get get, Wire wire, Rec rec) {
        const std::string in = In(seed);
        EXPECT_EQ(std::string(get()), in.substr(0, W));
        std::string_view stored = wire();
        EXPECT_EQ(stored.substr(0, W), in.substr(0, W));  // a string field keeps it all
        if constexpr (!std::is_same_v<Rec, std::nullptr_t>) {
            std::string_view field = rec();
            EXPECT_EQ(std::string(field), in.substr(0, field.size()));
        }
    }
};

template <class T>
struct RowCheck<msg::Value<T>> {
    static T In(int seed) {
        if constexpr (std::is_same_v<T, char>) {
            return static_cast<char>('A' + seed);
        } else {
            // Every byte distinct, the sign bit set.
            return static_cast<T>(0x8102030405060708ULL + 0x0101010101010101ULL * seed);
        }
    }
    template <class Set>
    static void Write(int seed, Set set) {
        set(In(seed));
    }
    template <class Get, class Wire, class Rec>
    static void Check(int seed, Get get, Wire wire, Rec rec) {
        EXPECT_EQ(get(), In(seed));
        EXPECT_EQ(static_cast<T>(wire()), In(seed));
        if constexpr (!std::is_same_v<Rec, std::nullptr_t>) {
            EXPECT_EQ(static_cast<T>(rec()), In(seed));
        }
    }
};

// Set as A, read back as R.
template <class A, class R>
struct RowCheck<msg::ValueAs<A, R>> {
    static A In(int seed) { return RowCheck<msg::Value<A>>::In(seed); }
    template <class Set>
    static void Write(int seed, Set set) {
        set(In(seed));
    }
    template <class Get, class Wire, class Rec>
    static void Check(int seed, Get get, Wire wire, Rec) {
        EXPECT_EQ(get(), static_cast<R>(In(seed)));
        EXPECT_EQ(static_cast<R>(wire()), static_cast<R>(In(seed)));
    }
};

template <int D, uint8_t Bit, int64_t Limit>
struct RowCheck<msg::Fixed<D, Bit, Limit>> {
    template <class Set>
    static void Write(int seed, Set set) {
        set(12.34 + seed);
    }
    template <class Get, class Wire, class Rec>
    static void Check(int seed, Get get, Wire wire, Rec rec) {
        int64_t scaled = (1234 + 100 * seed);
        for (int i = 2; i < D; ++i) scaled *= 10;
        EXPECT_EQ(get(), 12.34 + seed);
        EXPECT_EQ(static_cast<int64_t>(wire()), scaled);
        if constexpr (!std::is_same_v<Rec, std::nullptr_t>) {
            EXPECT_EQ(rec(), scaled);
        }
    }
};

// Run with the transform slot empty: the password then passes through.
template <class Transform, bool Keyed>
struct RowCheck<msg::Password<Transform, Keyed>> {
    static std::string In(int seed) { return "pw" + std::to_string(seed); }
    template <class Set>
    static void Write(int seed, Set set) {
        set(In(seed).c_str());
    }
    template <class Get, class Wire, class Rec>
    static void Check(int seed, Get get, Wire wire, Rec) {
        EXPECT_EQ(std::string(get()), In(seed));
        EXPECT_EQ(std::string(wire()), In(seed));
    }
};

// With the slot empty, the clear text the getter gives back is also what the wire holds.
template <>
struct RowCheck<msg::ClearReadDigestPassword> : RowCheck<msg::DigestPassword> {};

template <class T>
struct RowCheck<msg::NoOp<T>> {
    template <class Set>
    static void Write(int, Set set) {
        if constexpr (std::is_same_v<T, const char*>) {
            set("x");
        } else {
            set(T{1});
        }
    }
    template <class Get, class Wire, class Rec>
    static void Check(int, Get get, Wire, Rec) {
        if constexpr (std::is_same_v<T, const char*>) {
            EXPECT_STREQ(get(), "");
        } else {
            EXPECT_EQ(get(), msg::NoOp<T>::Empty());
        }
    }
};

// A NoOp whose getter gives a value of its own.
template <auto V>
struct RowCheck<msg::NoOpAs<V>> : RowCheck<msg::NoOp<decltype(V)>> {
    template <class Get, class Wire, class Rec>
    static void Check(int, Get get, Wire, Rec) {
        EXPECT_EQ(get(), V);
    }
};

// Field K of the wire message; a row naming `none` has no field to read.
template <size_t K, class Wire>
auto ReadRowField(const Wire& wire) {
    if constexpr (K == msg::kNoField) {
        return nullptr;
    } else {
        return wire.template Get<K>();
    }
}

}  // namespace zor_test

#define ZOR_CHECK_ROW_SET_F(kind, Camel, wire_field) \
    ::zor_test::RowCheck<ZOR_MSG_KIND(kind)>::Write(rows_seed++,                \
                                                   [&](auto v) { rows_msg->Set##Camel(v); });
#define ZOR_CHECK_ROW_SET_M(kind, Camel, wire_field, rec_field) \
    ZOR_CHECK_ROW_SET_F(kind, Camel, wire_field)
#define ZOR_CHECK_ROW_WIRE(wire_field)                                                      \
    [&] {                                                                                   \
        using L = typename std::remove_pointer_t<decltype(rows_wire)>::Layout;              \
        return ::zor_test::ReadRowField<::zor::zovuv_ori::msg::RowFields<L>::k_##wire_field>( \
            *rows_wire);                                                                    \
    }
#define ZOR_CHECK_ROW_GET_F(kind, Camel, wire_field)                                         \
    {                                                                                        \
        SCOPED_TRACE(#Camel);                                                                \
        ::zor_test::RowCheck<ZOR_MSG_KIND(kind)>::Check(                                     \
            rows_seed++, [&] { return rows_msg->Get##Camel(); }, ZOR_CHECK_ROW_WIRE(wire_field), \
            nullptr);                                                                        \
    }
#define ZOR_CHECK_ROW_GET_M(kind, Camel, wire_field, rec_field)                              \
    {                                                                                        \
        SCOPED_TRACE(#Camel);                                                                \
        ::zor_test::RowCheck<ZOR_MSG_KIND(kind)>::Check(                                     \
            rows_seed++, [&] { return rows_msg->Get##Camel(); }, ZOR_CHECK_ROW_WIRE(wire_field), \
            [&] { return ::zor::zovuv_ori::fast::Get<RowsRecord::rec_field>(rows_record); }); \
    }
// Sets every row, then checks every row.
#define ZOR_CHECK_ROWS(ROWS)                                     \
    {                                                            \
        int rows_seed = 0;                                       \
        ROWS(ZOR_CHECK_ROW_SET_F, ZOR_CHECK_ROW_SET_M)           \
        rows_seed = 0;                                           \
        ROWS(ZOR_CHECK_ROW_GET_F, ZOR_CHECK_ROW_GET_M)           \
    }
