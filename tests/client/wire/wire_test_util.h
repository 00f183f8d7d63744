#pragma once

// Test assertions over a message class's field table: structural exactness, and a damaged
// copy compared field by field with the original.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/wire/wire_message.h"
#include "tests/client/wire/wire_reflect.h"

namespace zor_test {

std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view hex);  // ignores blanks

// The message's bytes, for comparing whole frames.
inline std::string Bytes(const zor::vob::ExternalMessageBase& m) {
    return std::string(m.Data(), m.Size());
}

// A built message whose body_length, size and every enclosing record length agree.
template <class M>
::testing::AssertionResult IsExact(const M& m) {
    if (IsExactFrame(m)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "lengths disagree with the fields: size " << m.Size() << " of " << M::kName;
}

template <class T>
bool SameOrDefault(const T& got, const T& truth, const T& absent) {
    return got == truth || got == absent;
}

template <class M, size_t K, size_t F>
void CheckNestedRecords(const M& got, const M& truth, uint32_t i, std::string& bad) {
    using R = typename wire::KindAt<typename M::Layout, K>::Record;
    using R2 = typename wire::KindAt<R, F>::Record;
    uint32_t nested = truth.template Get1<K, F>(i);
    for (uint32_t j = 0; j <= nested; ++j) {
        wire::ForEachIndex<R2::kCount>([&](auto f2) {
            constexpr size_t F2 = decltype(f2)::value;
            using NK = wire::KindAt<R2, F2>;
            if (!SameOrDefault(got.template Get2<K, F, F2>(i, j),
                               truth.template Get2<K, F, F2>(i, j), AbsentOf<NK>())) {
                bad += " " + std::string(R2::kNames[F2]) + "[" + std::to_string(i) + "," +
                       std::to_string(j) + "]";
            }
        });
    }
}

template <class M, size_t K>
void CheckRecords(const M& got, const M& truth, std::string& bad) {
    using R = typename wire::KindAt<typename M::Layout, K>::Record;
    uint32_t count = truth.template Get<K>();
    for (uint32_t i = 0; i <= count; ++i) {
        wire::ForEachIndex<R::kCount>([&](auto f) {
            constexpr size_t F = decltype(f)::value;
            using RK = wire::KindAt<R, F>;
            if (!SameOrDefault(got.template Get1<K, F>(i), truth.template Get1<K, F>(i),
                               AbsentOf<RK>())) {
                bad += " " + std::string(R::kNames[F]) + "[" + std::to_string(i) + "]";
            }
            if constexpr (RK::kRecords) CheckNestedRecords<M, K, F>(got, truth, i, bad);
        });
    }
}

// Every getter of `got` returns the value `truth` holds or its kind's absent default. Record
// indexes run one past the true count.
template <class M>
::testing::AssertionResult EachFieldTrueOrDefault(const M& got, const M& truth) {
    using L = typename M::Layout;
    std::string bad;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<L, K>;
        if (!SameOrDefault(got.template Get<K>(), truth.template Get<K>(), AbsentOf<FK>())) {
            bad += std::string(" ") + L::kNames[K];
        }
        if constexpr (FK::kRecords) CheckRecords<M, K>(got, truth, bad);
    });
    if (bad.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wrong values:" << bad;
}

}  // namespace zor_test
