/*
 * Checks the classes of a message list by filling a message of each, wrapping its bytes, or
 * shortened or damaged copies of them, in new objects, and comparing what those read with the
 * filled original. Four of the five tests defined by the macro at the end visit one class at a
 * time through ForEachMessage. The fifth draws a random mix of frames from the whole list, passes
 * it through a socket pair and cuts it apart again. The field loops are driven by each class's
 * Layout at compile time, so no field is named here.
 */
#pragma once

// The tests every wire message class gets by being in a list (tests/client/wire/all_messages.h
// and the per-folder lists): every prefix of a filled frame reads true values or defaults, an
// over-long string length defaults what follows it, wrapping and reading a received frame
// allocates nothing, mixed frames written over a socket in random chunks are cut and wrapped
// again, and credential fields are found by message type. A folder's test file expands ZOR_WIRE_LIST_TESTS once
// over its list.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/credential_spans.h"
#include "client/wire/framing.h"
#include "tests/client/wire/message_list.h"
#include "tests/client/wire/wire_test_util.h"
#include "tests/support/heap_count.h"

namespace zor_test {
namespace list_sweeps {

// Steps the message's cursor and formats each extracted record as a message of the same class; for
// a class without groups the body compiles to nothing. SweepPrefixes calls this on every prefix,
// so it also has to end on a frame cut in the middle of a group.
template <class M>
void WalkCursor(M& m) {
    if constexpr (M::kHasGroups) {
        m.CursorBegin();
        // The bound ends the walk even if CursorNext kept returning true on a cut frame. A message
        // with more than 64 steps is walked only in part.
        for (int steps = 0; steps < 64; ++steps) {
            std::string_view one = m.ExtractCurrentRecord();
            // An empty view gives nothing to wrap, and one that starts at m.Data() is the message
            // itself, which the caller has already formatted.
            if (one.size() > 0 && one.data() != m.Data()) {
                M reduced(one.data(), static_cast<uint32_t>(one.size()));
                // The text is dropped; the call makes the formatter run over the extracted bytes.
                reduced.ToString();
            }
            if (!m.CursorNext()) break;
        }
    }
}

// Lengths run from 0 to Size() inclusive, so a 60-byte frame is wrapped 61 times, first with no
// bytes and last complete. Each length copies its prefix afresh, so the work grows with the square
// of the frame size.
template <class M>
void SweepPrefixes() {
    SCOPED_TRACE(M::kName);
    M full;
    FillAll(full);
    // Everything below is compared with this message, so the test stops here if the reference
    // itself is not exact.
    ASSERT_TRUE(IsExact(full));
    const std::string truth_text = full.ToString();

    M whole(full.Data(), full.Size());
    EXPECT_EQ(whole.ToString(), truth_text);
    EXPECT_TRUE(EachFieldTrueOrDefault(whole, full));

    for (uint32_t n = 0; n <= full.Size(); ++n) {
        SCOPED_TRACE(n);
        // new char[0] returns a non-null pointer, so length 0 needs no special case in the copy or
        // the wrap.
        std::unique_ptr<char[]> prefix(new char[n]);
        std::memcpy(prefix.get(), full.Data(), n);
        M cut(prefix.get(), n);
        // A failed ASSERT returns from the function, so the sweep ends at the first bad length,
        // which the trace of n names.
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

// Folds a read value into a sink the optimiser cannot drop.
inline volatile uint64_t g_read_sink;
template <class V>
void Sink(const V& v) {
    // Text adds only its length, so the characters themselves are not read here; other values are
    // added as unsigned 64-bit numbers, where overflow simply wraps.
    if constexpr (std::is_same_v<V, std::string_view>) {
        g_read_sink = g_read_sink + v.size();
    } else {
        g_read_sink = g_read_sink + static_cast<uint64_t>(v);
    }
}

// Reads every field of the body, of every record present and of every nested record.
template <class M>
void ReadEveryField(const M& m) {
    using L = typename M::Layout;
    // The index arrives as an object whose type carries the number; decltype(k)::value turns it
    // back into the constant that Get needs as a template argument.
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        Sink(m.template Get<K>());
        if constexpr (wire::KindAt<L, K>::kRecords) {
            using R = typename wire::KindAt<L, K>::Record;
            // The loop is bounded by the records present, not by the count stored in the frame,
            // because a stored count can claim more than the body holds.
            for (uint32_t i = 0; i < m.template PresentRecordCount<K>(); ++i) {
                wire::ForEachIndex<R::kCount>([&](auto f) {
                    constexpr size_t F = decltype(f)::value;
                    Sink(m.template Get1<K, F>(i));
                    if constexpr (wire::KindAt<R, F>::kRecords) {
                        using R2 = typename wire::KindAt<R, F>::Record;
                        // For a nested group, Get1 yields the stored count, which serves directly
                        // as the bound; the caller here passes a complete filled frame. The
                        // descent ends at this level: a group inside R2 would have only its own
                        // value read.
                        for (uint32_t j = 0; j < m.template Get1<K, F>(i); ++j) {
                            wire::ForEachIndex<R2::kCount>([&](auto f2) {
                                Sink(m.template Get2<K, F, decltype(f2)::value>(i, j));
                            });
                        }
                    }
                });
            }
        }
    });
}

// A received frame is wrapped and read in place: no allocation, groups and cursor included.
template <class M>
void WrapAndReadAllocatesNothing() {
    SCOPED_TRACE(M::kName);
    M full;
    FillAll(full);
    // Counting starts after the message is built and filled, so that only work on the received
    // side is measured.
    HeapCount count;
    {
        // The inner scope destroys the wrapper before the count is read, so its constructor,
        // reads, cursor steps and destructor are all covered.
        M wrapped(full.Data(), full.Size());
        ReadEveryField(wrapped);
        if constexpr (M::kHasGroups) {
            for (wrapped.CursorBegin(); wrapped.CursorNext();) {
            }
        }
    }
    EXPECT_EQ(count.Allocations(), 0u);
}

// Finds the first field that is text but not of fixed width, as an index, or -1 if there is none.
// A layout of number, fixed text, string gives {false, false, true, false} and the result 2.
template <class L, size_t... I>
constexpr int FirstStringImpl(std::index_sequence<I...>) {
    // The extra false keeps the array from having zero length when the layout has no fields; the
    // loop stops before reaching it.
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
    // A class without a variable-length string has no length word to damage, so nothing is
    // instantiated or checked for it.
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
            // If the first string is field 2, fields 0 and 1 must equal the filled values, while
            // field 2 and all after it must equal their absent values.
            auto expected = K < size_t(kString) ? full.template Get<K>() : AbsentOf<FK>();
            // Names are gathered rather than asserted one by one, so a failure lists every wrong
            // field at once.
            if (!(bad.template Get<K>() == expected)) wrong += std::string(" ") + L::kNames[K];
        });
        EXPECT_EQ(wrong, "");
        bad.ToString();
    }
}

