#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zor_test::gateway_sim {

// Cuts the bytes a client writes into wire frames, across reads, by the body length in each
// frame (body + 20 bytes, in 64 bits). A frame announcing a length no frame may have breaks the
// stream for good: the gateway then drops the connection.
class FrameReader {
public:
    using OnFrame = std::function<void(const std::string& frame)>;

    // Takes `len` more bytes and hands every frame they complete to `on_frame`. False once the
    // stream is broken.
    bool Feed(const char* data, size_t len, const OnFrame& on_frame);
    bool broken() const { return broken_; }
    size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool broken_ = false;
};

}  // namespace zor_test::gateway_sim
