#pragma once

// Generic walks over a message class's field table, shared by the tests and the fuzzer:
// fill every field, and check that a built message is structurally exact.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/wire/wire_message.h"

namespace zor_test {

namespace wire = zor::vob::wire;

template <class K>
constexpr bool kIsCharKind = std::is_same_v<typename K::Value, char>;

// What a getter of kind K returns for an absent field.
template <class K>
typename K::Value AbsentOf() {
    if constexpr (K::kText) {
        return {};
    } else if constexpr (kIsCharKind<K>) {
        return ' ';
    } else if constexpr (K::kRecords) {
        return 0;
    } else {
        return K::kAbsent;
    }
}

// A value of kind K unlike both its built default and its absent default.
template <class K>
typename K::Value SampleNumber(size_t salt) {
    using T = typename K::Value;
    if constexpr (kIsCharKind<K>) {
        return static_cast<char>('a' + salt % 26);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(-static_cast<int64_t>(salt % 90) - 2);
    } else {
        T v = static_cast<T>(0x41 + salt * 7);
        while (v == 0 || v == K::kAbsent) ++v;
        return v;
    }
}

inline std::string SampleText(size_t salt) { return "v" + std::to_string(salt) + "-text"; }

template <class M, size_t G, size_t G2>
void FillNested(M& m, uint32_t i, size_t salt) {
    using R2 =
        typename wire::KindAt<typename wire::KindAt<typename M::Layout, G>::Record, G2>::Record;
    for (uint32_t j = 0; j < 2; ++j) {
        m.template AppendRecord2<G, G2>(i);
        wire::ForEachIndex<R2::kCount>([&](auto f) {
            constexpr size_t F = decltype(f)::value;
            using FK = wire::KindAt<R2, F>;
            size_t s = salt * 10 + j * 100 + F;
            if constexpr (FK::kRecords) {
                static_assert(!FK::kRecords, "groups nest one level deep");
            } else if constexpr (FK::kText) {
                std::string t = SampleText(s);
                m.template WriteText2<G, G2, F>(i, j, t.data(), static_cast<uint32_t>(t.size()));
            } else {
                m.template WriteValue2<G, G2, F>(i, j, SampleNumber<FK>(s));
            }
        });
    }
}

template <class M, size_t G>
void FillGroup(M& m, size_t salt) {
    using R = typename wire::KindAt<typename M::Layout, G>::Record;
    for (uint32_t i = 0; i < 2; ++i) {
        m.template AppendRecord<G>();
        wire::ForEachIndex<R::kCount>([&](auto f) {
            constexpr size_t F = decltype(f)::value;
            using FK = wire::KindAt<R, F>;
            size_t s = salt * 10 + i * 1000 + F;
            if constexpr (FK::kRecords) {
                FillNested<M, G, F>(m, i, s);
            } else if constexpr (FK::kText) {
                std::string t = SampleText(s);
                m.template WriteText1<G, F>(i, t.data(), static_cast<uint32_t>(t.size()));
            } else {
                m.template WriteValue1<G, F>(i, SampleNumber<FK>(s));
            }
        });
    }
}

// Gives every field of a built message a non-default value; groups get two records, and
// nested groups two records per record.
template <class M>
void FillAll(M& m) {
    using L = typename M::Layout;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<L, K>;
        if constexpr (FK::kRecords) {
            FillGroup<M, K>(m, K);
        } else if constexpr (FK::kText) {
            std::string t = SampleText(K);
            m.template WriteText<K>(t.data(), static_cast<uint32_t>(t.size()));
        } else {
            m.template WriteValue<K>(SampleNumber<FK>(K));
        }
    });
}

// Walks record layout L at `rec` without any clipping: every field must lie inside `limit`,
// every string be valid, every group record have a length that covers exactly its fields.
// Sets `end` to the offset after the last field.
template <class L>
bool StrictWalk(const char* rec, uint32_t limit, uint32_t& end) {
    uint32_t off = L::kFirst;
    bool ok = off <= limit;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<L, K>;
        if (!ok) return;
        if constexpr (FK::kRecords) {
            using R = typename FK::Record;
            if (limit - off < 4) {
                ok = false;
                return;
            }
            uint32_t count = zor::vob::LoadBE<uint32_t>(rec + off);
            uint32_t pos = off + 4;
            for (uint32_t i = 0; i < count && ok; ++i) {
                uint32_t size = 0;
                if constexpr (FK::kLengthed) {
                    if (limit - pos < 4) {
                        ok = false;
                        return;
                    }
                    size = zor::vob::LoadBE<uint32_t>(rec + pos);
                    uint32_t fields_end = 0;
                    ok = size >= 4 && limit - pos >= size &&
                         StrictWalk<R>(rec + pos, size, fields_end) && fields_end == size;
                } else {
                    ok = StrictWalk<R>(rec + pos, limit - pos, size);
                }
                pos += size;
            }
            off = pos;
        } else if constexpr (FK::kFixed) {
            ok = limit - off >= FK::kWidth;
            off += FK::kWidth;
        } else {
            ok = limit - off >= 4;
            if (!ok) return;
            uint32_t n = zor::vob::LoadBE<uint32_t>(rec + off);
            ok = n <= zor::vob::kMaxStringLength && limit - off - 4 >= n;
            off += 4 + n;
        }
    });
    end = off;
    return ok;
}

// A built message whose body_length, size and every enclosing record length agree.
template <class M>
bool IsExactFrame(const M& m) {
    const char* d = m.Data();
    if (m.Size() < 20) return false;
    uint32_t body = zor::vob::LoadBE<uint32_t>(d + 12);
    if (uint64_t{body} + 20 != m.Size()) return false;
    uint32_t end = 0;
    return StrictWalk<typename M::Layout>(d + 12, body + 4, end) && end == body + 4;
}

}  // namespace zor_test
