#pragma once

// Copies one field between two wire messages of different layouts, for a request that keeps
// several forms of one message in step: the value as the first message holds it (a text without
// its padding, a string whole) is written into the second through its own field kind.

#include <cstddef>

#include "client/messages/framework/wire_fields.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

template <size_t KFrom, size_t KTo, class From, class To>
void CopyWireField(const From& from, To& to) {
    auto value = from.template Get<KFrom>();
    if constexpr (vob::wire::KindAt<typename To::Layout, KTo>::kText) {
        WriteWireText<KTo>(to, value.data(), value.size());
    } else {
        to.template WriteValue<KTo>(value);
    }
}

// CopyWireField of the field `name` from message `from` into message `to`.
#define ZOR_COPY_WIRE_FIELD(name, from, to)                                              \
    ::zor::zovuv_ori::msg::CopyWireField<std::decay_t<decltype(from)>::Layout::k_##name, \
                                         std::decay_t<decltype(to)>::Layout::k_##name>(from, to)

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
