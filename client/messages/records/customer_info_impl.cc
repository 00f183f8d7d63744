/*
 * Turns the customer login reply into a record with its own copy of the text, then serves that
 * record as printed text and through indexed getters. Read copies the customer, its fund accounts
 * and their accounts, so later use does not depend on the reply. Both print functions walk the
 * same two-level tree. The getters go through Fund and Account, which hold the bounds checks, so a
 * bad index gives an empty string or 0 instead of a read past the end.
 */
#include "client/messages/records/customer_info_impl.h"

#include <cstring>
#include <string_view>

#include "client/wire/cust_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

// At most the buffer's width (its size less the terminator), terminated.
template <size_t N>
void Keep(char (&buffer)[N], std::string_view text) {
    // One byte is left for the terminator: a 16-byte buffer keeps at most 15 characters, and
    // longer text is cut without a signal.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    // An empty view may hold a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

CustomerRecord CustomerRecord::Read(const vob::VobMsgCustLoginResp_v8* msg) {
    CustomerRecord c;
    if (msg == nullptr) return c;
    Keep(c.cust_id, msg->GetCustId());
    c.is_multi_partitions = msg->GetIsMultiPartitions();
    const uint32_t funds = msg->GetFundAccountUnitPresentCount();
    // Sized once before the loop, so the reference f stays valid while its accounts are filled;
    // growing this vector inside the loop could move the elements.
    c.fund_accounts.resize(funds);
    for (uint32_t i = 0; i < funds; ++i) {
        FundAccount& f = c.fund_accounts[i];
        Keep(f.fund_account_id, msg->GetFundAccountId(i));
        Keep(f.branch_id, msg->GetBranchId(i));
        // Counted per fund account, so an account is addressed by the pair (i, j), with j starting
        // again at 0 for each i.
        const uint32_t accounts = msg->GetAccountUnitPresentCount(i);
        f.accounts.resize(accounts);
        for (uint32_t j = 0; j < accounts; ++j) {
            Account& a = f.accounts[j];
            Keep(a.account_id, msg->GetAccountId(i, j));
            a.market_id = msg->GetMarketId(i, j);
            a.account_role = msg->GetAccountRole(i, j);
            a.partition_no = msg->GetPartitionNo(i, j);
        }
    }
    return c;
}

// The channel is not among the values Read fills, so the caller passes it in. Customer C1 with
// flag 1, no fund accounts and channel 0 prints
// cust_id=C1|is_multi_partitions=1|connect_channel=0| between the outer brackets.
std::string PrintCustomer(const CustomerRecord& customer, uint8_t connect_channel) {
    std::string s = "ZORCustomerInfo: <cust_id=";
    s.append(customer.cust_id);
    s.append("|is_multi_partitions=").append(std::to_string(customer.is_multi_partitions));
    s.append("|");
    for (const CustomerRecord::FundAccount& f : customer.fund_accounts) {
        s.append("FundAccountArray: <fund_account_id=").append(f.fund_account_id);
        s.append("|branch_id=").append(f.branch_id).append("|");
        for (const CustomerRecord::Account& a : f.accounts) {
            s.append("AccountArray: <account_id=").append(a.account_id);
            s.append("|market_id=").append(std::to_string(a.market_id));
            s.append("|account_role=").append(std::to_string(a.account_role));
            s.append("|partition_no=").append(std::to_string(a.partition_no));
            s.append("|> ");
        }
        s.append("> ");
    }
    s.append("connect_channel=").append(std::to_string(connect_channel)).append("|>");
    return s;
}

// Leaves out the partition flag, account role and partition number, which PrintCustomer includes.
std::string CustomerLoginReport(const CustomerRecord& customer) {
    std::string text = "Cust Login Success! \n----------custom_info----------\n";
    text.append("cust_id: ").append(customer.cust_id).append("\n");
    for (const CustomerRecord::FundAccount& f : customer.fund_accounts) {
        text.append("-> fund_account_id: ").append(f.fund_account_id);
        text.append(" branch_id: ").append(f.branch_id).append("\n");
        for (const CustomerRecord::Account& a : f.accounts) {
            text.append("-> -> account_id: ").append(a.account_id);
            text.append(" market_id: ").append(std::to_string(a.market_id));
            text.append("\n");
        }
    }
    return text;
}

// Out of line so the vtable and type information are emitted (and exported) here.
ZORCustomerInfo::~ZORCustomerInfo() = default;

// Points into customer_, so the result must not be kept across a change to its fund accounts.
const CustomerRecord::FundAccount* ZORCustomerInfoImpl::Fund(uint32_t i) const {
    return i < customer_.fund_accounts.size() ? &customer_.fund_accounts[i] : nullptr;
}

// A bad i stops at the null test before j is compared.
const CustomerRecord::Account* ZORCustomerInfoImpl::Account(uint32_t i, uint32_t j) const {
    const CustomerRecord::FundAccount* f = Fund(i);
    return f != nullptr && j < f->accounts.size() ? &f->accounts[j] : nullptr;
}

// The fallback is a string literal, so the caller gets a terminated string, not null, for a bad
// index.
const char* ZORCustomerInfoImpl::GetFundAccountId(uint32_t i) const {
    const CustomerRecord::FundAccount* f = Fund(i);
    return f != nullptr ? f->fund_account_id : "";
}

const char* ZORCustomerInfoImpl::GetBranchId(uint32_t i) const {
    const CustomerRecord::FundAccount* f = Fund(i);
    return f != nullptr ? f->branch_id : "";
}

uint32_t ZORCustomerInfoImpl::GetAccountCount(uint32_t i) const {
    const CustomerRecord::FundAccount* f = Fund(i);
    return f != nullptr ? static_cast<uint32_t>(f->accounts.size()) : 0;
}

const char* ZORCustomerInfoImpl::GetAccountId(uint32_t i, uint32_t j) const {
    const CustomerRecord::Account* a = Account(i, j);
    return a != nullptr ? a->account_id : "";
}

// A bad index also gives 0; to tell that from a stored 0, check i and j against the counts first.
uint16_t ZORCustomerInfoImpl::GetMarketId(uint32_t i, uint32_t j) const {
    const CustomerRecord::Account* a = Account(i, j);
    return a != nullptr ? a->market_id : 0;
}

uint8_t ZORCustomerInfoImpl::GetAccountRole(uint32_t i, uint32_t j) const {
    const CustomerRecord::Account* a = Account(i, j);
    return a != nullptr ? a->account_role : 0;
}

uint8_t ZORCustomerInfoImpl::GetPartitionNo(uint32_t i, uint32_t j) const {
    const CustomerRecord::Account* a = Account(i, j);
    return a != nullptr ? a->partition_no : 0;
}

}  // namespace zovuv_ori
}  // namespace zor
