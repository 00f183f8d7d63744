#pragma once

// The byte form of a response class with a factory, checked over a received answer: Serialize,
// then Deserialize into an object from NewMessage, reads the same; anything but one whole frame
// is refused and changes nothing; whatever frame is accepted reads safely.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/messages/framework/response.h"
#include "client/wire/codec.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor_test {

using zor::zovuv_ori::ZORSerializedMsg;
namespace msg = zor::zovuv_ori::msg;
namespace vob = zor::vob;

// The converter of an object made by NewMessage, for its print form.
template <class Impl, class View>
View& ViewOf(typename Impl::PublicClass* msg) {
    return *static_cast<View*>(static_cast<Impl*>(msg)->inner);
}

template <class Impl, class View>
void RoundTrip(msg::ResponseOnStack<Impl, View>& received) {
    using Public = typename Impl::PublicClass;
    if constexpr (View::kIterator) received.view.First();
    const ZORSerializedMsg bytes = static_cast<const Public&>(received.impl).Serialize();
    ASSERT_GT(bytes.size, 20u);
    const std::string frame(bytes.data, bytes.size);
    const std::string longer = frame + "x";

    Public* copy = Public::NewMessage();
    View& copy_view = ViewOf<Impl, View>(copy);
    const std::string fresh = copy_view.ToString();
    const uint32_t size = bytes.size;
    const std::vector<ZORSerializedMsg> refused = {
        {size - 1, frame.data()}, {size + 1, longer.data()}, {19, frame.data()}, {0, nullptr},
        {size, nullptr},
    };
    for (const ZORSerializedMsg& r : refused) {
        SCOPED_TRACE(r.size);
        EXPECT_FALSE(copy->Deserialize(r));
        EXPECT_EQ(copy_view.ToString(), fresh);
    }
    ASSERT_TRUE(copy->Deserialize({size, frame.data()}));
    EXPECT_EQ(std::string(copy_view.ToString()), std::string(received.view.ToString()));
    const ZORSerializedMsg again = copy->Serialize();
    EXPECT_EQ(std::string(again.data, again.size), frame);
    // The bytes given may go: the copy holds its own.
    ASSERT_TRUE(copy->Deserialize({size, longer.data()}));
    Public::DeleteMessage(copy);
}

// Deserialize checks the length only: a frame of any type is taken, and reading and printing it
// stays inside its bytes (the sanitizers watch).
template <class Impl, class View>
void ReadForeignFrames(std::mt19937& random) {
    using Public = typename Impl::PublicClass;
    Public* msg = Public::NewMessage();
    View& view = ViewOf<Impl, View>(msg);
    for (int round = 0; round < 500; ++round) {
        uint32_t size = 20 + random() % 400;
        std::string frame(size, '\0');
        for (char& c : frame) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
        vob::StoreBE<uint32_t>(&frame[12], size - 20);
        ASSERT_TRUE(msg->Deserialize({size, frame.data()}));
        view.ToString();
        if constexpr (View::kRecords) {
            msg::WalkResult(view, 0, [&](bool) { view.ToString(); });
        }
        msg->Serialize();
    }
    Public::DeleteMessage(msg);
}

}  // namespace zor_test

// A received answer of every field seeded (ZOR_CHECK_RSP_ROWS), then its round trip.
#define ZOR_CHECK_BYTE_FORM(Public, View)                    \
    {                                                        \
        SCOPED_TRACE(#Public);                               \
        msg::ResponseOnStack<Public##Impl, View> received;   \
        ZOR_CHECK_RSP_ROWS(received, ZOR_RSP_ROWS_##Public); \
        ::zor_test::RoundTrip(received);                     \
    }
