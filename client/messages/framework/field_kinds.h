#pragma once

// What a public accessor does with its value, one kind per shape of field. A class's row table
// names a kind per accessor (wire_request.h, fast/fast_request.h); the kind converts between the
// application's value and the field's, in the wire message, in a fast record, or both.
//
// Every kind has Arg (setter argument), Ret (getter result), Buffer (what the getter keeps in
// the object) and these operations:
//   Set<K>(wire, flags, buffer, value)  writes wire field K; returns what a mirror record
//                                       takes, or nothing when the value changed nothing
//   Get<K>(wire, buffer)                reads wire field K
//   From(field, buffer)                 the getter's value from a field's value as the wire
//                                       reads it (Text, Value and Fixed; the response views
//                                       read head and record fields through it)
//   Mirror<F>(record, stored)           writes record field F with what Set returned
//   SetRecord<F>(record, flags, buffer, value) / GetRecord<F>(record, buffer)
//                                       the same for a request that has only a record (the
//                                       record may be null once given back)
//   Empty()                             the getter's value where the class has no such field
//   Rekey<K>(wire, buffer), Seal<K>(wire, buffer), Forget(buffer)
//                                       password kinds only (no-ops elsewhere)

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/common/fixed_point.h"
#include "client/messages/framework/password.h"
#include "client/messages/framework/text_buffer.h"
#include "client/messages/framework/wire_fields.h"
#include "client/messages/records/le_record.h"

// A kind named in a row table.
#define ZOR_MSG_KIND(kind) ::zor::zovuv_ori::msg::kind

namespace zor {
namespace zovuv_ori {
namespace msg {

// Range flag bits: a scaled quantity or amount beyond 999999999999999 in magnitude, and a
// scaled price beyond 9999999999999, or either given as NaN. Set by the setters, never cleared.
inline constexpr uint8_t kQuantityRange = 1;
inline constexpr uint8_t kPriceRange = 2;

// The texts of the set bits: the class's text for bit 0, then "(price)".
inline std::string RangeText(uint8_t flags, const char* quantity_text) {
    std::string text;
    if ((flags & kQuantityRange) != 0) text.append(quantity_text);
    if ((flags & kPriceRange) != 0) text.append("(price)");
    return text;
}

struct NoBuffer {};

struct KindBase {
    template <size_t K, class M, class B>
    static void Rekey(M&, B&) {}
    template <size_t K, class M, class B>
    static void Seal(M&, B&) {}
    template <class B>
    static void Forget(B&) {}
};

// A text field: char[W] (cut and blank-padded by the wire) or a string read back up to W.
template <uint32_t W>
struct Text : KindBase {
    using Arg = const char*;
    using Ret = const char*;
    using Buffer = TextBuffer<W>;

    template <size_t K, class M>
    static std::optional<const char*> Set(M& m, uint8_t&, Buffer&, const char* text) {
        if (text == nullptr) return std::nullopt;
        WriteWireText<K>(m, text, std::strlen(text));
        return text;
    }
    template <size_t K, class M>
    static const char* Get(const M& m, Buffer& buffer) {
        return From(m.template Get<K>(), buffer);
    }
    // A wire text as read (trailing blanks removed): at most W characters and a NUL.
    static const char* From(std::string_view field, Buffer& buffer) { return buffer.Assign(field); }
    template <class F>
    static void Mirror(char* rec, const char* text) {
        fast::Put<F>(rec, text);
    }
    // A fast request keeps the text it was given, trimmed, for its getter.
    template <class F>
    static void SetRecord(char* rec, uint8_t&, Buffer& kept, const char* text) {
        if (text == nullptr) return;
        if (rec != nullptr) fast::Put<F>(rec, text);
        kept.AssignTrimmed(text);
    }
    template <class F>
    static const char* GetRecord(const char*, Buffer& kept) {
        return kept.c_str();
    }
    static const char* Empty() { return ""; }
};

// A number or a character, passed through unchanged.
template <class T>
struct Value : KindBase {
    using Arg = T;
    using Ret = T;
    using Buffer = NoBuffer;

    template <size_t K, class M>
    static std::optional<T> Set(M& m, uint8_t&, Buffer&, T value) {
        m.template WriteValue<K>(value);
        return value;
    }
    template <size_t K, class M>
    static T Get(const M& m, Buffer& buffer) {
        return From(m.template Get<K>(), buffer);
    }
    template <class V>
    static T From(V field, Buffer&) {
        return static_cast<T>(field);
    }
    template <class F>
    static void Mirror(char* rec, T value) {
        fast::Put<F>(rec, value);
    }
    template <class F>
    static void SetRecord(char* rec, uint8_t&, Buffer&, T value) {
        if (rec != nullptr) fast::Put<F>(rec, value);
    }
    template <class F>
    static T GetRecord(const char* rec, Buffer&) {
        return rec != nullptr ? static_cast<T>(fast::Get<F>(rec)) : Empty();
    }
    // A character field that is not there reads as a blank, as on the wire.
    static T Empty() {
        if constexpr (std::is_same_v<T, char>) {
            return ' ';
        } else {
            return T{};
        }
    }
};

// A number set as one type and read back as another, both passed through unchanged (pr_type of
// the ETF queries: set as a char, read as a uint8_t).
template <class A, class R>
struct ValueAs : Value<R> {
    using Arg = A;

