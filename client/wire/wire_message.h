#pragma once

// Declarative wire messages: a message class is a field table and little else.
//
// How to add a message (in namespace zor::vob, in a header under client/wire/):
//
//   1. Write the field table as a rows macro named ZOR_ROWS_<Name>, one row per field in wire
//      order. Plain fields are F(kind, wire_name, CamelName, offset); groups and fixed arrays
//      are G(Group or Array, RecordClass, OpsName, offset). `offset` is the message offset of
//      the default layout from the field table (every earlier string empty, every earlier
//      group at count 0); the build fails when the engine computes another one.
//
//        #define ZOR_ROWS_VobMsgExample_v8(F, G)   (one row per line, lines joined by "\")
//            F(I64, client_seq_id, ClientSeqId, 16)
//            F(CharN<16>, cust_id, CustId, 24)
//            F(String::SecretIfSet, password, Password, 40)
//            G(Group, VobExampleArray_v8, ExampleArray, 44)
//            F(U8::AbsentAs<255>, sub_message_flag, SubMessageFlag, 48)
//
//      Group kinds: Group (records led by their length), GroupWithWriter (the same, but its
//      append returns a wire::RecordWriter on the new record) and Array (fixed records, no
//      length).
//
//      Kinds: U8 U16 U32 U64 I8 I16 I32 I64 Char CharN<N> String, with variants
//      `::AbsentAs<v>` (reads v, not 0, when the field is absent), `::PrintSigned` /
//      `::PrintUnsigned` (print form override) and two for credentials, whose value is never
//      printed: `::SecretIfSet` prints "******" when the field holds a value and nothing when
//      it is empty (or 0), the rule for credentials; `::Secret` prints "******" whatever the
//      field holds, for the few whose print form must not tell whether they are set (the
//      gateway and session login passwords, the session token and its signature).
//
//   2. Declare it:  ZOR_WIRE_MESSAGE(VobMsgExample_v8, 8000099, 8, 32, ZOR_ROWS_VobMsgExample_v8)
//      (class name, msg_type, msg_version, default body_length, rows). This makes the class
//      with its constructors, Clone, ToString, Get<Field>/Set<Field> for every row, and per
//      group Get<Ops>Count, Add<Ops> and the record printer Print<Ops>(i) (one level down:
//      Get<Ops>Count(i), Add<Ops>(i), Print<Ops>(i, j)). Add<Ops> returns nothing, or for a
//      GroupWithWriter the writer. Two classes on one layout: use the same rows twice.
//
//   3. A record of a group or array is declared before the message that uses it, with its own
//      rows (record offsets: a group record's length word is at 0, its first field at 4; an
//      array record has no length word and starts at 0):
//        ZOR_WIRE_GROUP_RECORD(VobExampleArray_v8)   // records led by their own length
//        ZOR_WIRE_GROUP_RECORD_FILLED(VobExampleArray_v8)  // the same, appended with defaults
//        ZOR_WIRE_ARRAY_RECORD(VobNoPartitionArray)  // records packed without a length
//      Record fields are reached two ways:
//      - through the record class, with the message first: VobExampleArray_v8::GetMarketId(
//        msg, i), SetMarketId(msg, i, v), Get<Ops>Count(msg, i) and Add<Ops>(msg, i) (also
//        named Add<Ops>Record) for a nested group, ToString(msg, i), and (msg, i, j) forms for
//        a record nested one level down. These always name one group.
//      - lifted into the message, as overloads of the body's names that take the record index
//        first: msg.GetMarketId(i), SetMarketId(i, v), and (i, j) one level down (member
//        templates keyed by the record class; callers never give the argument). When two
//        groups of a message hold records with a field of the same name, a call through that
//        lifted name is ambiguous and does not compile: use the record class's accessor.
//
//   4. Names other code needs beyond these (cursor names, writers, quirks) go into the class
//      body:
//        ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExample_v8, ZOR_ROWS_VobMsgExample_v8)
//        class VobMsgExample_v8 final
//            : public wire::Message<VobMsgExample_v8, VobMsgExample_v8Layout> {
//            ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExample_v8, 8000099, 8, 32, ZOR_ROWS_VobMsgExample_v8)
//        public:
//            uint32_t BeginRecords() { return CursorBegin(); }
//        };
//      The cursor walks the first group of the body (two levels when its records hold a
//      group). It sees no record on a message built by the default constructor, unless the
//      class declares `static constexpr bool kCursorOnBuiltMessage = true;`. On two levels a
//      record without nested records extracts as nothing, unless the class declares
//      `static constexpr bool kCursorVisitsBareRecords = true;`: it then extracts once, with
//      an empty nested group, and CursorBegin returns the record count. LoadFrame(data, size)
//      replaces the frame by a copy of a complete one (a public message that keeps its own
//      answer).
//
//   5. Add the class to the list in tests/client/wire/all_messages.h so the truncation sweep,
//      the framing test and the fuzzer cover it, and write its golden test.
//
// Reading is tolerant: every field offset is recomputed from the bytes on each call (constant
// up to the first variable field, one length read per earlier variable field after it) and
// every read is clipped to the record's view, so a short or corrupt message reads defaults.
// Setters write only messages that own their buffer; on a wrapping message they do nothing.
// Generic code reaches fields by index through wire::Message: Get<K>, WriteValue<K>,
// WriteText<K>, AppendRecord<G>, Get1/WriteValue1/WriteText1<G, F>(i), AppendRecord2<G, G2>(i),
// Get2/WriteValue2/WriteText2<G, G2, F>(i, j), RecordText1/RecordText2; their names cannot be
// taken by a generated Get/Set/Add/Print accessor.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/tuple/enum.hpp>

#include "client/wire/codec.h"
#include "client/wire/credential_spans.h"
#include "client/wire/external_message_base.h"

