/*
 * Turns bytes into hex text and back, and plays the FPGA connection for tests of fast messages.
 * ScopedFastSlots puts a pool and an instance id into two globals and installs Resolve, which
 * hands them out whatever API object is asked about. FakeSlotPool moves slots between a free list
 * and a lent set, so a test can count what is still out. There is one pair of globals, so two
 * ScopedFastSlots must not overlap.
 */
#include "tests/client/messages/message_test_util.h"

#include <cstring>

namespace zor_test {

namespace message_test_util {
std::shared_ptr<zor::zovuv_ori::fast::FpgaSlotPool> g_pool;
int32_t g_instance_id = -1;

zor::zovuv_ori::fast::FastSlotSource Resolve(zor::zovuv_ori::ZORZovuvORI*) {
    return {g_instance_id, g_pool};
}
}  // namespace message_test_util

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.push_back(' ');
        // Where char is signed, a byte such as 0xe4 would otherwise shift to a negative index.
        auto c = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    // First digit of a pair, or -1 between pairs. Pairs may span blanks: "1 2" gives 0x12. A lone
    // last digit is dropped.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

FakeSlotPool::FakeSlotPool(size_t capacity) {
    for (size_t i = 0; i < capacity; ++i) free_.push_back(std::make_unique<char[]>(128));
}

FakeSlotPool::~FakeSlotPool() {
    // Lent slots were released from their unique_ptr, so they are freed by hand here.
    for (char* p : lent_) delete[] p;
}

char* FakeSlotPool::NewLiteBuffer(uint32_t size) {
    if (!open || size > 128 || free_.empty()) return nullptr;
    char* slot = free_.back().release();
    free_.pop_back();
    std::memset(slot, 0xAA, 128);
    lent_.insert(slot);
    return slot;
}

void FakeSlotPool::DeleteBuffer(char* slot) {
    ++returns;
    // A second return of the same slot lands here too: it is counted and not freed again.
    if (lent_.erase(slot) == 0) {
        ++foreign_returns;
        return;
    }
    free_.emplace_back(slot);
}

ScopedFastSlots::ScopedFastSlots(std::shared_ptr<zor::zovuv_ori::fast::FpgaSlotPool> pool,
                                 int32_t instance_id) {
    message_test_util::g_pool = std::move(pool);
    message_test_util::g_instance_id = instance_id;
    zor::zovuv_ori::fast::SetFastSlotResolver(&message_test_util::Resolve);
}

ScopedFastSlots::~ScopedFastSlots() {
    zor::zovuv_ori::fast::SetFastSlotResolver(nullptr);
    message_test_util::g_pool.reset();
    message_test_util::g_instance_id = -1;
}

zor::zovuv_ori::ZORZovuvORI* AnyApi() {
    // Only its address is used; nothing may be read through the pointer.
    static char stand_in;
    return reinterpret_cast<zor::zovuv_ori::ZORZovuvORI*>(&stand_in);
}

}  // namespace zor_test
