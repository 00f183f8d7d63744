#pragma once

#include <cstdint>

#include "client/session/transport/message.h"
#include "client/session/transport/tcp_direct_engine.h"
#include "kit/tcp_engine/message.h"

namespace zor {
namespace api {
namespace impl {

// A Message over one transmit message of the TCP engine, filled in place and queued without a
// copy. The wrapper does not own the kit message: a successful send hands it to the engine,
// TCPDirectConnectionImpl::DeleteMessage gives it back.
class TCPDirectMessage : public Message {
public:
    explicit TCPDirectMessage(io_engine::Message* kit_message) : kit_message_(kit_message) {}
    TCPDirectMessage(const TCPDirectMessage&) = delete;
    TCPDirectMessage& operator=(const TCPDirectMessage&) = delete;

    char* data() override { return kit_message_->data(); }
    uint32_t data_len() override { return kit_message_->data_len(); }
    void set_data_len(uint32_t len) override { kit_message_->set_data_len(len); }

    io_engine::Message* kit_message() const { return kit_message_; }

private:
    io_engine::Message* kit_message_;
};

}  // namespace impl
}  // namespace api
}  // namespace zor