// Callback for VisitCredentialSpans. The context must point to exactly this vector type, since the
// cast from void* is unchecked.
inline void CollectSpan(void* context, uint32_t begin, uint32_t end) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(begin, end);
}

// A class is found by its type for the byte dumps exactly when its table marks a credential,
// and the credential bytes of a filled frame lie inside it, in order, apart.
template <class M>
void CredentialSpansByType() {
    SCOPED_TRACE(M::kName);
    constexpr bool kHas = wire::HasCredentials<typename M::Layout>();
    M full;
    FillAll(full);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    EXPECT_EQ(zor::vob::VisitCredentialSpans(full.Data(), full.Size(), &CollectSpan, &spans), kHas);
    EXPECT_EQ(!spans.empty(), kHas);
    // Holds the end of the previous span and starts at the body, so the first span cannot lie in
    // the header. Spans {20,28} and {28,40} pass because they only touch; {20,28} and {24,40} fail
    // because 28 is greater than 24.
    uint32_t last = zor::vob::VobMsgHeader::kBodyOffset;
    for (const auto& [begin, end] : spans) {
        EXPECT_LE(last, begin);
        EXPECT_LT(begin, end);
        // The last four bytes of the frame lie after the body and must not be reported.
        EXPECT_LE(end, full.Size() - 4);
        last = end;
    }
}

// A connected local stream with index 0 as the writing end and index 1 as the reading end. A
// stream keeps no write boundaries, so one read may return part of a frame or several frames.
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    ~SocketPair() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Loops because write may accept fewer bytes than asked. The call can block when the socket
    // buffer is full, and the same thread does the reading, so callers must write small pieces and
    // drain between them.
    void Write(const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fds_[0], p, n);
            ASSERT_GT(w, 0);
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    // Appends what is readable now, `max_read` bytes at a time.
    void ReadAvailable(std::string& into, size_t max_read) {
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT makes an empty socket return EAGAIN instead of blocking. max_read must
            // be above 0, since a zero-length read returns 0 and fails the check below.
            ssize_t r = ::recv(fds_[1], buf, std::min(max_read, sizeof(buf)), MSG_DONTWAIT);
            if (r <= 0) {
                ASSERT_TRUE(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                return;
            }
            into.append(buf, static_cast<size_t>(r));
        }
    }

private:
    int fds_[2] = {-1, -1};
};

// Each class contributes two frames, one as constructed and one filled; 300 are then drawn with
// repetition, so a given kind may be missing. The list must not be empty, or the modulo would
// divide by zero.
template <class List>
std::vector<std::string> MixedFrames(List list, std::mt19937& rng) {
    std::vector<std::string> kinds;
    ForEachMessage(list, [&](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        M plain;
        kinds.emplace_back(plain.Data(), plain.Size());
        M full;
        FillAll(full);
        kinds.emplace_back(full.Data(), full.Size());
    });
    std::vector<std::string> frames;
    for (int i = 0; i < 300; ++i) frames.push_back(kinds[rng() % kinds.size()]);
    return frames;
}

