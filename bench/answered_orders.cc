// The answered-orders set over a day of two million orders, one insert and one look-up per
// answer as the dispatch does: the longest single insert (where a doubling lands) and the p99.9,
// against a set that doubles the whole table inside one insert (the way it grew before), in the
// same run. Counters: max_insert_us, p999_insert_ns, and x_all_at_once = ours over that
// baseline's longest insert.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/dispatch/answered_orders.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kOrders = 2000000;
const char kCust[] = "000100000001";

// The baseline: the same open-addressing set, whose doubling rebuilds the whole table at once.
class AllAtOnce {
public:
    AllAtOnce() : slots_(new Slot[size_t{1} << 16]()), capacity_(size_t{1} << 16) {}
    bool Contains(int64_t no) const { return slots_[Find(slots_.get(), capacity_, no)].used; }
    bool Insert(int64_t no) {
        size_t i = Find(slots_.get(), capacity_, no);
        if (slots_[i].used) return false;
        if ((size_ + 1) * 4 > capacity_ * 3) {
            const size_t n = capacity_ * 2;
            std::unique_ptr<Slot[]> bigger(new Slot[n]());
            for (size_t k = 0; k < capacity_; ++k) {
                if (slots_[k].used) bigger[Find(bigger.get(), n, slots_[k].key.no)] = slots_[k];
            }
            slots_ = std::move(bigger);
            capacity_ = n;
            i = Find(slots_.get(), capacity_, no);
        }
        slots_[i].key.no = no;
        std::memcpy(slots_[i].key.cust.data(), kCust, sizeof kCust - 1);
        slots_[i].used = 1;
        ++size_;
        return true;
    }

private:
    struct Key {
        std::array<char, 16> cust;
        int64_t no;
    };
    struct Slot {
        Key key;
        uint8_t used;
    };
    static size_t Find(const Slot* s, size_t n, int64_t no) {
        uint64_t h = static_cast<uint64_t>(no) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
        size_t i = h & (n - 1);
        while (s[i].used && s[i].key.no != no) i = (i + 1) & (n - 1);
        return i;
    }
    std::unique_ptr<Slot[]> slots_;
    size_t capacity_;
    size_t size_ = 0;
};

struct Day {
    double max_ns = 0;
    double p999_ns = 0;
};

template <class Insert>
Day RunDay(Insert insert) {
    std::vector<double> ns;
    ns.reserve(kOrders);
    for (int64_t i = 1; i <= kOrders; ++i) {
        const auto t0 = Clock::now();
        insert(i);
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    Day d;
    d.max_ns = *std::max_element(ns.begin(), ns.end());
    std::nth_element(ns.begin(), ns.begin() + static_cast<long>(ns.size() * 999 / 1000), ns.end());
    d.p999_ns = ns[ns.size() * 999 / 1000];
    return d;
}

void BM_AnsweredOrdersDay(benchmark::State& state) {
    Day ours, baseline;
    for (auto _ : state) {
        {
            AllAtOnce set;
            baseline = RunDay([&](int64_t no) {
                if (!set.Contains(no)) set.Insert(no);
            });
        }
        zor::zovuv_ori::AnsweredOrders set;
        ours = RunDay([&](int64_t no) {
            if (!set.Contains(kCust, no)) set.Insert(kCust, no);
        });
    }
    state.counters["max_insert_us"] = ours.max_ns / 1e3;
    state.counters["p999_insert_ns"] = ours.p999_ns;
    state.counters["all_at_once_max_insert_us"] = baseline.max_ns / 1e3;
    state.counters["all_at_once_p999_insert_ns"] = baseline.p999_ns;
    state.counters["x_all_at_once"] = ours.max_ns / baseline.max_ns;
}

BENCHMARK(BM_AnsweredOrdersDay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
