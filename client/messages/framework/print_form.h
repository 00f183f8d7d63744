#pragma once

// The print form of a message: "Name: <field=value|field=value|>". Requests print it for the
// "Message from client: " debug lines and the journal; responses and returns for their callbacks'
// debug lines. One builder, so every class formats values the same way.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/common/format_fixed.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// What a credential prints as when it holds a value; an empty one prints nothing.
inline constexpr std::string_view kPasswordMask = "******";

class PrintForm {
public:
    // Starts `out` afresh with the class name, ": " and "<".
    PrintForm(std::string& out, std::string_view class_name) : out_(out) {
        out_.clear();
        Begin(class_name);
    }
    // The same after what `out` holds (the journal prints into a buffer it keeps).
    struct Append {};
    PrintForm(std::string& out, std::string_view class_name, Append) : out_(out) {
        Begin(class_name);
    }

    void Text(const char* name, std::string_view value) {
        Name(name);
        out_.append(value);
        out_.push_back('|');
    }
    void Text(const char* name, const char* value) {
        Text(name, value != nullptr ? std::string_view(value) : std::string_view());
    }
    // A password (or any credential): the mask when set, nothing when empty.
    void Masked(const char* name, const char* value) {
        Name(name);
        if (value != nullptr && value[0] != '\0') out_.append(kPasswordMask);
        out_.push_back('|');
    }
    // A credential number: the mask unless 0.
    template <class T>
    void MaskedNumber(const char* name, T value) {
        Name(name);
        if (value != 0) out_.append(kPasswordMask);
        out_.push_back('|');
    }
    // A zero byte (a record field never set) prints as nothing: inside the text it would end
    // the form for every reader of the returned characters.
    void Char(const char* name, char value) {
        Name(name);
        if (value != '\0') out_.push_back(value);
        out_.push_back('|');
    }
    // Decimal; unsigned types (uint8_t and uint16_t included) as unsigned numbers.
    template <class T>
    void Int(const char* name, T value) {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, char>, "use Char");
        Name(name);
        char digits[24];
        std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t> wide = value;
        out_.append(digits, std::to_chars(digits, digits + sizeof(digits), wide).ptr);
        out_.push_back('|');
    }
    // Quantities: 2 decimals.
    void Fixed2(const char* name, double value) {
        Name(name);
        api::AppendFixed<2>(out_, value);
        out_.push_back('|');
    }
    // Prices and money amounts: 4 decimals.
    void Fixed4(const char* name, double value) {
        Name(name);
        api::AppendFixed<4>(out_, value);
        out_.push_back('|');
    }
    // Rates: 5 decimals.
    void Fixed5(const char* name, double value) {
        Name(name);
        api::AppendFixed<5>(out_, value);
        out_.push_back('|');
    }

    // Closes the form with ">" and returns its characters, kept in the caller's string.
    const char* Finish() {
        out_.push_back('>');
        return out_.c_str();
    }

private:
    void Begin(std::string_view class_name) {
        out_.append(class_name);
        out_.append(": <");
    }
    void Name(const char* name) {
        out_.append(name);
        out_.push_back('=');
    }

    std::string& out_;
};

// A class's print form from its print table: P(format, print_name, Camel) rows, each value read
// through the class's getter Get<Camel>(). Defines kPrintName and ZorPrint(form).
#define ZOR_PRINT_ROW(format, name, Camel) form.format(#name, Get##Camel());
#define ZOR_REQUEST_PRINT(NAME, PRINT)              \
public:                                             \
    static constexpr const char* kPrintName = NAME; \
    void ZorPrint(::zor::zovuv_ori::msg::PrintForm& form) { PRINT(ZOR_PRINT_ROW) }

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
