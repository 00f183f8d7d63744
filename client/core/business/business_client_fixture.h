#pragma once

// The base of everything that numbers and sends requests for one business client: the request
// senders, the trade-order query strategies and the order modes. All of them read the same
// GeneralInitParam, so they draw client sequence numbers from one counter.

#include <cstdint>

#include "client/core/business/general_init_param.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

class BusinessClientFixture {
public:
    // `param` is borrowed; a class that learns it later sets param_ itself.
    explicit BusinessClientFixture(GeneralInitParam* param = nullptr) : param_(param) {}
    BusinessClientFixture(const BusinessClientFixture&) = delete;
    BusinessClientFixture& operator=(const BusinessClientFixture&) = delete;

    virtual uint32_t GetSeqIdPrefix();
    // The counter's value, advanced by one (wrapping); never the same value to two callers.
    virtual uint32_t NextRequestNo();
    virtual int32_t GetInstanceId();
    virtual const char* GetClientFeatureCode();
    virtual const char* GetOrderWay();
    // Through the business client's BusinessSend; kNotSuccessfullyConstructed without one. The
    // FPGA order mode sends on its own channel instead.
    virtual ZORErrorCodeType Send(const char* data, uint32_t size);
    // What the senders share; null before a class that learns it later has it.
    GeneralInitParam* init_param() const { return param_; }

protected:
    // Not deleted through this base: the classes built on it have their own destructors.
    ~BusinessClientFixture() = default;

    GeneralInitParam* param_;
};

}  // namespace zovuv_ori
}  // namespace zor