namespace zor::vob {
namespace wire {

// Credentials print as the mask: ::Secret ones whatever they hold, ::SecretIfSet ones only when
// they hold a value (nothing when empty or 0).
inline constexpr uint32_t kSecretFlag = 1;
inline constexpr uint32_t kSecretIfSetFlag = 2;
inline constexpr std::string_view kMask = "******";

// Placeholders for the setter overload that does not apply to a field's kind: a number has
// no (text, length) setter and a text has no value setter. They cannot be constructed.
class NotText {
    NotText() {}
};
class NotNumber {
    NotNumber() {}
};

template <class T>
inline void AppendDecimal(std::string& out, T value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// ---- Field kinds ---------------------------------------------------------------------------

template <class T, uint32_t Flags = 0, uint64_t AbsentValue = 0, class PrintT = T>
struct Int {
    using Value = T;
    static constexpr bool kFixed = true;
    static constexpr bool kText = false;
    static constexpr bool kRecords = false;
    static constexpr bool kLengthed = false;
    static constexpr bool kSecret = (Flags & (kSecretFlag | kSecretIfSetFlag)) != 0;
    static constexpr bool kMaskAlways = (Flags & kSecretFlag) != 0;
    static constexpr uint32_t kWidth = sizeof(T);
    static constexpr uint32_t kDefaultSize = sizeof(T);
    static constexpr T kAbsent = static_cast<T>(AbsentValue);

    using Secret = Int<T, Flags | kSecretFlag, AbsentValue, PrintT>;
    using SecretIfSet = Int<T, Flags | kSecretIfSetFlag, AbsentValue, PrintT>;
    template <uint64_t A>
    using AbsentAs = Int<T, Flags, A, PrintT>;
    using PrintSigned = Int<T, Flags, AbsentValue, std::make_signed_t<T>>;
    using PrintUnsigned = Int<T, Flags, AbsentValue, std::make_unsigned_t<T>>;

    static T Read(const char* rec, uint32_t off, uint32_t limit) {
        return limit - off >= kWidth ? LoadBE<T>(rec + off) : kAbsent;
    }
    static uint32_t Size(const char*, uint32_t off, uint32_t limit) {
        return std::min(kWidth, limit - off);
    }
    static void Fill(char* p) { std::memset(p, 0, kWidth); }
    static void Store(char* p, T value) { StoreBE<T>(p, value); }
    static void Print(std::string& out, T value) { AppendDecimal(out, static_cast<PrintT>(value)); }
};

using U8 = Int<uint8_t>;
using U16 = Int<uint16_t>;
using U32 = Int<uint32_t>;
using U64 = Int<uint64_t>;
using I8 = Int<int8_t>;
using I16 = Int<int16_t>;
using I32 = Int<int32_t>;
using I64 = Int<int64_t>;

// One character byte; a space when built and when absent.
template <uint32_t Flags = 0>
struct CharKind {
    using Value = char;
    static constexpr bool kFixed = true;
    static constexpr bool kText = false;
    static constexpr bool kRecords = false;
    static constexpr bool kLengthed = false;
    static constexpr bool kSecret = (Flags & (kSecretFlag | kSecretIfSetFlag)) != 0;
    static constexpr bool kMaskAlways = (Flags & kSecretFlag) != 0;
    static constexpr uint32_t kWidth = 1;
    static constexpr uint32_t kDefaultSize = 1;
    using Secret = CharKind<Flags | kSecretFlag>;

    static char Read(const char* rec, uint32_t off, uint32_t limit) {
        return limit > off ? rec[off] : ' ';
    }
    static uint32_t Size(const char*, uint32_t off, uint32_t limit) {
        return std::min(kWidth, limit - off);
    }
    static void Fill(char* p) { *p = ' '; }
    static void Store(char* p, char value) { *p = value; }
    static void Print(std::string& out, char value) { out.push_back(value); }
};
using Char = CharKind<>;

// N bytes of text padded with spaces; reads without the trailing spaces, "" when absent.
template <uint32_t N, uint32_t Flags = 0>
struct CharN {
    using Value = std::string_view;
    static constexpr bool kFixed = true;
    static constexpr bool kText = true;
    static constexpr bool kRecords = false;
    static constexpr bool kLengthed = false;
    static constexpr bool kSecret = (Flags & (kSecretFlag | kSecretIfSetFlag)) != 0;
    static constexpr bool kMaskAlways = (Flags & kSecretFlag) != 0;
    static constexpr uint32_t kWidth = N;
    static constexpr uint32_t kDefaultSize = N;
    using Secret = CharN<N, Flags | kSecretFlag>;
    using SecretIfSet = CharN<N, Flags | kSecretIfSetFlag>;

    static std::string_view Read(const char* rec, uint32_t off, uint32_t limit) {
        return ReadFixedChar(rec, off, N, limit, {});
    }
    static uint32_t Size(const char*, uint32_t off, uint32_t limit) {
        return std::min(kWidth, limit - off);
    }
    static void Fill(char* p) { std::memset(p, ' ', N); }
    static void Print(std::string& out, std::string_view value) { out.append(value); }
};

// uint32 length then that many bytes (at most 100000).
template <uint32_t Flags = 0>
struct StringKind {
    using Value = std::string_view;
    static constexpr bool kFixed = false;
    static constexpr bool kText = true;
    static constexpr bool kRecords = false;
    static constexpr bool kLengthed = false;
    static constexpr bool kSecret = (Flags & (kSecretFlag | kSecretIfSetFlag)) != 0;
    static constexpr bool kMaskAlways = (Flags & kSecretFlag) != 0;
    static constexpr uint32_t kDefaultSize = 4;
    using Secret = StringKind<Flags | kSecretFlag>;
    using SecretIfSet = StringKind<Flags | kSecretIfSetFlag>;

    static std::string_view Read(const char* rec, uint32_t off, uint32_t limit) {
        return ReadString(rec, off, limit, {});
    }
    static uint32_t Size(const char* rec, uint32_t off, uint32_t limit) {
        return StringFieldSize(rec, off, limit);
    }
    static void Fill(char* p) { std::memset(p, 0, 4); }
    static void Print(std::string& out, std::string_view value) { out.append(value); }
};
using String = StringKind<>;

template <class L, size_t K>
uint32_t FieldOffset(const char* rec, uint32_t limit);

// Where one record of a group or array lies inside its parent (offsets relative to the
// parent record); `limit` is what may be read of it.
struct RecordSpot {
    uint32_t pos = 0;
    uint32_t limit = 0;
    bool ok = false;
};

// A group record the bytes cut short: within the count, its length word is there but the
// record it announces runs past the end of what may be read. `length` is the word, `left` the
// bytes there are from the record's start. (Fewer than 4 bytes left are no record: they may be
// a field after the group under a count word that claims too much.)
struct RecordCut {
    bool cut = false;
    uint32_t index = 0;
    uint32_t length = 0;
    uint32_t left = 0;
};

// A group (records led by a uint32 length counting itself) or a fixed array (records packed
// with no length) of records R. Reads as its count. `Writer`: the append returns a writer.
template <class R, bool Lengthed, bool Writer = false>
struct Records {
    using Record = R;
    using Value = uint32_t;
    static constexpr bool kFixed = false;
    static constexpr bool kText = false;
    static constexpr bool kRecords = true;
    static constexpr bool kLengthed = Lengthed;
    static constexpr bool kAddReturnsWriter = Writer;
    static constexpr bool kSecret = false;
    static constexpr bool kMaskAlways = false;
    static constexpr uint32_t kDefaultSize = 4;

    static uint32_t Read(const char* rec, uint32_t off, uint32_t limit) {
        return limit - off >= 4 ? LoadBE<uint32_t>(rec + off) : 0;
    }
    static void Fill(char* p) { std::memset(p, 0, 4); }

    // Readable bytes of the record at `pos`: for a group the smaller of its length word and
    // what is left, 0 when the word is missing or below 4 (such a record ends the group).
    static uint32_t RecordLimit(const char* rec, uint32_t pos, uint32_t limit) {
        uint32_t left = limit - pos;
        if constexpr (Lengthed) {
            if (left < 4) return 0;
            uint32_t length = LoadBE<uint32_t>(rec + pos);
            return length < 4 ? 0 : std::min(length, left);
        } else {
            return left;
        }
    }
    // Start of the record after the one at `pos`; `limit` when the walk cannot go on.
    static uint32_t Step(const char* rec, uint32_t pos, uint32_t limit) {
        uint32_t size;
        if constexpr (Lengthed) {
            size = RecordLimit(rec, pos, limit);
        } else {
            size = FieldOffset<R, R::kCount>(rec + pos, limit - pos);
        }
        return size == 0 ? limit : pos + size;
    }
    static uint32_t Size(const char* rec, uint32_t off, uint32_t limit) {
        if (limit - off < 4) return limit - off;
        uint32_t count = LoadBE<uint32_t>(rec + off);
        uint32_t pos = off + 4;
        for (uint32_t k = 0; k < count && pos < limit; ++k) pos = Step(rec, pos, limit);
        return pos - off;
    }
    // Records that begin before `limit` and can be read, at most the count word at `off`.
    static uint32_t Present(const char* rec, uint32_t off, uint32_t limit) {
        uint32_t count = Read(rec, off, limit);
        uint32_t pos = off + 4;
        uint32_t n = 0;
        while (n < count && pos < limit && RecordLimit(rec, pos, limit) != 0) {
            ++n;
            pos = Step(rec, pos, limit);
        }
        return n;
    }
    // The first record cut short of the group whose count word is at `off` (a fixed array's
    // records carry no length: none).
    static RecordCut FirstCut(const char* rec, uint32_t off, uint32_t limit) {
        if constexpr (Lengthed) {
            const uint32_t count = Read(rec, off, limit);
            uint32_t pos = off + 4;
            for (uint32_t n = 0; n < count && pos < limit; ++n) {
                const uint32_t left = limit - pos;
                if (left < 4) break;
                const uint32_t length = LoadBE<uint32_t>(rec + pos);
                if (length < 4) break;  // ends the group, as Present reads it
                if (length > left) return {true, n, length, left};
                pos += length;
            }
        }
        return {};
    }
    // Record i of the group whose count word is at `off`.
    static RecordSpot Locate(const char* rec, uint32_t limit, uint32_t off, uint32_t i) {
        if (limit - off < 4 || i >= LoadBE<uint32_t>(rec + off)) return {limit, 0, false};
        uint32_t pos = off + 4;
        for (uint32_t k = 0; k < i && pos < limit; ++k) pos = Step(rec, pos, limit);
        if (pos >= limit) return {limit, 0, false};
        return {pos, RecordLimit(rec, pos, limit), true};
    }
};

template <class R>
using Group = Records<R, true>;
template <class R>
using GroupWithWriter = Records<R, true, true>;
template <class R>
using Array = Records<R, false>;

// What the append of a GroupWithWriter returns: the message and the new record's index. An
// index, not a pointer, so it stays right when a later write moves the buffer; the record
// class's accessors take the two (VobOrderArray_v8::SetMarketId(w.Target(), w.Index(), 101)).
// kNoRecord when nothing was appended (a message that wraps received bytes).
template <class M>
class RecordWriter {
public:
    static constexpr uint32_t kNoRecord = UINT32_MAX;

    RecordWriter(M& message, uint32_t index) : message_(&message), index_(index) {}
    M& Target() const { return *message_; }
    uint32_t Index() const { return index_; }

private:
    M* message_;
    uint32_t index_;
};

template <class K>
using NumArg = std::conditional_t<K::kText || K::kRecords, NotNumber, typename K::Value>;
template <class K>
using TextArg = std::conditional_t<K::kText, const char*, NotText>;

// ---- Layout arithmetic ---------------------------------------------------------------------

template <class L, size_t K>
using KindAt = decltype(L::FieldKind(std::integral_constant<size_t, K>{}));

template <class L, class Seq = std::make_index_sequence<L::kCount>>
struct LayoutInfo;
template <class L, size_t... I>
struct LayoutInfo<L, std::index_sequence<I...>> {
    static constexpr uint32_t kSizes[sizeof...(I) + 1] = {KindAt<L, I>::kDefaultSize..., 0};
    static constexpr bool kFixed[sizeof...(I) + 1] = {KindAt<L, I>::kFixed..., true};
    static constexpr bool kLengthed[sizeof...(I) + 1] = {KindAt<L, I>::kLengthed..., false};
};

template <class L>
constexpr int LastVariableBefore(size_t k) {
    for (size_t i = k; i > 0; --i) {
        if (!LayoutInfo<L>::kFixed[i - 1]) return static_cast<int>(i - 1);
    }
    return -1;
}

template <class L>
constexpr uint32_t DefaultSpan(size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i < to; ++i) sum += LayoutInfo<L>::kSizes[i];
    return sum;
}

// Record offset of field k in the default layout; DefaultOffset(kCount) is the record's size.
template <class L>
constexpr uint32_t DefaultOffset(size_t k) {
    return L::kFirst + DefaultSpan<L>(0, k);
}

template <class L>
constexpr int FirstLengthedGroup() {
    for (size_t i = 0; i < L::kCount; ++i) {
        if (LayoutInfo<L>::kLengthed[i]) return static_cast<int>(i);
    }
    return -1;
}

// Record offset of field K, every step clipped to `limit`.
template <class L, size_t K>
inline uint32_t FieldOffset(const char* rec, uint32_t limit) {
    constexpr int v = LastVariableBefore<L>(K);
    if constexpr (v < 0) {
        constexpr uint32_t off = DefaultOffset<L>(K);
        return off < limit ? off : limit;
    } else {
        uint32_t p = FieldOffset<L, static_cast<size_t>(v)>(rec, limit);
        p += KindAt<L, static_cast<size_t>(v)>::Size(rec, p, limit);
        constexpr uint32_t gap = DefaultSpan<L>(static_cast<size_t>(v) + 1, K);
        return limit - p > gap ? p + gap : limit;
    }
}

template <class L, size_t K>
inline typename KindAt<L, K>::Value ReadField(const char* rec, uint32_t limit) {
    return KindAt<L, K>::Read(rec, FieldOffset<L, K>(rec, limit), limit);
}

template <class F, size_t... I>
inline void ForEachIndexImpl(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<size_t, I>{}), ...);
}
// Calls f(std::integral_constant<size_t, k>) for k = 0 .. N-1.
template <size_t N, class F>
inline void ForEachIndex(F&& f) {
    ForEachIndexImpl(std::forward<F>(f), std::make_index_sequence<N>{});
}

