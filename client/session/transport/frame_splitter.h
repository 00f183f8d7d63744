#pragma once

#include <cstdint>

namespace zor {
namespace api {
namespace impl {

// Cuts one wire message off the front of received bytes and hands it to its connection.
class FrameSplitter {
public:
    // The connection's side: one whole wire message, valid during the call.
    class Handler {
    public:
        virtual void HandleMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                   uint32_t len) = 0;

    protected:
        ~Handler() = default;
    };

    // `need` when Split finds no whole message: fewer than 16 bytes, or a body length no frame
    // may have (the stream cannot be cut any further).
    static constexpr int64_t kNeedHeader = -1;
    static constexpr int64_t kImpossibleLength = -2;

    explicit FrameSplitter(Handler* handler) : handler_(handler) {}

    // The length of the message handed on, or 0 with `need` set: kNeedHeader, the frame's
    // total (body length + 20, computed in 64 bits) when fewer bytes are held, or
    // kImpossibleLength.
    uint32_t Split(const char* data, uint32_t len, int64_t& need);

private:
    Handler* handler_;
};

}  // namespace impl
}  // namespace api
}  // namespace zor
