#pragma once

// Fixed binary records laid out little-endian, as the FPGA channel and the order ring take them:
// a record is a row table, like the wire messages' (kind, name, offset), and the build checks
// that the fields follow one another without gap or overlap and fill the record exactly.
//
//   #define ZOR_LE_ROWS_Example(F)
//       F(LE<uint32_t>, tag, 0)
//       F(Blank<12>, account_id, 4)
//       F(Unused<4>, tail, 16)
//   ZOR_LE_RECORD(Example, 20, ZOR_LE_ROWS_Example)
//
// Fields are reached as Example::account_id: Get<Example::account_id>(rec) and
// Put<Example::account_id>(rec, "A1"). Numbers are stored in host order, which the build checks
// is little-endian; records are byte arrays, so nothing is aligned and everything is memcpy'd.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "client/messages/framework/print_form.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the records are little-endian and written in host order");

// ---- Field kinds ---------------------------------------------------------------------------

// A number.
template <class T>
struct LE {
    using Value = T;
    static constexpr uint32_t kWidth = sizeof(T);
    static T Load(const char* p) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }
    static void Store(char* p, T v) { std::memcpy(p, &v, sizeof(T)); }
    static void Print(msg::PrintForm& form, const char* name, T v) { form.Int(name, v); }
};

// A credential number: printed as the mask unless 0.
template <class T>
struct SecretLE : LE<T> {
    static void Print(msg::PrintForm& form, const char* name, T v) { form.MaskedNumber(name, v); }
};

// One character.
struct Chr {
    using Value = char;
    static constexpr uint32_t kWidth = 1;
    static char Load(const char* p) { return *p; }
    static void Store(char* p, char v) { *p = v; }
    static void Print(msg::PrintForm& form, const char* name, char v) { form.Char(name, v); }
};

// Text cut to N bytes and filled up with blanks; never terminated. Reads as its bytes up to the
// first zero byte, padding included.
template <uint32_t N>
struct Blank {
    using Value = std::string_view;
    static constexpr uint32_t kWidth = N;
    static std::string_view Load(const char* p) { return {p, strnlen(p, N)}; }
    static void Store(char* p, const char* text) {
        size_t n = strnlen(text, N);
        std::memcpy(p, text, n);
        std::memset(p + n, ' ', N - n);
    }
    static void Print(msg::PrintForm& form, const char* name, std::string_view v) {
        form.Text(name, v);
    }
};

// Text cut to N bytes; a shorter one is followed by zero bytes to the end of the field.
template <uint32_t N>
struct NulText {
    using Value = std::string_view;
    static constexpr uint32_t kWidth = N;
    static std::string_view Load(const char* p) { return {p, strnlen(p, N)}; }
    static void Store(char* p, const char* text) {
        size_t n = strnlen(text, N);
        std::memcpy(p, text, n);
        std::memset(p + n, 0, N - n);
    }
    static void Store(char* p, std::string_view text) {
        size_t n = text.size() < N ? text.size() : N;
        if (n != 0) std::memcpy(p, text.data(), n);  // an absent field's view has no data
        std::memset(p + n, 0, N - n);
    }
    static void Print(msg::PrintForm& form, const char* name, std::string_view v) {
        form.Text(name, v);
    }
};

// Bytes the client does not interpret.
template <uint32_t N>
struct Unused {
    static constexpr uint32_t kWidth = N;
};

// ---- Layout ----------------------------------------------------------------------------------

struct Span {
    uint32_t offset;
    uint32_t width;
};

// Whether the spans follow one another from 0 and end exactly at `size`.
template <size_t N>
constexpr bool Tiles(const Span (&spans)[N], uint32_t size) {
    uint32_t next = 0;
    for (size_t i = 0; i < N; ++i) {
        if (spans[i].offset != next) return false;
        next += spans[i].width;
    }
    return next == size;
}

#define ZOR_LE_FIELD(kind, name, offset)                   \
    struct name {                                          \
        using Kind = ::zor::zovuv_ori::fast::kind;         \
        static constexpr uint32_t kOffset = offset;        \
        static constexpr const char* kName = #name;        \
    };
#define ZOR_LE_SPAN(kind, name, offset) \
    ::zor::zovuv_ori::fast::Span{offset, ::zor::zovuv_ori::fast::kind::kWidth},

// Declares the record Name of `size` bytes from its rows.
#define ZOR_LE_RECORD(Name, size, ROWS)                                                 \
    struct Name {                                                                       \
        static constexpr const char* kName = #Name;                                     \
        static constexpr uint32_t kSize = size;                                         \
        ROWS(ZOR_LE_FIELD)                                                              \
        static constexpr ::zor::zovuv_ori::fast::Span kSpans[] = {ROWS(ZOR_LE_SPAN)};   \
    };                                                                                  \
    static_assert(::zor::zovuv_ori::fast::Tiles(Name::kSpans, Name::kSize),             \
                  #Name ": the fields must follow one another and fill the record");

// ---- Access ----------------------------------------------------------------------------------

template <class F>
typename F::Kind::Value Get(const char* rec) {
    return F::Kind::Load(rec + F::kOffset);
}
// The field's bytes at their full width, a text's NUL and what follows it included.
template <class F>
std::string_view Bytes(const char* rec) {
    return {rec + F::kOffset, F::Kind::kWidth};
}
template <class F, class V>
void Put(char* rec, const V& value) {
    F::Kind::Store(rec + F::kOffset, value);
}
template <class F>
void PrintField(msg::PrintForm& form, const char* rec) {
    F::Kind::Print(form, F::kName, Get<F>(rec));
}

// A record's print form, "Name: <field=value|...>", over the fields its printer lists:
//   #define ZOR_LE_PRINT_Example(P) P(tag) P(account_id)
//   ZOR_LE_PRINTER(Example, ZOR_LE_PRINT_Example)
// then RecordText<Example>(out, rec).
#define ZOR_LE_PRINT_FIELD(name) ::zor::zovuv_ori::fast::PrintField<R::name>(form, rec);
#define ZOR_LE_PRINTER(Name, PRINT)                                                        \
    inline void PrintFields(Name, ::zor::zovuv_ori::msg::PrintForm& form, const char* rec) { \
        using R = Name;                                                                    \
        PRINT(ZOR_LE_PRINT_FIELD)                                                          \
    }

template <class R>
const char* RecordText(std::string& out, const char* rec) {
    msg::PrintForm form(out, R::kName);
    PrintFields(R{}, form, rec);
    return form.Finish();
}

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