// Writes the built defaults of every field of L into the record starting at `rec`.
template <class L>
inline void FillDefaults(char* rec) {
    ForEachIndex<L::kCount>([rec](auto k) {
        constexpr size_t kIndex = decltype(k)::value;
        KindAt<L, kIndex>::Fill(rec + DefaultOffset<L>(kIndex));
    });
}

// ---- Printing ------------------------------------------------------------------------------

template <class L>
void PrintFields(std::string& out, const char* rec, uint32_t limit);

// A field's value in print form; a credential never shows its value.
template <class K>
inline void PrintValue(std::string& out, typename K::Value value) {
    if constexpr (!K::kSecret) {
        K::Print(out, value);
    } else if (K::kMaskAlways || !(value == typename K::Value{})) {
        out.append(kMask);
    }
}

template <class R>
inline void PrintRecordText(std::string& out, const char* rec, uint32_t limit) {
    out.append(R::kName);
    out.append(": <");
    PrintFields<R>(out, rec, limit);
    out.append("> ");
}

template <class K>
inline void PrintRecords(std::string& out, const char* rec, uint32_t off, uint32_t limit) {
    if (limit - off < 4) return;
    uint32_t count = LoadBE<uint32_t>(rec + off);
    uint32_t pos = off + 4;
    for (uint32_t k = 0; k < count && pos < limit; ++k) {
        uint32_t record_limit = K::RecordLimit(rec, pos, limit);
        if (record_limit == 0) break;
        PrintRecordText<typename K::Record>(out, rec + pos, record_limit);
        pos = K::Step(rec, pos, limit);
    }
}

template <class L>
void PrintFields(std::string& out, const char* rec, uint32_t limit) {
    uint32_t off = std::min(L::kFirst, limit);
    ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t kIndex = decltype(k)::value;
        using K = KindAt<L, kIndex>;
        if constexpr (K::kRecords) {
            PrintRecords<K>(out, rec, off, limit);
        } else {
            out.append(L::kNames[kIndex]);
            out.push_back('=');
            PrintValue<K>(out, K::Read(rec, off, limit));
            out.push_back('|');
        }
        off += K::Size(rec, off, limit);
    });
}

// ---- Credential spans (raw dumps mask what the print forms mask) ---------------------------

template <class L>
constexpr bool HasCredentials();

template <class K>
constexpr bool KindHasCredentials() {
    if constexpr (K::kRecords) {
        return HasCredentials<typename K::Record>();
    } else {
        return K::kSecret;
    }
}
template <class L, size_t... I>
constexpr bool HasCredentialsImpl(std::index_sequence<I...>) {
    return (false || ... || KindHasCredentials<KindAt<L, I>>());
}
// Whether a field of L, or of a record nested in it, is a credential.
template <class L>
constexpr bool HasCredentials() {
    return HasCredentialsImpl<L>(std::make_index_sequence<L::kCount>{});
}

// Reports each credential field of the record at `rec` (readable `limit` bytes, `base` its
// offset in the frame), walking the fields as the printer does.
template <class L>
void VisitCredentials(const char* rec, uint32_t limit, uint32_t base, CredentialSpanVisitor visit,
                      void* context) {
    uint32_t off = std::min(L::kFirst, limit);
    ForEachIndex<L::kCount>([&](auto k) {
        using K = KindAt<L, decltype(k)::value>;
        uint32_t size = K::Size(rec, off, limit);
        if constexpr (K::kRecords) {
            if constexpr (HasCredentials<typename K::Record>()) {
                if (limit - off >= 4) {
                    uint32_t count = LoadBE<uint32_t>(rec + off);
                    uint32_t pos = off + 4;
                    for (uint32_t r = 0; r < count && pos < limit; ++r) {
                        uint32_t record_limit = K::RecordLimit(rec, pos, limit);
                        if (record_limit == 0) break;
                        VisitCredentials<typename K::Record>(rec + pos, record_limit, base + pos,
                                                             visit, context);
                        pos = K::Step(rec, pos, limit);
                    }
                }
            }
        } else if constexpr (K::kSecret) {
            if (size != 0) visit(context, base + off, base + off + size);
        }
        off += size;
    });
}

// The credential fields of a frame of message class D (`size` bytes held).
template <class D>
void VisitMessageCredentials(const char* data, uint32_t size, CredentialSpanVisitor visit,
                             void* context) {
    if (size < VobMsgHeader::kLengthKnownAt) return;
    uint64_t body = uint64_t{LoadBE<uint32_t>(data + VobMsgHeader::kBodyLengthOffset)} + 4;
    uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(body, size - VobMsgHeader::kSize));
    VisitCredentials<typename D::Layout>(data + VobMsgHeader::kSize, limit, VobMsgHeader::kSize,
                                         visit, context);
}

// Registers D's walker when its table has a credential. For the others the call is a constant
// expression, so they add no load-time work.
template <class D, class L>
constexpr bool RegisterCredentials() {
    if constexpr (HasCredentials<L>()) {
        return RegisterCredentialWalker(D::kMsgType, &VisitMessageCredentials<D>);
    } else {
        return false;
    }
}

// ---- Compile-time searches used by the record classes' accessors ---------------------------

struct Path {
    int group = -1;
    int field = -1;
};

template <class K, class R>
constexpr bool HoldsRecord() {
    if constexpr (K::kRecords) {
        return std::is_same_v<typename K::Record, R>;
    } else {
        return false;
    }
}
template <class L, class R, size_t... I>
constexpr int FindRecord1Impl(std::index_sequence<I...>) {
    constexpr bool hits[] = {HoldsRecord<KindAt<L, I>, R>()..., false};
    for (size_t i = 0; i < sizeof...(I); ++i) {
        if (hits[i]) return static_cast<int>(i);
    }
    return -1;
}
// The field of L that is a group or array of R.
template <class L, class R>
constexpr int FindRecord1() {
    return FindRecord1Impl<L, R>(std::make_index_sequence<L::kCount>{});
}
template <class K, class R>
constexpr int FindRecordBelow() {
    if constexpr (K::kRecords) {
        return FindRecord1<typename K::Record, R>();
    } else {
        return -1;
    }
}
template <class L, class R, size_t... I>
constexpr Path FindRecord2Impl(std::index_sequence<I...>) {
    constexpr int hits[] = {FindRecordBelow<KindAt<L, I>, R>()..., -1};
    Path p;
    for (size_t i = 0; i < sizeof...(I); ++i) {
        if (hits[i] < 0) continue;
        if (p.group >= 0) return {-2, -2};
        p = {static_cast<int>(i), hits[i]};
    }
    return p;
}
// The (group, nested group) of L whose nested records are R; group -2 when two groups nest R.
template <class L, class R>
constexpr Path FindRecord2() {
    return FindRecord2Impl<L, R>(std::make_index_sequence<L::kCount>{});
}

template <class L, int G>
constexpr int NestedCursorGroup() {
    if constexpr (G < 0) {
        return -1;
    } else {
        return FirstLengthedGroup<typename KindAt<L, static_cast<size_t>(G)>::Record>();
    }
}

// ---- The message class template ------------------------------------------------------------

// What a read needs of a record: where it starts (message offset) and how much may be read.
struct Span {
    uint32_t begin = 0;
    uint32_t limit = 0;
};

// A class whose cursor must also walk the records of a message it built declares
// `static constexpr bool kCursorOnBuiltMessage = true;`.
template <class D, class = void>
struct CursorOnBuiltMessage : std::false_type {};
template <class D>
struct CursorOnBuiltMessage<D, std::void_t<decltype(D::kCursorOnBuiltMessage)>>
    : std::bool_constant<D::kCursorOnBuiltMessage> {};

