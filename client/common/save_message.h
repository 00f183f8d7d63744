#pragma once

#include <cstdint>

#include "client/wire/external_message_base.h"

namespace zor {
namespace api {

// A sent request kept until its exchange ends: the application's request id and an owned copy
// of the wire request exactly as it left (the copy carries the client sequence number it was
// kept under). Deleting the entry deletes the copy.
class SaveMessage {
public:
    SaveMessage(int64_t request_id_in, vob::ExternalMessageBase* message_in)
        : request_id(request_id_in), message(message_in) {}
    virtual ~SaveMessage() { delete message; }
    SaveMessage(const SaveMessage&) = delete;
    SaveMessage& operator=(const SaveMessage&) = delete;

    int64_t request_id = 0;
    vob::ExternalMessageBase* message = nullptr;
};

}  // namespace api
}  // namespace zor