    template <size_t K, class M>
    static std::optional<R> Set(M& m, uint8_t& flags, NoBuffer& buffer, A value) {
        return Value<R>::template Set<K>(m, flags, buffer, static_cast<R>(value));
    }
};
// The row kind (a row cannot name a template of two arguments).
using CharAsByte = ValueAs<char, uint8_t>;

// The range a flagged value is checked against by default: a price's, or a quantity's (amounts
// included).
constexpr int64_t DefaultRangeLimit(uint8_t bit) {
    return bit == kPriceRange ? api::kMaxScaledPrice : api::kMaxScaledQuantity;
}

// A double stored as an integer scaled by 10^D, rounded half away from zero (0 and NaN give 0;
// one past the int64, infinities included, +-INT64_MAX). A non-zero Bit is the range flag a
// stored value beyond +-Limit raises; it is written anyway.
// NaN raises it too: it is a fault in the application's arithmetic, never an intended 0.
// Responses read Fixed<D>: the integer / 10^D.
template <int D, uint8_t Bit = 0, int64_t Limit = DefaultRangeLimit(Bit)>
struct Fixed : KindBase {
    using Arg = double;
    using Ret = double;
    using Buffer = NoBuffer;

    static constexpr double Factor() {
        double f = 1;
        for (int i = 0; i < D; ++i) f *= 10;
        return f;
    }
    // A value beyond what the field holds at all is kept as the largest of its sign (flagged,
    // as it lies past every range): read back, it keeps its sign.
    static int64_t Scale(double value) {
        const int64_t scaled = api::fixed_point_detail::Scale(value, Factor());
        if (scaled != std::numeric_limits<int64_t>::min()) return scaled;
        return value > 0 ? std::numeric_limits<int64_t>::max()
                         : -std::numeric_limits<int64_t>::max();
    }
    static double Unscale(int64_t value) { return static_cast<double>(value) / Factor(); }
    static void Flag(uint8_t& flags, double value, int64_t scaled) {
        if constexpr (Bit != 0) {
            if (std::isnan(value) || api::OutOfScaledRange(scaled, Limit)) flags |= Bit;
        }
    }

    template <size_t K, class M>
    static std::optional<int64_t> Set(M& m, uint8_t& flags, Buffer&, double value) {
        int64_t scaled = Scale(value);
        m.template WriteValue<K>(scaled);
        Flag(flags, value, scaled);
        return scaled;
    }
    template <size_t K, class M>
    static double Get(const M& m, Buffer& buffer) {
        return From(m.template Get<K>(), buffer);
    }
    template <class V>
    static double From(V field, Buffer&) {
        return Unscale(static_cast<int64_t>(field));
    }
    template <class F>
    static void Mirror(char* rec, int64_t scaled) {
        fast::Put<F>(rec, scaled);
    }
    template <class F>
    static void SetRecord(char* rec, uint8_t& flags, Buffer&, double value) {
        int64_t scaled = Scale(value);
        if (rec != nullptr) fast::Put<F>(rec, scaled);
        Flag(flags, value, scaled);
    }
    template <class F>
    static double GetRecord(const char* rec, Buffer&) {
        return rec != nullptr ? Unscale(fast::Get<F>(rec)) : 0.0;
    }
    static double Empty() { return 0.0; }
};

using Quantity = Fixed<2, kQuantityRange>;    // x 100, range bit 0
using Price = Fixed<4, kPriceRange>;          // x 10000, range bit 1
using Amount = Fixed<4, kQuantityRange>;      // money of the transfer requests: x 10000, bit 0
using UncheckedQuantity = Fixed<2, 0>;
using UncheckedPrice = Fixed<4, 0>;
// A price that is its request's only checked field (the maximum-quantity queries): the price's
// range, reported on bit 0 with the class's text, "(price)".
using SolePrice = Fixed<4, kQuantityRange, api::kMaxScaledPrice>;

// The password transform a class applies.
struct Digest {
    static constexpr PasswordTransform kTransform = PasswordTransform::kDigest;
};
struct PublicKey {
    static constexpr PasswordTransform kTransform = PasswordTransform::kPublicKey;
};

// A password: the wire holds its transform keyed by the message's cust_id; the getter gives the
// stored (transformed) text. The clear text stays in the object, so that a cust_id written later
// derives the transform again from it (Keyed): the password is transformed once, whatever the
// order of the two setters. A password loaded by Deserialize has no clear text and is left as it
// is. One stored while no transform was installed (before the library's start-up) is written as
// given, and gets its transform when the request is stamped for sending (Seal), so it never
// leaves in clear where the library transforms passwords.
template <class Transform, bool Keyed = true>
struct Password {
    using Arg = const char*;
    using Ret = const char*;
    struct Buffer {
        TextBuffer<1000> text;
        SecretText clear;
        bool untransformed = false;  // the wire holds the clear text, no transform was installed
    };

