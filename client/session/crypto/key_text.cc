/*
 * Holds key file text in a growable malloc buffer, one per thread for the public key and one for
 * the private key. FillFrom reads the file, growing the buffer through Reserve, and falls back to
 * Clear on failure, so callers see the whole file or nothing.
 */
#include "client/session/crypto/key_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace zor {
namespace api {

namespace {
// PEM keys are a few kilobytes; anything this large is not one (or is a device that never ends).
constexpr size_t kMaxKeyFileSize = 64 * 1024;
constexpr size_t kFirstRead = 4096;
}  // namespace

KeyText::~KeyText() {
    Clear();
    std::free(data_);
}

// Wipes the full capacity, not just the used bytes, and keeps the allocation for a later fill.
void KeyText::Clear() {
    if (data_ != nullptr) OPENSSL_cleanse(data_, capacity_);
    size_ = 0;
}

bool KeyText::Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    // Not realloc, which could move the text and release the old block unwiped.
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (grown == nullptr) return false;
    if (data_ != nullptr) {
        std::memcpy(grown, data_, size_);
        OPENSSL_cleanse(data_, capacity_);
        std::free(data_);
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
}

void KeyText::FillFrom(const char* path) {
    if (!empty() || path == nullptr) return;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    size_t want = kFirstRead;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // The spare byte lets the read that reports end of file run without growing: a 1700-byte
        // file gets 1701 bytes.
        want = static_cast<size_t>(st.st_size) + 1;
    }
    bool ok = Reserve(want < kMaxKeyFileSize ? want : kMaxKeyFileSize);
    while (ok) {
        if (size_ == capacity_) {
            // A buffer full at the limit fails before end of file is seen, so 65535 bytes is the
            // largest file accepted.
            if (capacity_ >= kMaxKeyFileSize) {
                ok = false;
                break;
            }
            ok = Reserve(capacity_ * 2 < kMaxKeyFileSize ? capacity_ * 2 : kMaxKeyFileSize);
            if (!ok) break;
        }
        const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        size_ += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) Clear();
}

KeyText& ThreadPublicKeyText() {
    thread_local KeyText text;
    return text;
}

KeyText& ThreadPrivateKeyText() {
    thread_local KeyText text;
    return text;
}

}  // namespace api
}  // namespace zor
