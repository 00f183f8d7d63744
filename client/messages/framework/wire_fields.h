#pragma once

// The session fields the request path stamps on every request (client_seq_id, the time, the
// order way, client_feature_code) under the names each wire message gives them. A message that
// lacks one makes its setter write nothing and its getter give 0 or "".

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "client/wire/wire_message.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

// Has_<name><Layout>: whether a wire layout has the field.
#define ZOR_MSG_FIELD_PROBE(name)                                                           \
    template <class L, class = void>                                                        \
    struct Has_##name : std::false_type {};                                                 \
    template <class L>                                                                      \
    struct Has_##name<L, std::void_t<decltype(L::k_##name)>> : std::true_type {};

ZOR_MSG_FIELD_PROBE(cust_id)
ZOR_MSG_FIELD_PROBE(client_seq_id)
ZOR_MSG_FIELD_PROBE(client_order_time)
ZOR_MSG_FIELD_PROBE(client_time)
ZOR_MSG_FIELD_PROBE(time)
ZOR_MSG_FIELD_PROBE(transact_time)
ZOR_MSG_FIELD_PROBE(order_way)
ZOR_MSG_FIELD_PROBE(order_way_ext)
ZOR_MSG_FIELD_PROBE(client_feature_code)

// The field indexes a row table names: the layout's, and `none` for an accessor whose field the
// message does not have (its kind, NoOp, never reaches the wire).
inline constexpr size_t kNoField = static_cast<size_t>(-1);
template <class L>
struct RowFields : L {
    static constexpr size_t k_none = kNoField;
};

// Writes (text, length) into text field K; a fixed field cuts and pads, a string keeps it whole
// (up to the wire's limit).
template <size_t K, class M>
void WriteWireText(M& m, const char* text, size_t length) {
    m.template WriteText<K>(text, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
}

// The cust_id the message holds, without its padding: the key of the password transforms.
template <class M>
std::string_view WireCustId(const M& m) {
    using L = typename M::Layout;
    if constexpr (Has_cust_id<L>::value) {
        return m.template Get<L::k_cust_id>();
    } else {
        return {};
    }
}

template <class M>
void WriteClientSeqId(M& m, int64_t value) {
    using L = typename M::Layout;
    if constexpr (Has_client_seq_id<L>::value) m.template WriteValue<L::k_client_seq_id>(value);
}
template <class M>
int64_t ReadClientSeqId(const M& m) {
    using L = typename M::Layout;
    if constexpr (Has_client_seq_id<L>::value) {
        return static_cast<int64_t>(m.template Get<L::k_client_seq_id>());
    } else {
        return 0;
    }
}

// The time stamp field: client_order_time (orders, cancels), client_time (partition transfers),
// time (external transfers and repayment) or transact_time (share transfer).
template <class L>
constexpr int TimeField() {
    if constexpr (Has_client_order_time<L>::value) {
        return static_cast<int>(L::k_client_order_time);
    } else if constexpr (Has_client_time<L>::value) {
        return static_cast<int>(L::k_client_time);
    } else if constexpr (Has_time<L>::value) {
        return static_cast<int>(L::k_time);
    } else if constexpr (Has_transact_time<L>::value) {
        return static_cast<int>(L::k_transact_time);
    } else {
        return -1;
    }
}
template <class M>
void WriteClientOrderTime(M& m, int64_t value) {
    constexpr int k = TimeField<typename M::Layout>();
    if constexpr (k >= 0) m.template WriteValue<static_cast<size_t>(k)>(value);
}
template <class M>
int64_t ReadClientOrderTime(const M& m) {
    constexpr int k = TimeField<typename M::Layout>();
    if constexpr (k >= 0) {
        return static_cast<int64_t>(m.template Get<static_cast<size_t>(k)>());
    } else {
        return 0;
    }
}

// The order way: a text of one character goes to order_way (the character) and to
// order_way_ext; a longer one to order_way_ext only; an empty one nowhere.
template <class M>
void WriteOrderWay(M& m, const char* text) {
    using L = typename M::Layout;
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    if (length == 0) return;
    if constexpr (Has_order_way<L>::value) {
        if (length == 1) {
            constexpr size_t k = L::k_order_way;
            if constexpr (vob::wire::KindAt<L, k>::kText) {
                WriteWireText<k>(m, text, 1);
            } else {
                m.template WriteValue<k>(text[0]);
            }
        }
    }
    if constexpr (Has_order_way_ext<L>::value) WriteWireText<L::k_order_way_ext>(m, text, length);
}
template <class M>
std::string_view ReadOrderWay(const M& m) {
    using L = typename M::Layout;
    if constexpr (Has_order_way_ext<L>::value) {
        return m.template Get<L::k_order_way_ext>();
    } else {
        return {};
    }
}

template <class M>
void WriteClientFeatureCode(M& m, const char* text) {
    using L = typename M::Layout;
    if (text == nullptr) return;
    if constexpr (Has_client_feature_code<L>::value) {
        WriteWireText<L::k_client_feature_code>(m, text, std::strlen(text));
    }
}
template <class M>
std::string_view ReadClientFeatureCode(const M& m) {
    using L = typename M::Layout;
    if constexpr (Has_client_feature_code<L>::value) {
        return m.template Get<L::k_client_feature_code>();
    } else {
        return {};
    }
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
