#pragma once

// Helpers of the message class tests: hex forms of bytes, a password transform that shows how
// often it ran, and a fake FPGA connection that lends send slots.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/messages/fast/fast_slot.h"
#include "client/session/crypto/encrypt.h"

namespace zor_test {

// "00 10 e4 39"
std::string Hex(std::string_view bytes);
// Bytes from hex digits; blanks are ignored.
std::string Unhex(std::string_view hex);

// Wraps what it transforms, "E(" + password + "|" + key + ")", so a second transform shows.
class SpyTransform : public zor::api::Encrypt {
public:
    std::string EncryptPassword(const std::string& password, const std::string& key) override {
        ++calls;
        return "E(" + password + "|" + key + ")";
    }
    int calls = 0;
};

// Installs a transform in one of the process-wide slots for the life of the object.
class ScopedTransform {
public:
    ScopedTransform(std::atomic<zor::api::Encrypt*>& slot, zor::api::Encrypt* transform)
        : slot_(slot), saved_(slot.exchange(transform)) {}
    ~ScopedTransform() { slot_.store(saved_); }

private:
    std::atomic<zor::api::Encrypt*>& slot_;
    zor::api::Encrypt* saved_;
};

// An FPGA connection's send slots: `capacity` slots of up to 128 bytes, each filled with 0xAA
// when lent so a test sees what the record writes. A closed connection lends nothing.
class FakeSlotPool : public zor::zovuv_ori::fast::FpgaSlotPool {
public:
    explicit FakeSlotPool(size_t capacity);
    ~FakeSlotPool() override;
    char* NewLiteBuffer(uint32_t size) override;
    void DeleteBuffer(char* slot) override;

    bool open = true;
    size_t Outstanding() const { return lent_.size(); }
    int returns = 0;
    int foreign_returns = 0;  // pointers this pool never lent

private:
    std::vector<std::unique_ptr<char[]>> free_;
    std::set<char*> lent_;
};

// Makes NewMessageFast reach `pool` with `instance_id` for any non-null API object while the
// object lives.
class ScopedFastSlots {
public:
    ScopedFastSlots(std::shared_ptr<zor::zovuv_ori::fast::FpgaSlotPool> pool, int32_t instance_id);
    ~ScopedFastSlots();
};

// Stands for an API object: NewMessageFast only passes it to the resolver.
zor::zovuv_ori::ZORZovuvORI* AnyApi();

}  // namespace zor_test
