#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zor {
namespace zovuv_ori {
namespace msg {

// What a text getter returns: a buffer of its own, W characters and a NUL, that stays valid
// until the same getter is called again. Each getter has one, so results of different getters
// stay valid side by side.
template <uint32_t W>
class TextBuffer {
public:
    static constexpr uint32_t kWidth = W;

    // Keeps at most W bytes of `text`.
    const char* Assign(std::string_view text) {
        size_t n = text.size() < W ? text.size() : W;
        if (n != 0) std::memmove(data_, text.data(), n);
        data_[n] = '\0';
        return data_;
    }
    // Keeps at most W bytes of `text` (up to its NUL) without trailing white space, as the fast
    // requests keep what their setters were given.
    const char* AssignTrimmed(const char* text) {
        size_t n = strnlen(text, W);
        while (n != 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
        return Assign(std::string_view(text, n));
    }
    const char* c_str() const { return data_; }
    void Clear() { data_[0] = '\0'; }

private:
    char data_[W + 1] = {};
};

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