    template <size_t K, class M>
    static std::optional<const char*> Set(M& m, uint8_t&, Buffer& buffer, const char* text) {
        if (text == nullptr) return std::nullopt;
        buffer.clear.Assign(text, std::strlen(text));
        Write<K>(m, buffer);
        return text;
    }
    template <size_t K, class M>
    static const char* Get(const M& m, Buffer& buffer) {
        return buffer.text.Assign(m.template Get<K>());
    }
    template <size_t K, class M>
    static void Rekey(M& m, Buffer& buffer) {
        if constexpr (Keyed) {
            if (buffer.clear.held()) Write<K>(m, buffer);
        }
    }
    template <size_t K, class M>
    static void Seal(M& m, Buffer& buffer) {
        if (buffer.untransformed && buffer.clear.held() &&
            PasswordTransformInstalled(Transform::kTransform)) {
            Write<K>(m, buffer);
        }
    }
    static void Forget(Buffer& buffer) {
        buffer.clear.Clear();
        buffer.untransformed = false;
    }
    static const char* Empty() { return ""; }

private:
    template <size_t K, class M>
    static void Write(M& m, Buffer& buffer) {
        buffer.untransformed = !PasswordTransformInstalled(Transform::kTransform);
        std::string transformed =
            TransformPassword(Transform::kTransform, buffer.clear.view(), WireCustId(m));
        WriteWireText<K>(m, transformed.data(), transformed.size());
        WipeText(transformed);
    }
};

// The row kinds: most classes digest their password, the external transfers encrypt it with the
// public key. The bank transfer's fund and bank passwords are transformed when set and not again
// when the cust_id changes.
using DigestPassword = Password<Digest>;
using PublicKeyPassword = Password<PublicKey>;
using UnkeyedPublicKeyPassword = Password<PublicKey, false>;

// A digested password whose getter gives back the clear text the application set (at most 1000
// bytes), from a buffer of the object's own that is wiped with it; the wire holds the digest,
// keyed and sealed as with DigestPassword.
struct ClearReadDigestPassword {
    using Arg = const char*;
    using Ret = const char*;
    struct Buffer {
        DigestPassword::Buffer stored;
        SecretTextBuffer<1000> shown;
    };

    template <size_t K, class M>
    static std::optional<const char*> Set(M& m, uint8_t& flags, Buffer& buffer, const char* text) {
        return DigestPassword::Set<K>(m, flags, buffer.stored, text);
    }
    template <size_t K, class M>
    static const char* Get(const M&, Buffer& buffer) {
        return buffer.shown.Assign(buffer.stored.clear.view());
    }
    template <size_t K, class M>
    static void Rekey(M& m, Buffer& buffer) {
        DigestPassword::Rekey<K>(m, buffer.stored);
    }
    template <size_t K, class M>
    static void Seal(M& m, Buffer& buffer) {
        DigestPassword::Seal<K>(m, buffer.stored);
    }
    static void Forget(Buffer& buffer) {
        DigestPassword::Forget(buffer.stored);
        buffer.shown.Clear();
    }
    static const char* Empty() { return ""; }
};

// An accessor whose field the class does not carry: the setter does nothing, the getter gives
// the empty value (0, a blank, ""). Its row names the wire field the value would have gone to,
// or `none` where the message has no such field.
template <class T>
struct NoOp : KindBase {
    using Arg = T;
    using Ret = T;
    using Buffer = NoBuffer;

    template <size_t K, class M>
    static std::optional<T> Set(M&, uint8_t&, Buffer&, T) {
        return std::nullopt;
    }
    template <size_t K, class M>
    static T Get(const M&, Buffer&) {
        return Empty();
    }
    static T Empty() {
        if constexpr (std::is_same_v<T, char>) {
            return ' ';
        } else if constexpr (std::is_same_v<T, const char*>) {
            return "";
        } else {
            return T{};
        }
    }
};

// A NoOp whose getter gives a value of its own instead of the empty one, the value fixing the
// type: NoOpAs<uint8_t{255}>, NoOpAs<'1'>.
template <auto V>
struct NoOpAs : NoOp<decltype(V)> {
    using T = decltype(V);

    template <size_t K, class M>
    static T Get(const M&, NoBuffer&) {
        return V;
    }
    static T Empty() { return V; }
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
