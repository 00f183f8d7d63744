#pragma once

// The orders whose response was delivered, by cust_id and client_order_no: a repeated
// acknowledgement never answers an order twice. Touched on the order path by the dispatch
// thread alone, so it is an open-addressing set (linear probing, power-of-two slots) made
// before the first order: only doubling at three quarters full allocates, never one node per
// order. Orders are never forgotten, so there is no erase.
//
// The set is kept for the whole session, so a doubling late in the day moves millions of keys:
// done at once it would hold one answer for tens of milliseconds. Instead the bigger table
// comes from calloc (fresh zero pages, nothing written) and each insert after it moves the
// next kMoveSlots slots of the old table; until the old table is all moved, a key is looked
// for in both. The move ends long before the new table is three quarters full.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

namespace zor {
namespace zovuv_ori {

class AnsweredOrders {
public:
    static constexpr size_t kInitialSlots = size_t{1} << 16;
    // Old slots each insert moves while the table grows: the move of n slots ends within n / 8
    // inserts, long before the 3n / 4 that fill the new table of 2n to three quarters.
    static constexpr size_t kMoveSlots = 8;

    explicit AnsweredOrders(size_t slots = kInitialSlots) {
        size_t n = 8;
        while (n < slots) n <<= 1;
        slots_ = NewTable(n);
        // The first table is written before the first order, so its pages are all there.
        std::memset(static_cast<void*>(slots_.get()), 0, n * sizeof(Slot));
        capacity_ = n;
    }

    bool Contains(std::string_view cust_id, int64_t client_order_no) const {
        return Has(Key(cust_id, client_order_no));
    }

    // False when the order was already there.
    bool Insert(std::string_view cust_id, int64_t client_order_no) {
        const Key key(cust_id, client_order_no);
        if (Has(key)) return false;
        if (old_ == nullptr && (size_ + 1) * 4 > capacity_ * 3) Grow();
        Slot& slot = slots_[Find(slots_.get(), capacity_, key)];
        slot.key = key;
        slot.used = 1;
        ++size_;
        if (old_ != nullptr) MoveSome();
        return true;
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Whether keys of the table before the last doubling are still being moved.
    bool growing() const { return old_ != nullptr; }

private:
    // The trimmed cust_id zero-filled to its 16 bytes, so no text is built per order. Key and
    // Slot are trivial: a table of zero bytes is a table of empty slots.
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

    struct Free {
        void operator()(Slot* p) const { std::free(p); }
    };
    using Table = std::unique_ptr<Slot[], Free>;

    // Zero slots; calloc takes a large table as fresh pages from the system, writing none.
    static Table NewTable(size_t n) {
        void* p = std::calloc(n, sizeof(Slot));
        if (p == nullptr) throw std::bad_alloc();
        return Table(static_cast<Slot*>(p));
    }

    bool Has(const Key& key) const {
        if (!slots_[Find(slots_.get(), capacity_, key)].empty()) return true;
        return old_ != nullptr && !old_[Find(old_.get(), old_capacity_, key)].empty();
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

    // The old table stays as it is (a probe chain in it never breaks) until every slot of it
    // was copied; a key inserted meanwhile was in neither table, so no key lands twice.
    void Grow() {
        old_ = std::move(slots_);
        old_capacity_ = capacity_;
        moved_ = 0;
        capacity_ *= 2;
        slots_ = NewTable(capacity_);
    }

    void MoveSome() {
        const size_t end = std::min(old_capacity_, moved_ + kMoveSlots);
        for (; moved_ < end; ++moved_) {
            const Slot& from = old_[moved_];
            if (from.empty()) continue;
            Slot& to = slots_[Find(slots_.get(), capacity_, from.key)];
            if (to.empty()) to = from;
        }
        if (moved_ == old_capacity_) old_.reset();
    }

    Table slots_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    // While growing: the table before, and how many of its slots were moved.
    Table old_;
    size_t old_capacity_ = 0;
    size_t moved_ = 0;
};

}  // namespace zovuv_ori
}  // namespace zor
