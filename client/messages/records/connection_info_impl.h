#pragma once

#include <atomic>
#include <cstdint>

#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace zovuv_ori {

// Kept up to date by the session client while application threads read it: each value is
// stored and read on its own (none depends on another).
class ZORConnectionInfoImpl final : public ZORConnectionInfo {
public:
    int32_t GetInstanceId() const override { return instance_id_.load(std::memory_order_relaxed); }
    uint8_t GetMultiChannelResult() const override {
        return multi_channel_result_.load(std::memory_order_relaxed);
    }
    uint8_t GetConnectChannel() const override {
        return connect_channel_.load(std::memory_order_relaxed);
    }

    void SetInstanceId(int32_t instance_id) {
        instance_id_.store(instance_id, std::memory_order_relaxed);
    }
    void SetMultiChannelResult(uint8_t result) {
        multi_channel_result_.store(result, std::memory_order_relaxed);
    }
    void SetConnectChannel(uint8_t channel) {
        connect_channel_.store(channel, std::memory_order_relaxed);
    }

private:
    std::atomic<int32_t> instance_id_{0};
    std::atomic<uint8_t> multi_channel_result_{255};  // no subscription answer yet
    std::atomic<uint8_t> connect_channel_{0};         // ZORConnectChannelConst::kSoftChannel
};

}  // namespace zovuv_ori
}  // namespace zor