// A class whose two-level cursor must also stop on a record that has no nested record (once,
// with no nested position) declares `static constexpr bool kCursorVisitsBareRecords = true;`.
// Without it such a record extracts as nothing.
template <class D, class = void>
struct CursorVisitsBareRecords : std::false_type {};
template <class D>
struct CursorVisitsBareRecords<D, std::void_t<decltype(D::kCursorVisitsBareRecords)>>
    : std::bool_constant<D::kCursorVisitsBareRecords> {};

struct GroupState {
    RecordView body_view;
    ScratchBuffer scratch;
    GroupCursor cursors[2];
    uint32_t last_extract_length = 0;
    // False on a message built by the default constructor: its iteration finds no record.
    bool has_view = false;
};
struct NoGroupState {};

template <class Derived, class L>
class Message : public ExternalMessageBase {
public:
    using Layout = L;
    static constexpr uint32_t kDefaultBodyLength = DefaultOffset<L>(L::kCount) - 4;
    static constexpr uint32_t kDefaultSize = kDefaultBodyLength + VobMsgHeader::kFrameOverhead;
    // The group the cursor walks (the first group of the body), and its nested group.
    static constexpr int kCursorGroup = FirstLengthedGroup<L>();
    static constexpr int kNestedCursorGroup = NestedCursorGroup<L, kCursorGroup>();
    static constexpr bool kHasGroups = kCursorGroup >= 0;

    // The default message: exactly kDefaultSize bytes, every field at its kind's default.
    Message() {
        char* p = new char[kDefaultSize];
        VobMsgHeader{Derived::kMsgType, Derived::kMsgVersion, 0, 0}.Write(p);
        StoreBE<uint32_t>(p + VobMsgHeader::kBodyLengthOffset, kDefaultBodyLength);
        FillDefaults<L>(p + VobMsgHeader::kBodyLengthOffset);
        std::memset(p + kDefaultSize - 4, 0, 4);
        buf_ = {p, p, kDefaultSize, kDefaultSize};
        InitGroupState(false);
    }

    // Wraps `length` received bytes without copying; they must outlive the object.
    Message(const char* data, uint32_t length) {
        if (data != nullptr) buf_ = {nullptr, data, length, length};
        InitGroupState();
    }

    // Owns an exact copy when the source owns its bytes; shares them when it wraps.
    Message(const Message& other) : print_cache_(other.print_cache_) {
        if (other.buf_.owned != nullptr) {
            char* p = new char[other.buf_.size];
            std::memcpy(p, other.buf_.owned, other.buf_.size);
            buf_ = {p, p, other.buf_.size, other.buf_.size};
        } else {
            buf_ = other.buf_;
        }
        InitGroupState();
    }
    Message& operator=(const Message&) = delete;

    ~Message() override {
        // A copy holding passwords (a kept request) leaves none in freed memory.
        if constexpr (HasCredentials<L>()) {
            if (buf_.owned != nullptr) {
                WipeFrameCredentials(buf_.owned, buf_.size, buf_.capacity,
                                     &VisitMessageCredentials<Derived>);
            }
        }
        delete[] buf_.owned;
        buf_ = {};
    }

    const char* ToString() override {
        print_cache_.clear();
        AppendText(print_cache_);
        return print_cache_.c_str();
    }
    // ToString's text, appended to `out`: for a printer that keeps a buffer of its own.
    void AppendText(std::string& out) const {
        if (buf_.size == 0) return;
        Span s = BodySpan();
        out.append(Derived::kName);
        out.append(": <");
        PrintFields<L>(out, buf_.data + s.begin, s.limit);
        out.append("> ");
    }
    const char* Data() const override { return buf_.data; }
    uint32_t Size() const override { return buf_.size; }
    ExternalMessageBase* Clone() const override {
        return new Derived(static_cast<const Derived&>(*this));
    }
    uint32_t MsgType() const override { return buf_.size < 4 ? 0 : LoadBE<uint32_t>(buf_.data); }
    uint16_t MsgVersion() const override {
        return buf_.size < 6 ? 0 : LoadBE<uint16_t>(buf_.data + 4);
    }

    uint32_t Capacity() const { return buf_.capacity; }

    // Takes a copy of a complete frame (exactly body_length + 20 bytes) as this message's
    // frame: into the owned buffer when it is large enough, else into a new one of exactly that
    // size. The cursor starts again from ResetRecordCursor or CursorBegin. Other bytes are
    // refused and change nothing.
    bool LoadFrame(const char* data, uint32_t size) {
        if (data == nullptr || size < VobMsgHeader::kFrameOverhead || size > kMaxBuiltMessageSize) {
            return false;
        }
        uint64_t frame = uint64_t{LoadBE<uint32_t>(data + VobMsgHeader::kBodyLengthOffset)} +
                         VobMsgHeader::kFrameOverhead;
        if (frame != size) return false;
        if (buf_.owned != nullptr && buf_.capacity >= size) {
            std::memmove(buf_.owned, data, size);  // the frame may be one of our own extracts
            buf_.data = buf_.owned;
            buf_.size = size;
        } else {
            char* p = new char[size];
            std::memcpy(p, data, size);
            delete[] buf_.owned;
            buf_ = {p, p, size, size};
        }
        if constexpr (kHasGroups) {
            ClearCursors();
            group_.has_view = true;
            Span s = BodySpan();
            group_.body_view.begin = s.begin;
            group_.body_view.end = s.begin + s.limit;
        }
        return true;
    }

    // Header words nothing interprets, and body_length + 4 (0 when the word is missing).
    uint16_t GetReserved1() const { return buf_.size < 8 ? 0 : LoadBE<uint16_t>(buf_.data + 6); }
    void SetReserved1(uint16_t value) {
        if (buf_.owned != nullptr) StoreBE<uint16_t>(buf_.owned + 6, value);
    }
    uint32_t GetReserved2() const { return buf_.size < 12 ? 0 : LoadBE<uint32_t>(buf_.data + 8); }
    void SetReserved2(uint32_t value) {
        if (buf_.owned != nullptr) StoreBE<uint32_t>(buf_.owned + 8, value);
    }
    uint32_t GetBodySize() const {
        if (buf_.size < VobMsgHeader::kLengthKnownAt) return 0;
        uint32_t body = LoadBE<uint32_t>(buf_.data + VobMsgHeader::kBodyLengthOffset);
        return body > UINT32_MAX - 4 ? UINT32_MAX : body + 4;
    }
    uint16_t GetHeaderField6() const { return GetReserved1(); }
    void SetHeaderField6(uint16_t value) { SetReserved1(value); }
    uint32_t GetHeaderField8() const { return GetReserved2(); }
    void SetHeaderField8(uint32_t value) { SetReserved2(value); }
    // The same two words under the names the order and report messages use.
    uint16_t GetHeaderU16() const { return GetReserved1(); }
    void SetHeaderU16(uint16_t value) { SetReserved1(value); }
    uint32_t GetHeaderU32() const { return GetReserved2(); }
    void SetHeaderU32(uint32_t value) { SetReserved2(value); }

    // ---- Generic access by field index; the named accessors are one-line calls to these.

    template <size_t K>
    typename KindAt<L, K>::Value Get() const {
        Span s = BodySpan();
        return ReadField<L, K>(buf_.data + s.begin, s.limit);
    }
    template <size_t K>
    void WriteValue(NumArg<KindAt<L, K>> value) {
        if constexpr (!std::is_same_v<NumArg<KindAt<L, K>>, NotNumber>) {
            if (buf_.owned == nullptr) return;
            RecordView body = BodyView();
            StoreAt<L, K>(body, value);
        }
    }
    template <size_t K>
    void WriteText(TextArg<KindAt<L, K>> text, uint32_t length) {
        if constexpr (KindAt<L, K>::kText) {
            if (buf_.owned == nullptr) return;
            RecordView body = BodyView();
            StoreTextAt<L, K>(body, text, length);
        }
    }
    // Appends one record to the group or array G; a GroupWithWriter returns the writer.
    template <size_t G>
    auto AppendRecord() {
        [[maybe_unused]] bool added = false;
        if (buf_.owned != nullptr) {
            RecordView body = BodyView();
            added = AddRecordAt<L, G>(body);
        }
        if constexpr (KindAt<L, G>::kAddReturnsWriter) {
            using W = RecordWriter<Derived>;
            return W(static_cast<Derived&>(*this), added ? Get<G>() - 1 : W::kNoRecord);
        }
    }

    // Field F of record i of group G.
    template <size_t G, size_t F>
    auto Get1(uint32_t i) const {
        using R = typename KindAt<L, G>::Record;
        Span r = Locate1<G>(i);
        return ReadField<R, F>(buf_.data + r.begin, r.limit);
    }
    template <size_t G, size_t F>
    void WriteValue1(uint32_t i, NumArg<KindAt<typename KindAt<L, G>::Record, F>> value) {
        using R = typename KindAt<L, G>::Record;
        if constexpr (!std::is_same_v<NumArg<KindAt<R, F>>, NotNumber>) {
            RecordView body = BodyView();
            RecordView rec;
            if (!WritableRecord<L, G>(body, i, rec)) return;
            StoreAt<R, F>(rec, value);
        }
    }
    template <size_t G, size_t F>
    void WriteText1(uint32_t i, TextArg<KindAt<typename KindAt<L, G>::Record, F>> text,
                    uint32_t length) {
        using R = typename KindAt<L, G>::Record;
        if constexpr (KindAt<R, F>::kText) {
            RecordView body = BodyView();
            RecordView rec;
            if (!WritableRecord<L, G>(body, i, rec)) return;
            StoreTextAt<R, F>(rec, text, length);
        }
    }
    // Appends one record to the nested group G2 of record i of group G.
    template <size_t G, size_t G2>
    void AppendRecord2(uint32_t i) {
        using R = typename KindAt<L, G>::Record;
        RecordView body = BodyView();
        RecordView rec;
        if (!WritableRecord<L, G>(body, i, rec)) return;
        AddRecordAt<R, G2>(rec);
    }

