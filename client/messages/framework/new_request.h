#pragma once

// NewMessage of a request over one wire message: the wire message with its defaults, the
// class's presets written through its setters, then the implementation over it. Nothing is
// left behind when an allocation fails.

#include <memory>

#include "client/messages/framework/delete_message.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

struct NoPresets {
    template <class Wire>
    void operator()(Wire&) const {}
};

template <class Impl, class Presets = NoPresets>
typename Impl::PublicClass* NewRequest(Presets presets = {}) {
    auto wire = std::make_unique<typename Impl::WireMessage>();
    presets(*wire);
    auto* request = new Impl(wire.get());
    wire.release();
    return request;
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor

// The destructor, NewMessage and DeleteMessage of a request class whose implementation is
// Public##Impl over one wire message, in namespace zor::zovuv_ori. PRESETS is a callable taking
// the new wire message (msg::NoPresets{} for none).
#define ZOR_DEFINE_WIRE_REQUEST(Public, PRESETS)                                    \
    Public::~Public() = default;                                                    \
    Public* Public::NewMessage() { return msg::NewRequest<Public##Impl>(PRESETS); } \
    void Public::DeleteMessage(Public* msg) { msg::DeleteRequest(msg); }
