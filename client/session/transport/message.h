#pragma once

#include <cstdint>

namespace zor {
namespace api {

// An outgoing message a connection hands out for the caller to fill and send.
class Message {
public:
    virtual char* data() = 0;
    virtual uint32_t data_len() = 0;
    virtual void set_data_len(uint32_t len) = 0;
    virtual ~Message() = default;
};

// A Message over a buffer of its own from malloc, freed with the message.
class MessageImpl : public Message {
public:
    // A buffer of `size` bytes; data() is null when none could be had.
    explicit MessageImpl(uint32_t size);
    ~MessageImpl() override;
    MessageImpl(const MessageImpl&) = delete;
    MessageImpl& operator=(const MessageImpl&) = delete;

    char* data() override { return data_; }
    uint32_t data_len() override { return data_len_; }
    void set_data_len(uint32_t len) override { data_len_ = len; }

private:
    char* data_;
    uint32_t data_len_;
};

}  // namespace api
}  // namespace zor