    // Field F of nested record j of record i of group G.
    template <size_t G, size_t G2, size_t F>
    auto Get2(uint32_t i, uint32_t j) const {
        using R2 = typename KindAt<typename KindAt<L, G>::Record, G2>::Record;
        Span r = Locate2<G, G2>(i, j);
        return ReadField<R2, F>(buf_.data + r.begin, r.limit);
    }
    template <size_t G, size_t G2, size_t F>
    void WriteValue2(
        uint32_t i, uint32_t j,
        NumArg<KindAt<typename KindAt<typename KindAt<L, G>::Record, G2>::Record, F>> value) {
        using R = typename KindAt<L, G>::Record;
        using R2 = typename KindAt<R, G2>::Record;
        if constexpr (!std::is_same_v<NumArg<KindAt<R2, F>>, NotNumber>) {
            RecordView body = BodyView();
            RecordView rec;
            RecordView nested;
            if (!WritableRecord<L, G>(body, i, rec) || !WritableRecord<R, G2>(rec, j, nested)) {
                return;
            }
            StoreAt<R2, F>(nested, value);
        }
    }
    template <size_t G, size_t G2, size_t F>
    void WriteText2(
        uint32_t i, uint32_t j,
        TextArg<KindAt<typename KindAt<typename KindAt<L, G>::Record, G2>::Record, F>> text,
        uint32_t length) {
        using R = typename KindAt<L, G>::Record;
        using R2 = typename KindAt<R, G2>::Record;
        if constexpr (KindAt<R2, F>::kText) {
            RecordView body = BodyView();
            RecordView rec;
            RecordView nested;
            if (!WritableRecord<L, G>(body, i, rec) || !WritableRecord<R, G2>(rec, j, nested)) {
                return;
            }
            StoreTextAt<R2, F>(nested, text, length);
        }
    }

    // Print text of record i of group G, kept in the print cache like ToString's. With i not
    // below the count it is empty and the cache keeps the last text, which a caller may still
    // hold.
    template <size_t G>
    const char* RecordText1(uint32_t i) {
        using R = typename KindAt<L, G>::Record;
        Span r;
        if (!Locate1<G>(i, r)) return "";
        print_cache_.clear();
        PrintRecordText<R>(print_cache_, buf_.data + r.begin, r.limit);
        return print_cache_.c_str();
    }
    // Records of group G that begin within the body and can be read (a group record needs a
    // length word of at least 4), at most the count. A caller that visits every record caps
    // its visits here rather than at the peer's count word.
    template <size_t G>
    uint32_t PresentRecordCount() const {
        Span s = BodySpan();
        const char* body = buf_.data + s.begin;
        return KindAt<L, G>::Present(body, FieldOffset<L, G>(body, s.limit), s.limit);
    }
    // The first record of group G the bytes cut short, if any.
    template <size_t G>
    RecordCut CutRecord() const {
        Span s = BodySpan();
        const char* body = buf_.data + s.begin;
        return KindAt<L, G>::FirstCut(body, FieldOffset<L, G>(body, s.limit), s.limit);
    }
    // The same for the nested group G2 of record i of group G; 0 when record i is not there.
    template <size_t G, size_t G2>
    uint32_t PresentRecordCount2(uint32_t i) const {
        using R = typename KindAt<L, G>::Record;
        Span r;
        if (!Locate1<G>(i, r)) return 0;
        const char* rec = buf_.data + r.begin;
        return KindAt<R, G2>::Present(rec, FieldOffset<R, G2>(rec, r.limit), r.limit);
    }
    template <size_t G, size_t G2>
    const char* RecordText2(uint32_t i, uint32_t j) {
        using R2 = typename KindAt<typename KindAt<L, G>::Record, G2>::Record;
        Span r;
        if (!Locate2<G, G2>(i, j, r)) return "";
        print_cache_.clear();
        PrintRecordText<R2>(print_cache_, buf_.data + r.begin, r.limit);
        return print_cache_.c_str();
    }

    // ---- Access through a record class (the record classes' static accessors).

    template <class R, size_t F>
    auto ReadOf(uint32_t i) const {
        constexpr int g = FindRecord1<L, R>();
        static_assert(g >= 0, "this message has no group of that record");
        if constexpr (g >= 0) return Get1<size_t(g), F>(i);
    }
    template <class R, size_t F>
    auto ReadOf(uint32_t i, uint32_t j) const {
        constexpr Path p = FindRecord2<L, R>();
        static_assert(p.group >= 0, "no single nested group of this message holds that record");
        if constexpr (p.group >= 0) return Get2<size_t(p.group), size_t(p.field), F>(i, j);
    }
    template <class R, size_t F, class V>
    void WriteValueOf(uint32_t i, V value) {
        constexpr int g = FindRecord1<L, R>();
        static_assert(g >= 0, "this message has no group of that record");
        if constexpr (g >= 0) WriteValue1<size_t(g), F>(i, value);
    }
    template <class R, size_t F, class V>
    void WriteValueOf(uint32_t i, uint32_t j, V value) {
        constexpr Path p = FindRecord2<L, R>();
        static_assert(p.group >= 0, "no single nested group of this message holds that record");
        if constexpr (p.group >= 0) WriteValue2<size_t(p.group), size_t(p.field), F>(i, j, value);
    }
    template <class R, size_t F, class T>
    void WriteTextOf(uint32_t i, T text, uint32_t length) {
        constexpr int g = FindRecord1<L, R>();
        static_assert(g >= 0, "this message has no group of that record");
        if constexpr (g >= 0) WriteText1<size_t(g), F>(i, text, length);
    }
    template <class R, size_t F, class T>
    void WriteTextOf(uint32_t i, uint32_t j, T text, uint32_t length) {
        constexpr Path p = FindRecord2<L, R>();
        static_assert(p.group >= 0, "no single nested group of this message holds that record");
        if constexpr (p.group >= 0) {
            WriteText2<size_t(p.group), size_t(p.field), F>(i, j, text, length);
        }
    }
    // G2 is the nested group field of record R.
    template <class R, size_t G2>
    void AppendOf(uint32_t i) {
        constexpr int g = FindRecord1<L, R>();
        static_assert(g >= 0, "this message has no group of that record");
        if constexpr (g >= 0) AppendRecord2<size_t(g), G2>(i);
    }
    template <class R>
    const char* RecordTextOf(uint32_t i) {
        constexpr int g = FindRecord1<L, R>();
        static_assert(g >= 0, "this message has no group of that record");
        if constexpr (g >= 0) return RecordText1<size_t(g)>(i);
    }
    template <class R>
    const char* RecordTextOf(uint32_t i, uint32_t j) {
        constexpr Path p = FindRecord2<L, R>();
        static_assert(p.group >= 0, "no single nested group of this message holds that record");
        if constexpr (p.group >= 0) return RecordText2<size_t(p.group), size_t(p.field)>(i, j);
    }

    // ---- Cursor over the first group of the body (and its nested group, when it has one).

    // Positions on the first record (and its first nested record). Returns the group's count,
    // or with a nested group the first record's nested count (the group's count when the class
    // visits bare records); 0 clears the cursor, as does a message built by the default
    // constructor, which has no group view.
    uint32_t CursorBegin() {
        static_assert(kHasGroups, "the message has no group");
        GroupState& g = group_;
        ClearCursors();
        if (!g.has_view && !CursorOnBuiltMessage<Derived>::value) return 0;
        Span s = BodySpan();
        g.body_view.begin = s.begin;
        g.body_view.end = s.begin + s.limit;
        const char* body = buf_.data + s.begin;
        uint32_t off = FieldOffset<L, kCursorGroupIndex>(body, s.limit);
        if (s.limit - off < 4) return 0;
        uint32_t count = LoadBE<uint32_t>(body + off);
        if (count == 0) return 0;
        GroupCursor& c = g.cursors[0];
        c.count = count;
        c.index = 0;
        c.view.begin = s.begin + off + 4;
        c.view.end = g.body_view.end;
        if constexpr (kNestedCursorGroup >= 0) {
            uint32_t nested = PositionInner();
            return CursorVisitsBareRecords<Derived>::value ? count : nested;
        } else {
            return count;
        }
    }

