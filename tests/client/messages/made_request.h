#pragma once

// Helpers of the request class tests: a request made by its class's NewMessage and seen as the
// request path sees it, and password transforms that show which one ran.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/messages/framework/wire_fields.h"
#include "client/session/crypto/encrypt.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor_test {

// A request of implementation Impl from its public class's NewMessage, deleted by its
// DeleteMessage.
template <class Impl>
struct Made {
    using Public = typename Impl::PublicClass;
    using Wire = typename Impl::WireMessage;

    Made() : msg(Public::NewMessage()) {}
    ~Made() { Public::DeleteMessage(msg); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;

    Impl* impl() const { return static_cast<Impl*>(msg); }
    Wire* wire() const { return static_cast<Wire*>(impl()->GetWireMsg()); }
    std::string Frame() const { return std::string(impl()->Data(), impl()->Size()); }

    Public* msg;
};

// Marks what it transforms with its tag: "R:" + password + "|" + key.
class TaggedTransform : public zor::api::Encrypt {
public:
    explicit TaggedTransform(std::string tag) : tag_(std::move(tag)) {}
    std::string EncryptPassword(const std::string& password, const std::string& key) override {
        return tag_ + password + "|" + key;
    }

private:
    std::string tag_;
};

// The public-key slot tagged "R:" and the digest slot "S:", or both empty, for the object's life.
class ScopedTaggedTransforms {
public:
    ScopedTaggedTransforms()
        : rsa_("R:"),
          sha_("S:"),
          rsa_slot_(zor::api::g_rsa_password_encrypt, &rsa_),
          sha_slot_(zor::api::g_sha256_password_encrypt, &sha_) {}

private:
    TaggedTransform rsa_;
    TaggedTransform sha_;
    ScopedTransform rsa_slot_;
    ScopedTransform sha_slot_;
};
class ScopedNoTransforms {
public:
    ScopedNoTransforms()
        : rsa_slot_(zor::api::g_rsa_password_encrypt, nullptr),
          sha_slot_(zor::api::g_sha256_password_encrypt, nullptr) {}

private:
    ScopedTransform rsa_slot_;
    ScopedTransform sha_slot_;
};

// The stored password of a request given "pw" and then the cust_id "C1".
template <class Impl>
std::string PasswordThenKey() {
    Made<Impl> made;
    made.msg->SetPassword("pw");
    made.msg->SetCustId("C1");
    return std::string(made.wire()->GetPassword());
}

// The session fields the request path stamps, per class: the time field's name and whether the
// message carries an order way.
template <class Impl>
void CheckSessionFields(const char* name, bool has_time, bool has_order_way) {
    SCOPED_TRACE(name);
    Made<Impl> made;
    made.impl()->SetClientSeqId(-7);
    made.impl()->SetClientFeatureCode("PC;IIP=127.0.0.1");
    made.impl()->SetClientOrderTime(20240105093000123);
    made.impl()->SetOrderWay("1");
    EXPECT_EQ(made.wire()->GetClientSeqId(), -7);
    EXPECT_EQ(made.impl()->GetClientSeqId(), -7);
    EXPECT_STREQ(made.impl()->GetClientFeatureCode(), "PC;IIP=127.0.0.1");
    EXPECT_EQ(made.impl()->GetClientOrderTime(), has_time ? 20240105093000123 : 0);
    EXPECT_STREQ(made.impl()->GetOrderWay(), has_order_way ? "1" : "");
    if constexpr (zor::zovuv_ori::msg::Has_order_way<typename Impl::WireLayout>::value) {
        EXPECT_EQ(made.wire()->GetOrderWay(), '1');
        made.impl()->SetOrderWay("12");  // longer: the text field only
        EXPECT_EQ(made.wire()->GetOrderWay(), '1');
        EXPECT_EQ(std::string(made.wire()->GetOrderWayExt()), "12");
    }
}

// Serialize then Deserialize into a fresh request of the same class; a frame one byte off is
// refused. Either way the request is unbound afterwards.
template <class Impl, class Fill>
void CheckByteForm(const char* name, Fill fill) {
    SCOPED_TRACE(name);
    Made<Impl> from;
    fill(from.msg);
    from.impl()->SetClientSeqId(42);
    Made<Impl> to;
    zor::zovuv_ori::ZORSerializedMsg frame = from.msg->Serialize();
    EXPECT_EQ(std::string(frame.data, frame.size), from.Frame());
    to.impl()->m_instance_id = 3;
    EXPECT_FALSE(to.msg->Deserialize({frame.size - 1, frame.data}));
    EXPECT_EQ(to.impl()->m_instance_id, -1);
    const std::string longer = from.Frame() + "x";
    EXPECT_FALSE(to.msg->Deserialize({frame.size + 1, longer.data()}));
    EXPECT_NE(to.Frame(), from.Frame());
    to.impl()->m_instance_id = 3;
    ASSERT_TRUE(to.msg->Deserialize(frame));
    EXPECT_EQ(to.impl()->m_instance_id, -1);
    EXPECT_EQ(Hex(to.Frame()), Hex(from.Frame()));
    EXPECT_STREQ(to.impl()->ToString(), from.impl()->ToString());
    EXPECT_EQ(to.impl()->GetClientSeqId(), 42);
}

}  // namespace zor_test

// ZOR_CHECK_ROWS of the request class Public (its rows ZOR_REQ_ROWS_##Public, its
// implementation Public##Impl) on an object from its NewMessage; passwords pass through only
// with both transform slots empty.
#define ZOR_CHECK_ROWS_OF(Public)                 \
    {                                             \
        SCOPED_TRACE(#Public);                    \
        ::zor_test::Made<Public##Impl> rows_made; \
        auto* rows_msg = rows_made.msg;           \
        auto* rows_wire = rows_made.wire();       \
        ZOR_CHECK_ROWS(ZOR_REQ_ROWS_##Public)     \
    }
