#pragma once

// Reaching a field of a message class by its wire name, so one table of cases can name fields
// across classes.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/wire/wire_message.h"
#include "tests/client/wire/wire_reflect.h"

namespace zor_test {

// Index of the field `name` in M's table; kCount when there is none.
template <class M>
size_t FieldIndex(std::string_view name) {
    using L = typename M::Layout;
    for (size_t k = 0; k < L::kCount; ++k) {
        if (name == L::kNames[k]) return k;
    }
    return L::kCount;
}

// Writes `text` into the text field `name` of a built message; false when there is none.
template <class M>
bool SetTextField(M& m, std::string_view name, const std::string& text) {
    using L = typename M::Layout;
    const size_t want = FieldIndex<M>(name);
    bool done = false;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        if constexpr (wire::KindAt<L, K>::kText) {
            if (K == want) {
                m.template WriteText<K>(text.data(), static_cast<uint32_t>(text.size()));
                done = true;
            }
        }
    });
    return done;
}

// Gives every fixed-width field a value unlike its default and leaves the strings empty, so
// every field sits at its default-layout offset.
template <class M>
void FillFixed(M& m) {
    using L = typename M::Layout;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<L, K>;
        if constexpr (FK::kFixed && FK::kText) {
            std::string t = SampleText(K);
            m.template WriteText<K>(t.data(), static_cast<uint32_t>(t.size()));
        } else if constexpr (FK::kFixed) {
            m.template WriteValue<K>(SampleNumber<FK>(K));
        }
    });
}

// Message offset of field `name` in the default layout (every string empty).
template <class M>
uint32_t DefaultMessageOffset(std::string_view name) {
    using L = typename M::Layout;
    uint32_t off = 0;
    const size_t want = FieldIndex<M>(name);
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        if (K == want) off = wire::DefaultOffset<L>(K) + 12;
    });
    return off;
}

// Bytes field `name` occupies in the default layout (a string: its length word).
template <class M>
uint32_t DefaultWidth(std::string_view name) {
    using L = typename M::Layout;
    uint32_t width = 0;
    const size_t want = FieldIndex<M>(name);
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        if (K == want) width = wire::KindAt<L, K>::kDefaultSize;
    });
    return width;
}

}  // namespace zor_test
