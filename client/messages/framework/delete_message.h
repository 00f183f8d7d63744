#pragma once

// DeleteMessage, by shape. Only objects the same class's NewMessage (or NewMessageFast) made
// may be given; a null one does nothing.

#include "client/messages/framework/request.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// A request: the wire message it owns, the fast record's send slot (a fast request's; nothing
// for the others), then the object.
template <class Public>
void DeleteRequest(Public* msg) {
    if (msg == nullptr) return;
    auto* request = static_cast<Request<Public>*>(msg);
    delete request->GetWireMsg();
    request->ReleaseFastRecord();
    delete request;
}

// A response or return whose implementation Impl holds its inner converter in the member
// `inner`, which it does not delete itself: the wire message the converter reads (if any), the
// converter, then the object.
template <class Impl, class Public>
void DeleteResponse(Public* msg) {
    if (msg == nullptr) return;
    auto* impl = static_cast<Impl*>(msg);
    if (impl->inner != nullptr) {
        delete impl->inner->GetWireMsg();
        delete impl->inner;
        impl->inner = nullptr;
    }
    delete impl;
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