    // Steps to the next record (nested: the next nested record, else the first one of the next
    // record). The step past the last record still reports true; after it, false.
    bool CursorNext() {
        static_assert(kHasGroups, "the message has no group");
        GroupCursor& outer = group_.cursors[0];
        if constexpr (kNestedCursorGroup >= 0) {
            if (CurrentLength(outer) == 0) return false;
            GroupCursor& inner = group_.cursors[1];
            uint32_t inner_length = CurrentLength(inner);
            if (inner_length != 0) {
                inner.view.begin += inner_length;
                ++inner.index;
                if (CurrentLength(inner) != 0) return true;
            }
            StepCursor(outer, group_.body_view.end);
            if (CurrentLength(outer) != 0) {
                PositionInner();
            } else {
                ClearCursor(inner);
            }
            return true;
        } else {
            return StepCursor(outer, group_.body_view.end);
        }
    }

    // The message reduced to the cursor's current record: the whole message when the group
    // is empty, length 0 when the cursor stands on no record. The bytes live in the scratch
    // buffer (1024 bytes, allocated here the first time) until the next extract, a change of
    // the message or its destruction.
    std::string_view ExtractCurrentRecord() {
        static_assert(kHasGroups, "the message has no group");
        using GK = KindAt<L, kCursorGroupIndex>;
        GroupState& g = group_;
        Span s = BodySpan();
        const char* data = buf_.data;
        const char* body = data + s.begin;
        uint32_t goff = FieldOffset<L, kCursorGroupIndex>(body, s.limit);
        uint32_t count = GK::Read(body, goff, s.limit);
        uint32_t frame_end = FrameEnd();
        if (count == 0) {
            g.last_extract_length = frame_end;
            return {data, frame_end};
        }
        if (g.scratch.begin == nullptr) AllocScratchBuffer(g.scratch);
        g.scratch.Reset(0);
        g.last_extract_length = 0;
        uint32_t outer_length = CurrentLength(g.cursors[0]);
        uint32_t inner_length = 0;
        if constexpr (kNestedCursorGroup >= 0) inner_length = CurrentLength(g.cursors[1]);
        constexpr bool kBare = CursorVisitsBareRecords<Derived>::value;
        if (outer_length == 0 || (kNestedCursorGroup >= 0 && !kBare && inner_length == 0)) {
            return {g.scratch.begin, 0};
        }
        uint32_t group_end = goff + GK::Size(body, goff, s.limit);
        uint32_t head = s.begin + goff;
        uint32_t tail_begin = s.begin + group_end;
        uint32_t tail = frame_end - tail_begin;
        uint32_t outer_begin = g.cursors[0].view.begin;
        uint32_t old_records = group_end - goff - 4;
        uint32_t new_record = outer_length;
        uint32_t nested_off = 0;
        uint32_t nested_end = 0;
        if constexpr (kNestedCursorGroup >= 0) {
            using R = typename GK::Record;
            constexpr size_t kG2 = static_cast<size_t>(kNestedCursorGroup);
            const char* outer = data + outer_begin;
            nested_off = FieldOffset<R, kG2>(outer, outer_length);
            nested_end = nested_off + KindAt<R, kG2>::Size(outer, nested_off, outer_length);
            new_record = nested_off + 4 + inner_length + (outer_length - nested_end);
        }
        uint32_t total = head + 4 + new_record + tail;
        g.scratch.Reset(total);
        char* out = g.scratch.begin;
        std::memcpy(out, data, head);
        StoreBE<uint32_t>(out + head, 1);
        char* rec = out + head + 4;
        if constexpr (kNestedCursorGroup >= 0) {
            std::memcpy(rec, data + outer_begin, nested_off);
            // A bare record keeps its place with an empty nested group.
            StoreBE<uint32_t>(rec + nested_off, inner_length == 0 ? 0 : 1);
            std::memcpy(rec + nested_off + 4, data + g.cursors[1].view.begin, inner_length);
            std::memcpy(rec + nested_off + 4 + inner_length, data + outer_begin + nested_end,
                        outer_length - nested_end);
            StoreBE<uint32_t>(rec, new_record);
        } else {
            std::memcpy(rec, data + outer_begin, outer_length);
        }
        std::memcpy(rec + new_record, data + tail_begin, tail);
        uint32_t body_length = LoadBE<uint32_t>(data + VobMsgHeader::kBodyLengthOffset);
        int64_t new_body = int64_t{body_length} - int64_t{old_records} + int64_t{new_record};
        StoreBE<uint32_t>(out + VobMsgHeader::kBodyLengthOffset,
                          static_cast<uint32_t>(std::max<int64_t>(new_body, 0)));
        g.scratch.write = out + total;
        g.scratch.content_end = out + total;
        g.last_extract_length = total;
        return {out, total};
    }
    uint32_t LastExtractLength() const {
        static_assert(kHasGroups, "the message has no group");
        return group_.last_extract_length;
    }

protected:
    // Body record: starts at offset 12 (its length word); readable body_length + 4 bytes,
    // clipped to what is held after offset 12.
    Span BodySpan() const {
        uint32_t size = buf_.size;
        if (size < VobMsgHeader::kLengthKnownAt) {
            return {std::min(size, VobMsgHeader::kSize), size > 12 ? size - 12 : 0};
        }
        uint64_t body = uint64_t{LoadBE<uint32_t>(buf_.data + VobMsgHeader::kBodyLengthOffset)} + 4;
        return {VobMsgHeader::kSize, static_cast<uint32_t>(std::min<uint64_t>(body, size - 12))};
    }
    // End of the frame: body_length + 20 clipped to the bytes held.
    uint32_t FrameEnd() const {
        if (buf_.size < VobMsgHeader::kLengthKnownAt) return buf_.size;
        uint64_t frame = uint64_t{LoadBE<uint32_t>(buf_.data + VobMsgHeader::kBodyLengthOffset)} +
                         VobMsgHeader::kFrameOverhead;
        return static_cast<uint32_t>(std::min<uint64_t>(frame, buf_.size));
    }
    RecordView BodyView() {
        InvalidateCursors();
        Span s = BodySpan();
        return RecordView{s.begin, s.begin + s.limit, &buf_, nullptr, true};
    }

private:
    static constexpr size_t kCursorGroupIndex = kCursorGroup < 0 ? 0 : size_t(kCursorGroup);

    template <size_t G>
    bool Locate1(uint32_t i, Span& out) const {
        Span s = BodySpan();
        const char* body = buf_.data + s.begin;
        RecordSpot r = KindAt<L, G>::Locate(body, s.limit, FieldOffset<L, G>(body, s.limit), i);
        out = {s.begin + r.pos, r.limit};
        return r.ok;
    }
    template <size_t G>
    Span Locate1(uint32_t i) const {
        Span out;
        Locate1<G>(i, out);
        return out;
    }
    template <size_t G, size_t G2>
    bool Locate2(uint32_t i, uint32_t j, Span& out) const {
        using R = typename KindAt<L, G>::Record;
        Span r1;
        bool ok = Locate1<G>(i, r1);
        const char* rec = buf_.data + r1.begin;
        RecordSpot r = KindAt<R, G2>::Locate(rec, r1.limit, FieldOffset<R, G2>(rec, r1.limit), j);
        out = {r1.begin + r.pos, r.limit};
        return ok && r.ok;
    }
    template <size_t G, size_t G2>
    Span Locate2(uint32_t i, uint32_t j) const {
        Span out;
        Locate2<G, G2>(i, j, out);
        return out;
    }

    // View on record i of group G of the record `parent`, for a writer.
    template <class R0, size_t G>
    bool WritableRecord(RecordView& parent, uint32_t i, RecordView& out) {
        using GK = KindAt<R0, G>;
        if (buf_.owned == nullptr) return false;
        const char* rec = buf_.data + parent.begin;
        uint32_t limit = parent.Length();
        RecordSpot r = GK::Locate(rec, limit, FieldOffset<R0, G>(rec, limit), i);
        if (!r.ok) return false;
        out = RecordView{parent.begin + r.pos, parent.begin + r.pos + r.limit, &buf_, &parent,
                         GK::kLengthed};
        return true;
    }

    template <class R, size_t F, class V>
    void StoreAt(RecordView& view, V value) {
        using FK = KindAt<R, F>;
        const char* rec = buf_.data + view.begin;
        uint32_t limit = view.Length();
        uint32_t off = FieldOffset<R, F>(rec, limit);
        if (limit - off < FK::kWidth) return;
        FK::Store(buf_.owned + view.begin + off, value);
    }

    template <class R, size_t F>
    void StoreTextAt(RecordView& view, const char* text, uint32_t length) {
        using FK = KindAt<R, F>;
        const char* rec = buf_.data + view.begin;
        uint32_t limit = view.Length();
        uint32_t off = FieldOffset<R, F>(rec, limit);
        if constexpr (FK::kFixed) {
            if (limit - off < FK::kWidth) return;
            WriteFixedChar(buf_.owned + view.begin, off, FK::kWidth, text, length);
        } else {
            // Only a string that reads as valid is replaced; its bytes are then all held.
            if (limit - off < 4) return;
            uint32_t old = LoadBE<uint32_t>(rec + off);
            if (old > kMaxStringLength || limit - off - 4 < old) return;
            PropagateLength(view, WriteRecordString(view, off, text, length));
        }
    }

