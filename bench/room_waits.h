#pragma once

// The recording threads' waits for room in the journal's rings (puts that found their lane full
// and waited for the writer), process-wide, for the benchmarks that tell a stall of the journal
// from one of the host. Counted by the kit recorder; a recorder that does not count them (from
// an older tree, run for a before-and-after figure) gives counters of -1.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "kit/foundation/record_msg_binary.h"

namespace zor_bench {

struct RoomWaits {
    bool counted = false;  // the recorder counts them
    uint64_t count = 0;
    uint64_t longest_ns = 0;
};

template <class R, class = void>
struct CountsRoomWaits : std::false_type {};
template <class R>
struct CountsRoomWaits<R, std::void_t<decltype(R::ProcessRoomWaits())>> : std::true_type {};

// Since the process started.
template <class R = tuk_impl::RecordMsgBinaryV2>
RoomWaits RoomWaitsNow() {
    RoomWaits w;
    if constexpr (CountsRoomWaits<R>::value) {
        const auto now = R::ProcessRoomWaits();
        w.counted = true;
        w.count = now.count;
        w.longest_ns = now.longest_ns;
    }
    return w;
}

// The waits between `before` and `after`. The recorder keeps only the longest since the start:
// when no wait in between beat an earlier one, the longest is the earlier one's (a bound).
inline RoomWaits RoomWaitsBetween(const RoomWaits& before, const RoomWaits& after) {
    RoomWaits w;
    w.counted = before.counted && after.counted;
    w.count = after.count - before.count;
    w.longest_ns = w.count == 0 ? 0 : after.longest_ns;
    return w;
}

// Counters `<prefix>room_waits` and `<prefix>room_wait_max_us`.
inline void ReportRoomWaits(benchmark::State& state, const RoomWaits& w,
                            const std::string& prefix = "") {
    state.counters[prefix + "room_waits"] = w.counted ? static_cast<double>(w.count) : -1;
    state.counters[prefix + "room_wait_max_us"] =
        w.counted ? static_cast<double>(w.longest_ns) / 1e3 : -1;
}

}  // namespace zor_bench
