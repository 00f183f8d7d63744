#pragma once

#include <cstddef>

namespace zor {
namespace api {

// The text of a key file, held by one thread. It is read on first need and kept for the
// thread's life; every copy of it that the class lets go of is wiped first, since it may be a
// private key.
class KeyText {
public:
    KeyText() = default;
    ~KeyText();
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;

    bool empty() const { return size_ == 0; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

    // Reads the whole file at `path` when the text is empty. A file that cannot be read, or is
    // larger than any key file could be, leaves it empty, so the next call tries again.
    void FillFrom(const char* path);
    void Clear();

private:
    bool Reserve(size_t capacity);

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The calling thread's key texts, empty when the thread starts and wiped when it ends.
KeyText& ThreadPublicKeyText();
KeyText& ThreadPrivateKeyText();

}  // namespace api
}  // namespace zor
