#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace zovuv_ori {

// Filled by the session client each time the application asks for it.
class ZORConnectionInfoImpl final : public ZORConnectionInfo {
public:
    int32_t GetInstanceId() const override { return instance_id_; }
    uint8_t GetMultiChannelResult() const override { return multi_channel_result_; }
    uint8_t GetConnectChannel() const override { return connect_channel_; }

    void SetInstanceId(int32_t instance_id) { instance_id_ = instance_id; }
    void SetMultiChannelResult(uint8_t result) { multi_channel_result_ = result; }
    void SetConnectChannel(uint8_t channel) { connect_channel_ = channel; }

private:
    int32_t instance_id_ = 0;
    uint8_t multi_channel_result_ = 255;  // no subscription answer yet
    uint8_t connect_channel_ = 0;         // ZORConnectChannelConst::kSoftChannel
};

}  // namespace zovuv_ori
}  // namespace zor