    template <class R0, size_t G>
    bool AddRecordAt(RecordView& view) {
        using GK = KindAt<R0, G>;
        using R = typename GK::Record;
        constexpr uint32_t kRecordSize = DefaultOffset<R>(R::kCount);
        const char* rec = buf_.data + view.begin;
        uint32_t limit = view.Length();
        uint32_t off = FieldOffset<R0, G>(rec, limit);
        if (limit - off < 4) return false;
        uint32_t count = LoadBE<uint32_t>(rec + off);
        if (count == UINT32_MAX) return false;
        uint32_t end = off + GK::Size(rec, off, limit);
        if (!ResizeRecordGap(view, end, end, end + kRecordSize)) return false;
        char* p = buf_.owned + view.begin + end;
        if constexpr (R::kFillDefaultsOnAdd) {
            FillDefaults<R>(p);
        } else {
            std::memset(p, 0, kRecordSize);
        }
        if constexpr (GK::kLengthed) StoreBE<uint32_t>(p, kRecordSize);
        StoreBE<uint32_t>(buf_.owned + view.begin + off, count + 1);
        PropagateLength(view, static_cast<int32_t>(kRecordSize));
        return true;
    }

    // Readable length of the cursor's current record; 0 when it stands on none.
    uint32_t CurrentLength(const GroupCursor& c) const {
        if (c.index >= c.count) return 0;
        uint32_t end = std::min(c.view.end, buf_.size);
        if (c.view.begin >= end || end - c.view.begin < 4) return 0;
        uint32_t length = LoadBE<uint32_t>(buf_.data + c.view.begin);
        return length < 4 ? 0 : std::min(length, end - c.view.begin);
    }
    bool StepCursor(GroupCursor& c, uint32_t parent_end) {
        uint32_t length = CurrentLength(c);
        if (length == 0) return false;
        c.view.begin += length;
        c.view.end = parent_end;
        ++c.index;
        return true;
    }
    uint32_t PositionInner() {
        if constexpr (kNestedCursorGroup >= 0) {
            using R = typename KindAt<L, kCursorGroupIndex>::Record;
            constexpr size_t kG2 = static_cast<size_t>(kNestedCursorGroup);
            GroupCursor& outer = group_.cursors[0];
            GroupCursor& inner = group_.cursors[1];
            ClearCursor(inner);
            uint32_t length = CurrentLength(outer);
            if (length == 0) return 0;
            const char* rec = buf_.data + outer.view.begin;
            uint32_t off = FieldOffset<R, kG2>(rec, length);
            if (length - off < 4) return 0;
            inner.count = LoadBE<uint32_t>(rec + off);
            inner.view.begin = outer.view.begin + off + 4;
            inner.view.end = outer.view.begin + length;
            return inner.count;
        } else {
            return 0;
        }
    }
    static void ClearCursor(GroupCursor& c) {
        c.count = 0;
        c.index = 0;
        c.view.begin = 0;
        c.view.end = 0;
    }
    void ClearCursors() {
        if constexpr (kHasGroups) {
            ClearCursor(group_.cursors[0]);
            ClearCursor(group_.cursors[1]);
        }
    }
    // Writers end the walk: the bytes under the cursor may move.
    void InvalidateCursors() { ClearCursors(); }

    void InitGroupState(bool with_view = true) {
        if constexpr (kHasGroups) {
            // The scratch block waits for the first extract: wrapping stays allocation-free.
            group_.has_view = with_view;
            Span s = BodySpan();
            group_.body_view = RecordView{s.begin, s.begin + s.limit, &buf_, nullptr, true};
            group_.cursors[0].view = RecordView{0, 0, &buf_, &group_.body_view, true};
            group_.cursors[1].view = RecordView{0, 0, &buf_, &group_.cursors[0].view, true};
            group_.last_extract_length = 0;
        }
    }

    MessageBuffer buf_;
    std::string print_cache_;
    std::conditional_t<kHasGroups, GroupState, NoGroupState> group_;
};

}  // namespace wire
}  // namespace zor::vob

// ---- Declaration macros (see the comment at the top) ---------------------------------------

#define ZOR_WIRE_ENUM_F(kind, name, Camel, offset) k_##name,
#define ZOR_WIRE_ENUM_G(kind, rec, Ops, offset) k_##rec,
#define ZOR_WIRE_KIND_F(kind, name, Camel, offset) \
    static ::zor::vob::wire::kind FieldKind(std::integral_constant<size_t, k_##name>);
#define ZOR_WIRE_KIND_G(kind, rec, Ops, offset) \
    static ::zor::vob::wire::kind<rec> FieldKind(std::integral_constant<size_t, k_##rec>);
#define ZOR_WIRE_NAME_F(kind, name, Camel, offset) #name,
#define ZOR_WIRE_NAME_G(kind, rec, Ops, offset) #rec,
#define ZOR_WIRE_CHECK_F(kind, name, Camel, offset)                                    \
    static_assert(::zor::vob::wire::DefaultOffset<L>(L::k_##name) + kBase == (offset), \
                  "default offset of " #name " differs from the field table");
#define ZOR_WIRE_CHECK_G(kind, rec, Ops, offset)                                      \
    static_assert(::zor::vob::wire::DefaultOffset<L>(L::k_##rec) + kBase == (offset), \
                  "default offset of " #rec " differs from the field table");

#define ZOR_WIRE_LAYOUT_MEMBERS(ROWS)                                \
    enum : size_t { ROWS(ZOR_WIRE_ENUM_F, ZOR_WIRE_ENUM_G) kCount }; \
    ROWS(ZOR_WIRE_KIND_F, ZOR_WIRE_KIND_G)                           \
    static constexpr const char* kNames[] = {ROWS(ZOR_WIRE_NAME_F, ZOR_WIRE_NAME_G) nullptr};

// Named accessors, body level.
#define ZOR_WIRE_M0_F(kind, name, Camel, offset)                                                  \
    ::zor::vob::wire::kind::Value Get##Camel() const { return Message::Get<Layout::k_##name>(); } \
    void Set##Camel(::zor::vob::wire::NumArg<::zor::vob::wire::kind> value) {                     \
        Message::WriteValue<Layout::k_##name>(value);                                             \
    }                                                                                             \
    void Set##Camel(::zor::vob::wire::TextArg<::zor::vob::wire::kind> text, uint32_t length) {    \
        Message::WriteText<Layout::k_##name>(text, length);                                       \
    }
#define ZOR_WIRE_M0_G(kind, rec, Ops, offset)                                               \
    uint32_t Get##Ops##Count() const { return Message::Get<Layout::k_##rec>(); }            \
    auto Add##Ops() { return Message::AppendRecord<Layout::k_##rec>(); }                    \
    const char* Print##Ops(uint32_t i) { return Message::RecordText1<Layout::k_##rec>(i); } \
    BOOST_PP_SEQ_FOR_EACH(ZOR_WIRE_LIFT1, rec, ZOR_WIRE_ROW_SEQ(rec))

// A record's rows as a sequence of (F or G, row...) tuples, so that the lifting macros below
// can be told which record each row belongs to.
#define ZOR_WIRE_SEQ_F(kind, name, Camel, offset) ((F, kind, name, Camel, offset))
#define ZOR_WIRE_SEQ_G(kind, rec, Ops, offset) ((G, kind, rec, Ops, offset))
#define ZOR_WIRE_ROW_SEQ(Rec) ZOR_ROWS_##Rec(ZOR_WIRE_SEQ_F, ZOR_WIRE_SEQ_G)
// The nested level iterates with another algorithm and calls through another macro: a macro
// does not expand inside its own expansion.
#define ZOR_WIRE_CALL1(macro, args) macro args
#define ZOR_WIRE_CALL2(macro, args) macro args
#define ZOR_WIRE_LIFT1(r, Rec, row) \
    ZOR_WIRE_CALL1(ZOR_WIRE_LIFT1_ROW, (r, Rec, BOOST_PP_TUPLE_ENUM(row)))
#define ZOR_WIRE_LIFT1_ROW(r, Rec, FG, kind, name, Camel, offset) \
    ZOR_WIRE_M1_##FG(r, Rec, kind, name, Camel, offset)
#define ZOR_WIRE_LIFT2(r, Recs, n, row)                                                  \
    ZOR_WIRE_CALL2(ZOR_WIRE_LIFT2_ROW,                                                   \
                   (r, BOOST_PP_TUPLE_ELEM(2, 0, Recs), BOOST_PP_TUPLE_ELEM(2, 1, Recs), \
                    BOOST_PP_TUPLE_ENUM(row)))
#define ZOR_WIRE_LIFT2_ROW(r, Rec, Rec2, FG, kind, name, Camel, offset) \
    ZOR_WIRE_M2_##FG(Rec, Rec2, kind, name, Camel, offset)

// Record accessors lifted into the message, taking the record index. Each is a template keyed
// by its record class (never given by callers): two groups whose records share a field name
// then declare two distinct overloads, and only a call through that shared name is ambiguous.
#define ZOR_WIRE_M1_F(r, Rec, kind, name, Camel, offset)                                  \
    template <Rec* = nullptr>                                                             \
    ::zor::vob::wire::kind::Value Get##Camel(uint32_t i) const {                          \
        return Message::template Get1<Layout::k_##Rec, Rec::k_##name>(i);                 \
    }                                                                                     \
    template <Rec* = nullptr>                                                             \
    void Set##Camel(uint32_t i, ::zor::vob::wire::NumArg<::zor::vob::wire::kind> value) { \
        Message::template WriteValue1<Layout::k_##Rec, Rec::k_##name>(i, value);          \
    }                                                                                     \
    template <Rec* = nullptr>                                                             \
    void Set##Camel(uint32_t i, ::zor::vob::wire::TextArg<::zor::vob::wire::kind> text,   \
                    uint32_t length) {                                                    \
        Message::template WriteText1<Layout::k_##Rec, Rec::k_##name>(i, text, length);    \
    }
#define ZOR_WIRE_M1_G(r, Rec, kind, rec2, Ops, offset)                              \
    template <Rec* = nullptr>                                                       \
    uint32_t Get##Ops##Count(uint32_t i) const {                                    \
        return Message::template Get1<Layout::k_##Rec, Rec::k_##rec2>(i);           \
    }                                                                               \
    template <Rec* = nullptr>                                                       \
    void Add##Ops(uint32_t i) {                                                     \
        Message::template AppendRecord2<Layout::k_##Rec, Rec::k_##rec2>(i);         \
    }                                                                               \
    template <Rec* = nullptr>                                                       \
    const char* Print##Ops(uint32_t i, uint32_t j) {                                \
        return Message::template RecordText2<Layout::k_##Rec, Rec::k_##rec2>(i, j); \
    }                                                                               \
    BOOST_PP_SEQ_FOR_EACH_I_R(r, ZOR_WIRE_LIFT2, (Rec, rec2), ZOR_WIRE_ROW_SEQ(rec2))

