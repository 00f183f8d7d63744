#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace vob {
class VobMsgCustLoginResp_v8;
}  // namespace vob

namespace zovuv_ori {

// A view over one received customer login answer, which the session client keeps alive and
// frees itself. Only the records the answer actually holds are counted: its count words are
// the peer's claim.
class ZORCustomerInfoImpl final : public ZORCustomerInfo {
public:
    explicit ZORCustomerInfoImpl(const vob::VobMsgCustLoginResp_v8* msg) : msg_(msg) {}
    ~ZORCustomerInfoImpl() override { msg_ = nullptr; }

    const char* GetCustId() const override;
    uint8_t GetIsMultiPartitions() const override;
    uint32_t GetFundAccountCount() const override;
    const char* GetFundAccountId(uint32_t i) const override;
    const char* GetBranchId(uint32_t i) const override;
    uint32_t GetAccountCount(uint32_t i) const override;
    const char* GetAccountId(uint32_t i, uint32_t j) const override;
    uint16_t GetMarketId(uint32_t i, uint32_t j) const override;
    uint8_t GetAccountRole(uint32_t i, uint32_t j) const override;
    uint8_t GetPartitionNo(uint32_t i, uint32_t j) const override;
    uint8_t GetConnectChannel() const override {
        return connect_channel_.load(std::memory_order_relaxed);
    }

    // Set by the session client each time it hands the object out; the application may be
    // reading it meanwhile.
    void SetConnectChannel(uint8_t channel) {
        connect_channel_.store(channel, std::memory_order_relaxed);
    }

    // "ZORCustomerInfo: <cust_id=..|is_multi_partitions=..|" then per fund account
    // "FundAccountArray: <fund_account_id=..|branch_id=..|" with its accounts
    // "AccountArray: <account_id=..|market_id=..|account_role=..|partition_no=..|> " and "> ",
    // then "connect_channel=..|>". Valid until the next call.
    const char* ToString() const;

private:
    bool HasAccount(uint32_t i, uint32_t j) const;

    const vob::VobMsgCustLoginResp_v8* msg_;
    mutable char cust_id_[17] = {};
    mutable char fund_account_id_[17] = {};
    mutable char branch_id_[11] = {};
    mutable char account_id_[13] = {};
    std::atomic<uint8_t> connect_channel_{0};
    mutable std::string print_;
};

}  // namespace zovuv_ori
}  // namespace zor
