#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace vob {
class VobMsgCustLoginResp_v8;
}  // namespace vob

namespace zovuv_ori {

// One customer login answer as the application reads it, taken out of the wire message once:
// texts cut to their width and terminated, only the records the answer actually holds (its
// count words are the peer's claim).
struct CustomerRecord {
    struct Account {
        char account_id[13] = {};
        uint16_t market_id = 0;
        uint8_t account_role = 0;
        uint8_t partition_no = 0;
    };
    struct FundAccount {
        char fund_account_id[17] = {};
        char branch_id[11] = {};
        std::vector<Account> accounts;
    };

    // Empty for null.
    static CustomerRecord Read(const vob::VobMsgCustLoginResp_v8* msg);

    char cust_id[17] = {};
    uint8_t is_multi_partitions = 0;
    std::vector<FundAccount> fund_accounts;
};

// "ZORCustomerInfo: <cust_id=..|is_multi_partitions=..|" then per fund account
// "FundAccountArray: <fund_account_id=..|branch_id=..|" with its accounts
// "AccountArray: <account_id=..|market_id=..|account_role=..|partition_no=..|> " and "> ",
// then "connect_channel=..|>".
std::string PrintCustomer(const CustomerRecord& customer, uint8_t connect_channel);
// The "Cust Login Success!" block: the customer id, each fund account with its branch, each
// account with its market.
std::string CustomerLoginReport(const CustomerRecord& customer);

// The application's view of one received customer login answer, which the session client keeps
// alive and frees itself. Everything is read when the object is made, so reading never writes
// it and any number of threads may read it at once; only the connect channel changes after.
class ZORCustomerInfoImpl final : public ZORCustomerInfo {
public:
    explicit ZORCustomerInfoImpl(const vob::VobMsgCustLoginResp_v8* msg)
        : customer_(CustomerRecord::Read(msg)) {}

    const char* GetCustId() const override { return customer_.cust_id; }
    uint8_t GetIsMultiPartitions() const override { return customer_.is_multi_partitions; }
    uint32_t GetFundAccountCount() const override {
        return static_cast<uint32_t>(customer_.fund_accounts.size());
    }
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

private:
    const CustomerRecord::FundAccount* Fund(uint32_t i) const;
    const CustomerRecord::Account* Account(uint32_t i, uint32_t j) const;

    const CustomerRecord customer_;
    std::atomic<uint8_t> connect_channel_{0};
};

}  // namespace zovuv_ori
}  // namespace zor
