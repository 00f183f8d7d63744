// Every class of the message list, fully populated, re-wrapped at every length from 0 to its
// size with body_length left as it is: each getter returns its value or its kind's default.
// Each prefix sits in a heap block of exactly its length, so a read past it is caught.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/client/wire/all_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor_test {
namespace {

template <class M>
void WalkCursor(M& m) {
    if constexpr (M::kHasGroups) {
        m.CursorBegin();
        for (int steps = 0; steps < 64; ++steps) {
            std::string_view one = m.ExtractCurrentRecord();
            if (one.size() > 0 && one.data() != m.Data()) {
                M reduced(one.data(), static_cast<uint32_t>(one.size()));
                reduced.ToString();
            }
            if (!m.CursorNext()) break;
        }
    }
}

template <class M>
void SweepPrefixes() {
    SCOPED_TRACE(M::kName);
    M full;
    FillAll(full);
    ASSERT_TRUE(IsExact(full));
    const std::string truth_text = full.ToString();

    M whole(full.Data(), full.Size());
    EXPECT_EQ(whole.ToString(), truth_text);
    EXPECT_TRUE(EachFieldTrueOrDefault(whole, full));

    for (uint32_t n = 0; n <= full.Size(); ++n) {
        SCOPED_TRACE(n);
        std::unique_ptr<char[]> prefix(new char[n]);
        std::memcpy(prefix.get(), full.Data(), n);
        M cut(prefix.get(), n);
        ASSERT_TRUE(EachFieldTrueOrDefault(cut, full));
        const char* text = cut.ToString();
        if (n == 0) {
            EXPECT_STREQ(text, "");
        }
        if (n == full.Size()) {
            EXPECT_EQ(text, truth_text);
        }
        WalkCursor(cut);
    }
}

TEST(TruncationTest, EveryPrefixReadsTrueValuesOrDefaults) {
    ForEachMessage(AllWireMessages{},
                   [](auto* tag) { SweepPrefixes<std::remove_pointer_t<decltype(tag)>>(); });
}

template <class L, size_t... I>
constexpr int FirstStringImpl(std::index_sequence<I...>) {
    constexpr bool is_string[] = {(wire::KindAt<L, I>::kText && !wire::KindAt<L, I>::kFixed)...,
                                  false};
    for (size_t i = 0; i < sizeof...(I); ++i) {
        if (is_string[i]) return static_cast<int>(i);
    }
    return -1;
}
template <class L>
constexpr int FirstString() {
    return FirstStringImpl<L>(std::make_index_sequence<L::kCount>{});
}

// A string length word of 100001 reads as an empty string and sends every later field of the
// body to its default; earlier fields still read.
template <class M>
void OverlongStringLength() {
    using L = typename M::Layout;
    constexpr int kString = FirstString<L>();
    if constexpr (kString >= 0) {
        SCOPED_TRACE(M::kName);
        M full;
        FillAll(full);
        std::string bytes(full.Data(), full.Size());
        uint32_t limit = full.Size() - 12;
        uint32_t off = wire::FieldOffset<L, kString>(bytes.data() + 12, limit);
        zor::vob::StoreBE<uint32_t>(bytes.data() + 12 + off, 100001);
        M bad(bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::string wrong;
        wire::ForEachIndex<L::kCount>([&](auto k) {
            constexpr size_t K = decltype(k)::value;
            using FK = wire::KindAt<L, K>;
            auto expected = K < size_t(kString) ? full.template Get<K>() : AbsentOf<FK>();
            if (!(bad.template Get<K>() == expected)) wrong += std::string(" ") + L::kNames[K];
        });
        EXPECT_EQ(wrong, "");
        bad.ToString();
    }
}

TEST(TruncationTest, StringLength100001DefaultsEveryLaterField) {
    ForEachMessage(AllWireMessages{},
                   [](auto* tag) { OverlongStringLength<std::remove_pointer_t<decltype(tag)>>(); });
}

// Inside a record a bad string defaults the rest of that record only: the next record is
// still found by its length word, and the fields after the group still read.
TEST(TruncationTest, BadRecordStringStaysInsideItsRecord) {
    using zor::vob::wire_test::VobTestFixture;
    VobTestFixture full;
    FillAll(full);
    std::string bytes(full.Data(), full.Size());
    // Outer record 0 starts after seq, note and the count; its outer_text after outer_id.
    uint32_t outer0 = 16 + 8 + 4 + static_cast<uint32_t>(full.GetNote().size()) + 4;
    zor::vob::StoreBE<uint32_t>(bytes.data() + outer0 + 12, 200000);
    VobTestFixture bad(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bad.GetOuterId(0), full.GetOuterId(0));
    EXPECT_EQ(bad.GetOuterText(0), "");
    EXPECT_EQ(bad.GetInnerCount(0), 0u);
    EXPECT_EQ(bad.GetOuterTail(0), 0);
    EXPECT_EQ(bad.GetOuterText(1), full.GetOuterText(1));
    EXPECT_EQ(bad.GetInnerCode(1, 1), full.GetInnerCode(1, 1));
    EXPECT_EQ(bad.GetAfter(), full.GetAfter());
    EXPECT_EQ(bad.GetFlag(), full.GetFlag());
}

}  // namespace
}  // namespace zor_test