template <class List>
void MixedFramesInRandomChunks(List list) {
    using zor::vob::CutFrame;
    using zor::vob::FrameCut;
    using zor::vob::FrameStatus;
    if (CountOf(list) == 0) GTEST_SKIP() << "empty list";

    // The fixed seed, shared by frame choice, chunk sizes and read sizes, makes a failing run
    // repeatable.
    std::mt19937 rng(20240305);
    std::vector<std::string> frames = MixedFrames(list, rng);
    std::string stream;
    for (const std::string& f : frames) stream += f;

    SocketPair pair;
    std::string pending;
    size_t written = 0;
    size_t next = 0;
    while (next < frames.size()) {
        if (written < stream.size()) {
            // Gives 1 to 300 bytes, clipped to what remains, so frames are split at arbitrary
            // places, headers included.
            size_t chunk = std::min<size_t>(1 + rng() % 300, stream.size() - written);
            pair.Write(stream.data() + written, chunk);
            written += chunk;
        }
        pair.ReadAvailable(pending, 1 + rng() % 512);
        for (;;) {
            FrameCut cut = CutFrame(pending.data(), pending.size());
            // With fewer than 16 bytes the header is incomplete and no length can be known. This
            // branch also ends the inner loop after the last frame, when pending is empty.
            if (pending.size() < 16) {
                ASSERT_EQ(cut.status, FrameStatus::kNeedMore);
                break;
            }
            ASSERT_NE(cut.status, FrameStatus::kInvalid);
            // The header has arrived but the body has not, so the full frame length must already
            // be right.
            if (cut.status == FrameStatus::kNeedBytes) {
                ASSERT_EQ(cut.length, frames[next].size());
                break;
            }
            ASSERT_LT(next, frames.size());
            const std::string& want = frames[next];
            ASSERT_EQ(cut.length, want.size());
            auto msg = WrapByType(list, cut.msg_type, pending.data(), cut.length);
            ASSERT_TRUE(msg) << cut.msg_type;
            EXPECT_EQ(msg->MsgVersion(), cut.msg_version);
            EXPECT_EQ(std::string(msg->Data(), msg->Size()), want);
            // The same bytes wrapped from the untouched source give the expected text.
            auto reference =
                WrapByType(list, cut.msg_type, want.data(), static_cast<uint32_t>(want.size()));
            EXPECT_STREQ(msg->ToString(), reference->ToString());
            // Must follow the last read of msg, which was wrapped over pending's bytes; erasing
            // shifts the remaining bytes down over them.
            pending.erase(0, cut.length);
            ++next;
        }
    }
    EXPECT_EQ(written, stream.size());
    EXPECT_TRUE(pending.empty());
}

}  // namespace list_sweeps
}  // namespace zor_test

// Each prefix sits in a heap block of exactly its length, so a read past it is caught.
#define ZOR_WIRE_LIST_TESTS(Suite, List)                                                   \
    TEST(Suite, EveryPrefixReadsTrueValuesOrDefaults) {                                    \
        ::zor_test::ForEachMessage(List{}, [](auto* tag) {                                 \
            ::zor_test::list_sweeps::SweepPrefixes<std::remove_pointer_t<decltype(tag)>>(); \
        });                                                                                \
    }                                                                                      \
    TEST(Suite, StringLength100001DefaultsEveryLaterField) {                               \
        ::zor_test::ForEachMessage(List{}, [](auto* tag) {                                 \
            ::zor_test::list_sweeps::OverlongStringLength<                                 \
                std::remove_pointer_t<decltype(tag)>>();                                   \
        });                                                                                \
    }                                                                                      \
    TEST(Suite, WrapAndReadAllocateNothing) {                                              \
        if (!::zor_test::HeapCount::Available()) GTEST_SKIP() << "no allocation hook";     \
        ::zor_test::ForEachMessage(List{}, [](auto* tag) {                                 \
            ::zor_test::list_sweeps::WrapAndReadAllocatesNothing<                          \
                std::remove_pointer_t<decltype(tag)>>();                                   \
        });                                                                                \
    }                                                                                      \
    TEST(Suite, MixedFramesInRandomChunksAreCutAndWrapped) {                               \
        ::zor_test::list_sweeps::MixedFramesInRandomChunks(List{});                        \
    }                                                                                      \
    TEST(Suite, CredentialFieldsAreFoundByType) {                                          \
        ::zor_test::ForEachMessage(List{}, [](auto* tag) {                                 \
            ::zor_test::list_sweeps::CredentialSpansByType<                                \
                std::remove_pointer_t<decltype(tag)>>();                                   \
        });                                                                                \
    }
