#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zor {
namespace zovuv_ori {
namespace msg {

// A password's clear text, kept by a request only so that its transform can be derived again
// when the key (the cust_id) changes: setting the cust_id after the password then gives the same
// single transform as setting it before. Never printed nor serialised; the bytes are wiped when
// replaced, forgotten or destroyed.
class SecretText {
public:
    SecretText() = default;
    ~SecretText() { Clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Assign(const char* text, size_t length);
    void Clear();
    // Whether a password was given (an empty one counts).
    bool held() const { return held_; }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    bool held_ = false;
};

// Overwrites `size` bytes at `data` in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

// What a getter that gives back a secret returns: as TextBuffer, W characters and a NUL, but
// wiped when replaced, cleared or destroyed.
template <uint32_t W>
class SecretTextBuffer {
public:
    SecretTextBuffer() = default;
    ~SecretTextBuffer() { WipeBytes(data_, sizeof(data_)); }
    SecretTextBuffer(const SecretTextBuffer&) = delete;
    SecretTextBuffer& operator=(const SecretTextBuffer&) = delete;

    // Keeps at most W bytes of `text`.
    const char* Assign(std::string_view text) {
        WipeBytes(data_, sizeof(data_));
        size_t n = text.size() < W ? text.size() : W;
        if (n != 0) std::memcpy(data_, text.data(), n);
        return data_;
    }
    void Clear() { WipeBytes(data_, sizeof(data_)); }

private:
    char data_[W + 1] = {};
};

// Which of the two process-wide transforms a class applies to its password.
enum class PasswordTransform {
    kDigest,     // orders, cancels, queries and partition transfers
    kPublicKey,  // fund and share transfers with external systems
};

// `clear` through the chosen transform with `key`; unchanged while no transform is installed.
std::string TransformPassword(PasswordTransform transform, std::string_view clear,
                              std::string_view key);

// Whether the library's start-up has installed the chosen transform.
bool PasswordTransformInstalled(PasswordTransform transform);

// Overwrites `text` so the clear password does not outlive its use in freed memory.
void WipeText(std::string& text);

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
