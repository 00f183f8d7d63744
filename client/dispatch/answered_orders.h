#pragma once

// The orders whose response was delivered, by cust_id and client_order_no: a repeated
// acknowledgement never answers an order twice. Touched on the order path by the dispatch
// thread alone, so it is an open-addressing set (linear probing, power-of-two slots) made
// before the first order: only doubling at three quarters full allocates, never one node per
// order. Orders are never forgotten, so there is no erase.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace zor {
namespace zovuv_ori {

class AnsweredOrders {
public:
    static constexpr size_t kInitialSlots = size_t{1} << 16;

    explicit AnsweredOrders(size_t slots = kInitialSlots) {
        size_t n = 8;
        while (n < slots) n <<= 1;
        slots_ = NewTable(n);
        capacity_ = n;
    }

    bool Contains(std::string_view cust_id, int64_t client_order_no) const {
        const Key key(cust_id, client_order_no);
        return !slots_[Find(slots_.get(), capacity_, key)].empty();
    }

    // False when the order was already there.
    bool Insert(std::string_view cust_id, int64_t client_order_no) {
        const Key key(cust_id, client_order_no);
        size_t i = Find(slots_.get(), capacity_, key);
        if (!slots_[i].empty()) return false;
        if ((size_ + 1) * 4 > capacity_ * 3) {
            Grow();
            i = Find(slots_.get(), capacity_, key);
        }
        slots_[i].key = key;
        slots_[i].used = 1;
        ++size_;
        return true;
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

private:
    // The trimmed cust_id zero-filled to its 16 bytes, so no text is built per order. Key and
    // Slot are trivial: a new table is zeroed as one block (NewTable), which also touches every
    // page of it before the first order.
    struct Key {
        std::array<char, 16> cust_id;
        int64_t client_order_no;
        Key() = default;
        Key(std::string_view cust, int64_t order_no) : cust_id{}, client_order_no(order_no) {
            // An empty view may carry no pointer at all.
            if (!cust.empty())
                std::memcpy(cust_id.data(), cust.data(), std::min(cust.size(), cust_id.size()));
        }
        bool operator==(const Key& o) const {
            return client_order_no == o.client_order_no && cust_id == o.cust_id;
        }
    };
    struct Slot {
        Key key;
        uint8_t used;
        bool empty() const { return used == 0; }
    };
    static_assert(std::is_trivial_v<Slot>, "a table is zeroed as one block");

    static std::unique_ptr<Slot[]> NewTable(size_t n) {
        return std::unique_ptr<Slot[]>(new Slot[n]());
    }

    static uint64_t Hash(const Key& k) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, k.cust_id.data(), 8);
        std::memcpy(&b, k.cust_id.data() + 8, 8);
        uint64_t h = static_cast<uint64_t>(k.client_order_no) * 0x9E3779B97F4A7C15ull;
        h ^= (a + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 29)) + b * 0x165667B19E3779F9ull;
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 32);
    }

    // The slot holding `key`, or the empty slot where it belongs; the table is never full.
    static size_t Find(const Slot* slots, size_t n, const Key& key) {
        const size_t mask = n - 1;
        size_t i = Hash(key) & mask;
        while (!slots[i].empty() && !(slots[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    void Grow() {
        const size_t n = capacity_ * 2;
        std::unique_ptr<Slot[]> bigger = NewTable(n);
        for (size_t i = 0; i < capacity_; ++i)
            if (!slots_[i].empty()) bigger[Find(bigger.get(), n, slots_[i].key)] = slots_[i];
        slots_ = std::move(bigger);
        capacity_ = n;
    }

    std::unique_ptr<Slot[]> slots_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

}  // namespace zovuv_ori
}  // namespace zor