// Nested record accessors lifted into the message, taking the record and nested indexes.
#define ZOR_WIRE_M2_F(Rec, Rec2, kind, name, Camel, offset)                                      \
    template <Rec* = nullptr, Rec2* = nullptr>                                                   \
    ::zor::vob::wire::kind::Value Get##Camel(uint32_t i, uint32_t j) const {                     \
        return Message::template Get2<Layout::k_##Rec, Rec::k_##Rec2, Rec2::k_##name>(i, j);     \
    }                                                                                            \
    template <Rec* = nullptr, Rec2* = nullptr>                                                   \
    void Set##Camel(uint32_t i, uint32_t j,                                                      \
                    ::zor::vob::wire::NumArg<::zor::vob::wire::kind> value) {                    \
        Message::template WriteValue2<Layout::k_##Rec, Rec::k_##Rec2, Rec2::k_##name>(i, j,      \
                                                                                      value);    \
    }                                                                                            \
    template <Rec* = nullptr, Rec2* = nullptr>                                                   \
    void Set##Camel(uint32_t i, uint32_t j,                                                      \
                    ::zor::vob::wire::TextArg<::zor::vob::wire::kind> text, uint32_t length) {   \
        Message::template WriteText2<Layout::k_##Rec, Rec::k_##Rec2, Rec2::k_##name>(i, j, text, \
                                                                                     length);    \
    }
#define ZOR_WIRE_M2_G(Rec, Rec2, kind, rec3, Ops, offset) \
    static_assert(sizeof(rec3) == 0, "groups nest only one level deep");

// Record classes: static accessors taking the message.
#define ZOR_WIRE_S_F(kind, name, Camel, offset)                                                    \
    template <class M>                                                                             \
    static ::zor::vob::wire::kind::Value Get##Camel(const M& m, uint32_t i) {                      \
        return static_cast<const typename M::Message&>(m).template ReadOf<Self, k_##name>(i);      \
    }                                                                                              \
    template <class M>                                                                             \
    static ::zor::vob::wire::kind::Value Get##Camel(const M& m, uint32_t i, uint32_t j) {          \
        return static_cast<const typename M::Message&>(m).template ReadOf<Self, k_##name>(i, j);   \
    }                                                                                              \
    template <class M>                                                                             \
    static void Set##Camel(M& m, uint32_t i, ::zor::vob::wire::NumArg<::zor::vob::wire::kind> v) { \
        static_cast<typename M::Message&>(m).template WriteValueOf<Self, k_##name>(i, v);          \
    }                                                                                              \
    template <class M>                                                                             \
    static void Set##Camel(M& m, uint32_t i, ::zor::vob::wire::TextArg<::zor::vob::wire::kind> t,  \
                           uint32_t n) {                                                           \
        static_cast<typename M::Message&>(m).template WriteTextOf<Self, k_##name>(i, t, n);        \
    }                                                                                              \
    template <class M>                                                                             \
    static void Set##Camel(M& m, uint32_t i, uint32_t j,                                           \
                           ::zor::vob::wire::NumArg<::zor::vob::wire::kind> v) {                   \
        static_cast<typename M::Message&>(m).template WriteValueOf<Self, k_##name>(i, j, v);       \
    }                                                                                              \
    template <class M>                                                                             \
    static void Set##Camel(M& m, uint32_t i, uint32_t j,                                           \
                           ::zor::vob::wire::TextArg<::zor::vob::wire::kind> t, uint32_t n) {      \
        static_cast<typename M::Message&>(m).template WriteTextOf<Self, k_##name>(i, j, t, n);     \
    }
#define ZOR_WIRE_S_G(kind, rec, Ops, offset)                                                 \
    template <class M>                                                                       \
    static uint32_t Get##Ops##Count(const M& m, uint32_t i) {                                \
        return static_cast<const typename M::Message&>(m).template ReadOf<Self, k_##rec>(i); \
    }                                                                                        \
    template <class M>                                                                       \
    static void Add##Ops(M& m, uint32_t i) {                                                 \
        static_cast<typename M::Message&>(m).template AppendOf<Self, k_##rec>(i);            \
    }                                                                                        \
    template <class M>                                                                       \
    static void Add##Ops##Record(M& m, uint32_t i) {                                         \
        static_cast<typename M::Message&>(m).template AppendOf<Self, k_##rec>(i);            \
    }

#define ZOR_WIRE_RECORD_IMPL(Rec, first, fill)                                             \
    struct Rec {                                                                           \
        using Self = Rec;                                                                  \
        static constexpr const char* kName = #Rec;                                         \
        static constexpr uint32_t kFirst = first;                                          \
        static constexpr bool kFillDefaultsOnAdd = fill;                                   \
        ZOR_WIRE_LAYOUT_MEMBERS(ZOR_ROWS_##Rec)                                            \
        ZOR_ROWS_##Rec(ZOR_WIRE_S_F, ZOR_WIRE_S_G) template <class M>                      \
        static const char* ToString(M& m, uint32_t i) {                                    \
            return static_cast<typename M::Message&>(m).template RecordTextOf<Self>(i);    \
        }                                                                                  \
        template <class M>                                                                 \
        static const char* ToString(M& m, uint32_t i, uint32_t j) {                        \
            return static_cast<typename M::Message&>(m).template RecordTextOf<Self>(i, j); \
        }                                                                                  \
    };                                                                                     \
    struct Rec##LayoutCheck {                                                              \
        using L = Rec;                                                                     \
        static constexpr uint32_t kBase = 0;                                               \
        ZOR_ROWS_##Rec(ZOR_WIRE_CHECK_F, ZOR_WIRE_CHECK_G)                                 \
    };

// Records of a group: each led by a uint32 length that counts itself. Appended records are
// zero bytes (apart from the length) until their fields are set.
#define ZOR_WIRE_GROUP_RECORD(Rec) ZOR_WIRE_RECORD_IMPL(Rec, 4, false)
// The same, but appended records start with every field at its kind's default.
#define ZOR_WIRE_GROUP_RECORD_FILLED(Rec) ZOR_WIRE_RECORD_IMPL(Rec, 4, true)
// Records of a fixed array: packed back to back with no length.
#define ZOR_WIRE_ARRAY_RECORD(Rec) ZOR_WIRE_RECORD_IMPL(Rec, 0, false)

#define ZOR_WIRE_MESSAGE_LAYOUT(Class, ROWS)              \
    struct Class##Layout {                                \
        static constexpr uint32_t kFirst = 4;             \
        static constexpr bool kFillDefaultsOnAdd = false; \
        ZOR_WIRE_LAYOUT_MEMBERS(ROWS)                     \
    };                                                    \
    struct Class##LayoutCheck {                           \
        using L = Class##Layout;                          \
        static constexpr uint32_t kBase = 12;             \
        ROWS(ZOR_WIRE_CHECK_F, ZOR_WIRE_CHECK_G)          \
    };

#define ZOR_WIRE_MESSAGE_MEMBERS(Class, type, version, body_length, ROWS)            \
public:                                                                              \
    static constexpr const char* kName = #Class;                                     \
    static constexpr uint32_t kMsgType = type;                                       \
    static constexpr uint16_t kMsgVersion = version;                                 \
    static_assert(kDefaultBodyLength == (body_length),                               \
                  "default body length of " #Class " differs from the field table"); \
    using Message::Message;                                                          \
    ROWS(ZOR_WIRE_M0_F, ZOR_WIRE_M0_G)                                               \
                                                                                     \
private:                                                                             \
    static inline const bool kCredentialsRegistered =                                \
        ::zor::vob::wire::RegisterCredentials<Class, Layout>();                      \
                                                                                     \
public:

#define ZOR_WIRE_MESSAGE(Class, type, version, body_length, ROWS)                \
    ZOR_WIRE_MESSAGE_LAYOUT(Class, ROWS)                                         \
    class Class final : public ::zor::vob::wire::Message<Class, Class##Layout> { \
        ZOR_WIRE_MESSAGE_MEMBERS(Class, type, version, body_length, ROWS)        \
    };
