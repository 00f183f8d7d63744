#pragma once

// The client core as the dispatch sees it, for tests: the real request caches (SaveMessageMap
// holding SaveMessage entries) and the cash order table with its slot arithmetic and 98-byte
// records, a send stub that keeps the bytes and answers a scripted code, and capture of every
// session reply handed to the client. Calls come on the receiving thread; the getters copy
// under a lock.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/dispatch/dispatch_services.h"
#include "client/wire/external_message_base.h"
#include "tests/support/timeline.h"

namespace zor_test {

// The fields of a cash order as the TE order mode keeps them.
struct OrderRecordFacts {
    int64_t request_id = 0;
    std::string_view cust_id;
    std::string_view account_id;
    std::string_view fund_account_id;
    std::string_view security_id = "600000";
    uint16_t market_id = 101;
    int64_t price = 0;
    int64_t order_qty = 0;
    char side = '1';
    uint8_t business_type = 1;
    char order_type = '2';
    uint64_t batch_cl_ord_no = 0;
};

class FakeDispatchServices : public zor::zovuv_ori::DispatchServices {
public:
    using RequestCache = zor::zovuv_ori::RequestCache;

    FakeDispatchServices();
    // Deletes every entry still kept in the caches.
    ~FakeDispatchServices() override;

    // ---- Script (set before messages come) --------------------------------------------------
    int32_t instance_id = 7;
    int32_t version_waiting_time = 3;
    // What the two FPGA table calls answer: FPGA mode on or off.
    bool fpga_mode = false;
    // What Send answers.
    int32_t send_result = 0;
    // Caches that do not exist (GetMessageCache gives null), as before the business client.
    std::set<RequestCache> missing_caches;
    // Entries added by the calls, in order.
    Timeline* timeline = nullptr;

    // ---- The request caches --------------------------------------------------------------------
    // Keeps a copy of `request` under `client_seq_id` in `cache`, as a sender does before it
    // sends.
    void SaveRequest(RequestCache cache, uint64_t client_seq_id, int64_t request_id,
                     const zor::vob::ExternalMessageBase& request);
    // Writes the order table's record of `client_seq_id`, as the TE order mode does.
    void SaveOrder(uint64_t client_seq_id, const OrderRecordFacts& order);
    // The record at the slot of `client_seq_id`, whatever number it holds; empty when never
    // written.
    std::string OrderSlot(uint64_t client_seq_id) const;
    int32_t CacheCount(RequestCache cache) { return caches_[Index(cache)].Count(); }

    // ---- What the dispatch did ------------------------------------------------------------------
    std::vector<std::string> Sent() const;
    std::vector<bool> FpgaModeCalls() const;
    std::vector<std::pair<uint32_t, uint32_t>> SecurityInfos() const;  // (code, entry)
    std::vector<std::string> AccountInfos() const;                      // 27 bytes each
    std::vector<std::string> CustLoginResps() const;
    std::vector<uint8_t> SubscribeResults() const;
    std::vector<std::string> Versions() const;

    // ---- DispatchServices -----------------------------------------------------------------------
    int32_t GetInstanceId() const override { return instance_id; }
    int32_t GetVersionWaitingTime() const override { return version_waiting_time; }
    zor::api::SaveMessageMap* GetMessageCache(RequestCache cache) override;
    bool FindOrderMessageCache(uint64_t client_seq_id, char* record) override;
    int32_t Send(const char* data, uint32_t len) override;
    void SetFpgaMode(bool enabled) override;
    bool SetFpgaSecurityInfo(uint32_t code, uint32_t entry) override;
    bool SetFpgaAccountInfo(const char* entry) override;
    void SaveCustLoginResp(const char* data, uint32_t len) override;
    void SetSubscribeResult(uint8_t sub_ret) override;
    void SetVersion(const std::string& version) override;

private:
    using Record = std::array<char, 98>;
    static uint32_t Index(RequestCache cache) { return static_cast<uint32_t>(cache); }
    void Note(const std::string& entry);

    mutable std::mutex mutex_;
    zor::api::SaveMessageMap caches_[zor::zovuv_ori::kRequestCacheCount];
    std::set<uint64_t> kept_[zor::zovuv_ori::kRequestCacheCount];
    // Sparse: only the slots written, each at its place of the 1,024,000.
    std::map<uint32_t, Record> order_table_;
    std::vector<std::string> sent_;
    std::vector<bool> fpga_mode_calls_;
    std::vector<std::pair<uint32_t, uint32_t>> security_infos_;
    std::vector<std::string> account_infos_;
    std::vector<std::string> cust_login_resps_;
    std::vector<uint8_t> subscribe_results_;
    std::vector<std::string> versions_;
};

}  // namespace zor_test
