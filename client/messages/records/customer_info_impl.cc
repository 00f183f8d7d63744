#include "client/messages/records/customer_info_impl.h"

#include <cstring>
#include <string_view>

#include "client/wire/cust_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

// At most the buffer's width (its size less the terminator), terminated.
template <size_t N>
const char* Keep(char (&buffer)[N], std::string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n != 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

}  // namespace

// Out of line so the vtable and type information are emitted (and exported) here.
ZORCustomerInfo::~ZORCustomerInfo() = default;

const char* ZORCustomerInfoImpl::GetCustId() const {
    return Keep(cust_id_, msg_ != nullptr ? msg_->GetCustId() : std::string_view());
}

uint8_t ZORCustomerInfoImpl::GetIsMultiPartitions() const {
    return msg_ != nullptr ? msg_->GetIsMultiPartitions() : 0;
}

uint32_t ZORCustomerInfoImpl::GetFundAccountCount() const {
    return msg_ != nullptr ? msg_->GetFundAccountUnitPresentCount() : 0;
}

const char* ZORCustomerInfoImpl::GetFundAccountId(uint32_t i) const {
    const bool in = i < GetFundAccountCount();
    return Keep(fund_account_id_, in ? msg_->GetFundAccountId(i) : std::string_view());
}

const char* ZORCustomerInfoImpl::GetBranchId(uint32_t i) const {
    const bool in = i < GetFundAccountCount();
    return Keep(branch_id_, in ? msg_->GetBranchId(i) : std::string_view());
}

uint32_t ZORCustomerInfoImpl::GetAccountCount(uint32_t i) const {
    return msg_ != nullptr ? msg_->GetAccountUnitPresentCount(i) : 0;
}

bool ZORCustomerInfoImpl::HasAccount(uint32_t i, uint32_t j) const {
    return j < GetAccountCount(i);
}

const char* ZORCustomerInfoImpl::GetAccountId(uint32_t i, uint32_t j) const {
    return Keep(account_id_, HasAccount(i, j) ? msg_->GetAccountId(i, j) : std::string_view());
}

uint16_t ZORCustomerInfoImpl::GetMarketId(uint32_t i, uint32_t j) const {
    return HasAccount(i, j) ? msg_->GetMarketId(i, j) : 0;
}

uint8_t ZORCustomerInfoImpl::GetAccountRole(uint32_t i, uint32_t j) const {
    return HasAccount(i, j) ? msg_->GetAccountRole(i, j) : 0;
}

uint8_t ZORCustomerInfoImpl::GetPartitionNo(uint32_t i, uint32_t j) const {
    return HasAccount(i, j) ? msg_->GetPartitionNo(i, j) : 0;
}

const char* ZORCustomerInfoImpl::ToString() const {
    std::string& s = print_;
    s.clear();
    s.append("ZORCustomerInfo: <cust_id=").append(GetCustId());
    s.append("|is_multi_partitions=").append(std::to_string(GetIsMultiPartitions())).append("|");
    const uint32_t funds = GetFundAccountCount();
    for (uint32_t i = 0; i < funds; ++i) {
        s.append("FundAccountArray: <fund_account_id=").append(GetFundAccountId(i));
        s.append("|branch_id=").append(GetBranchId(i)).append("|");
        const uint32_t accounts = GetAccountCount(i);
        for (uint32_t j = 0; j < accounts; ++j) {
            s.append("AccountArray: <account_id=").append(GetAccountId(i, j));
            s.append("|market_id=").append(std::to_string(GetMarketId(i, j)));
            s.append("|account_role=").append(std::to_string(GetAccountRole(i, j)));
            s.append("|partition_no=").append(std::to_string(GetPartitionNo(i, j)));
            s.append("|> ");
        }
        s.append("> ");
    }
    s.append("connect_channel=").append(std::to_string(GetConnectChannel())).append("|>");
    return s.c_str();
}

}  // namespace zovuv_ori
}  // namespace zor
