#pragma once

#include <atomic>
#include <cstdint>

namespace zor {
namespace zovuv_ori {

// The FPGA channel's answer and return counters, read by the monitor without a lock. The FPGA
// message handler holds them as its base, so the monitor reads them without knowing the
// handler.
struct FpgaReplyCounters {
    std::atomic<uint32_t> fpga_rsp_order_nr{0};
    std::atomic<uint32_t> fpga_rsp_order_success_nr{0};
    std::atomic<uint32_t> fpga_rtn_order_nr{0};
    std::atomic<uint32_t> fpga_rtn_order_success_nr{0};

    // The monitor's keys of the four counters.
    struct CounterKey {
        const char* key;
        std::atomic<uint32_t> FpgaReplyCounters::*counter;
    };
    static constexpr CounterKey kCounterKeys[4] = {
        {"inf_nr.fpga_rsp_order_nr", &FpgaReplyCounters::fpga_rsp_order_nr},
        {"inf_nr.fpga_rsp_order_success_nr", &FpgaReplyCounters::fpga_rsp_order_success_nr},
        {"inf_nr.fpga_rtn_order_nr", &FpgaReplyCounters::fpga_rtn_order_nr},
        {"inf_nr.fpga_rtn_order_success_nr", &FpgaReplyCounters::fpga_rtn_order_success_nr},
    };
};

}  // namespace zovuv_ori
}  // namespace zor
