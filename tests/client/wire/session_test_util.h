#pragma once

// Helpers for the session-message tests: every field read through its getter in print form,
// and a table of body lengths checked over an exact-size copy of a built message.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/wire_message.h"

namespace zor_test {

// "name=value|" for every field in wire order, read through the getters (not the printer).
// Credentials show their real value unless `masked`.
template <class M>
std::string GetterText(const M& m, bool masked) {
    using L = typename M::Layout;
    std::string out;
    zor::vob::wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = zor::vob::wire::KindAt<L, K>;
        out.append(L::kNames[K]);
        out.push_back('=');
        if (masked) {
            zor::vob::wire::PrintValue<FK>(out, m.template Get<K>());
        } else {
            FK::Print(out, m.template Get<K>());
        }
        out.push_back('|');
    });
    return out;
}

// Twenty hex digits "20" per ten spaces, for golden images.
inline std::string HexSpaces(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "20";
    return out;
}

struct BodyCase {
    uint32_t body_length;
    std::string fields;  // GetterText(..., false) expected
};

// Each case twice: the whole frame with body_length rewritten, and only 16 + body_length bytes
// held while body_length still claims the full body. Both must read the same fields, and the
// print text must agree with the getters. Blocks are exact-size heap copies, so a read past
// the bytes held is caught by the address sanitizer.
template <class M>
void ExpectBodyCases(const M& full, const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(std::string(M::kName) + " body_length " + std::to_string(c.body_length));
        ASSERT_LE(c.body_length + 20, full.Size());
        std::unique_ptr<char[]> whole(new char[full.Size()]);
        std::memcpy(whole.get(), full.Data(), full.Size());
        zor::vob::StoreBE<uint32_t>(whole.get() + 12, c.body_length);
        uint32_t held = 16 + c.body_length;
        std::unique_ptr<char[]> cut(new char[held]);
        std::memcpy(cut.get(), full.Data(), held);

        M rewritten(whole.get(), full.Size());
        M overstated(cut.get(), held);
        for (M* m : {&rewritten, &overstated}) {
            EXPECT_EQ(GetterText(*m, false), c.fields);
            EXPECT_EQ(std::string(m->ToString()),
                      std::string(M::kName) + ": <" + GetterText(*m, true) + "> ");
        }
    }
}

}  // namespace zor_test
