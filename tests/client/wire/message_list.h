#pragma once

// A compile-time list of wire message classes and the walks over it that the list-wide tests
// and the fuzz target share.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "client/wire/external_message_base.h"

namespace zor_test {

template <class... M>
struct MessageList {};

template <class... M, class F>
void ForEachMessage(MessageList<M...>, F&& f) {
    (f(static_cast<M*>(nullptr)), ...);
}

template <class... M>
constexpr size_t CountOf(MessageList<M...>) {
    return sizeof...(M);
}

// Wraps received bytes in the class of `List` that `msg_type` selects; null for a type the
// list does not hold.
template <class List>
std::unique_ptr<zor::vob::ExternalMessageBase> WrapByType(List list, uint32_t msg_type,
                                                          const char* data, uint32_t size) {
    std::unique_ptr<zor::vob::ExternalMessageBase> out;
    ForEachMessage(list, [&](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        if (!out && M::kMsgType == msg_type) out = std::make_unique<M>(data, size);
    });
    return out;
}

}  // namespace zor_test
