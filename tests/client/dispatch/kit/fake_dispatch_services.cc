/*
 * Backs the dispatch tests with in-memory state on both sides of the code under test. A test first
 * fills the request caches and the order table and sets the script fields; the dispatch then looks
 * entries up and calls the virtual methods, which copy their arguments into lists and add a line
 * to the timeline if one is set. The getters hand those lists back as copies. One mutex guards the
 * lists, the order table and the record of saved numbers, while the script fields are expected to
 * be set before messages arrive.
 */
#include "tests/client/dispatch/kit/fake_dispatch_services.h"

#include <cstring>

#include "client/messages/records/fpga_records.h"
#include "client/messages/records/order_cache_entry.h"

namespace zor_test {

FakeDispatchServices::FakeDispatchServices() = default;

// Cleans up from kept_, the numbers SaveRequest stored, because the dispatch may have removed some
// entries already. A number that is no longer found is skipped, so its entry is not deleted a
// second time.
FakeDispatchServices::~FakeDispatchServices() {
    for (uint32_t c = 0; c < zor::zovuv_ori::kRequestCacheCount; ++c) {
        for (uint64_t seq : kept_[c]) {
            zor::api::SaveMessage* saved = nullptr;
            if (caches_[c].Find(seq, &saved) != 0) continue;  // the dispatch ended it
            caches_[c].Erase(seq);
            delete saved;
        }
    }
}

// Stores a clone, so the caller's request can change or go out of scope afterwards. When Insert
// refuses, the new entry is deleted here and its number is not added to kept_; the caller gets no
// signal.
void FakeDispatchServices::SaveRequest(RequestCache cache, uint64_t client_seq_id,
                                       int64_t request_id,
                                       const zor::vob::ExternalMessageBase& request) {
    auto* saved = new zor::api::SaveMessage(request_id, request.Clone());
    if (caches_[Index(cache)].Insert(client_seq_id, saved) != 0) {
        delete saved;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[Index(cache)].insert(client_seq_id);
}

void FakeDispatchServices::SaveOrder(uint64_t client_seq_id, const OrderRecordFacts& o) {
    namespace fast = zor::zovuv_ori::fast;
    using E = fast::OrderCacheEntry;
    // Zero-filled first, so bytes of the record that no Put below writes read as 0.
    Record record{};
    char* r = record.data();
    fast::Put<E::request_id>(r, o.request_id);
    fast::Put<E::client_seq_id>(r, static_cast<int64_t>(client_seq_id));
    fast::Put<E::cust_id>(r, o.cust_id);
    fast::Put<E::account_id>(r, o.account_id);
    fast::Put<E::fund_account_id>(r, o.fund_account_id);
    fast::Put<E::security_id>(r, o.security_id);
    fast::Put<E::market_id>(r, o.market_id);
    fast::Put<E::price>(r, o.price);
    fast::Put<E::order_qty>(r, o.order_qty);
    fast::Put<E::side>(r, o.side);
    fast::Put<E::business_type>(r, o.business_type);
    fast::Put<E::order_type>(r, o.order_type);
    fast::Put<E::batch_cl_ord_no>(r, o.batch_cl_ord_no);
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole slot, so a later order that maps to the same slot overwrites the earlier
    // one.
    order_table_[zor::zovuv_ori::OrderMessageCacheSlot(client_seq_id)] = record;
}

std::string FakeDispatchServices::OrderSlot(uint64_t client_seq_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = order_table_.find(zor::zovuv_ori::OrderMessageCacheSlot(client_seq_id));
    return it == order_table_.end() ? std::string()
                                    : std::string(it->second.data(), it->second.size());
}

// The lock covers only this lookup; the returned pointer is used after it is released. SaveRequest
// does not consult missing_caches, so it can still fill a cache that is reported as null here.
zor::api::SaveMessageMap* FakeDispatchServices::GetMessageCache(RequestCache cache) {
    if (Index(cache) >= zor::zovuv_ori::kRequestCacheCount) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return missing_caches.count(cache) != 0 ? nullptr : &caches_[Index(cache)];
}

bool FakeDispatchServices::FindOrderMessageCache(uint64_t client_seq_id, char* record) {
    namespace fast = zor::zovuv_ori::fast;
    using E = fast::OrderCacheEntry;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = order_table_.find(zor::zovuv_ori::OrderMessageCacheSlot(client_seq_id));
    if (it == order_table_.end()) return false;
    // The copy happens before the number is compared, so a false result for a reused slot still
    // leaves the other order's bytes in the caller's buffer.
    std::memcpy(record, it->second.data(), E::kSize);
    // A slot reused by a later order holds another number.
    return static_cast<uint64_t>(fast::Get<E::client_seq_id>(record)) == client_seq_id;
}

int32_t FakeDispatchServices::Send(const char* data, uint32_t len) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.emplace_back(data, len);
    }
    // Noted after the lock is released, so the timeline is not entered with mutex_ held. The bytes
    // are kept even when send_result is a failure code.
    Note("Send");
    return send_result;
}

// Only records the call; fpga_mode, which decides what the two table calls answer, stays as
// scripted.
void FakeDispatchServices::SetFpgaMode(bool enabled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fpga_mode_calls_.push_back(enabled);
    }
    Note(std::string("SetFpgaMode ") + (enabled ? "true" : "false"));
}

bool FakeDispatchServices::SetFpgaSecurityInfo(uint32_t code, uint32_t entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A refused call leaves neither a list entry nor a timeline line.
        if (!fpga_mode) return false;
        security_infos_.emplace_back(code, entry);
    }
    Note("SetFpgaSecurityInfo " + std::to_string(code));
    return true;
}

bool FakeDispatchServices::SetFpgaAccountInfo(const char* entry) {
    namespace fast = zor::zovuv_ori::fast;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fpga_mode) return false;
        // The length is fixed by the layout, so entry must point to at least kSize readable bytes.
        account_infos_.emplace_back(entry, fast::FpgaAccountEntry::kSize);
    }
    Note("SetFpgaAccountInfo");
    return true;
}

void FakeDispatchServices::SaveCustLoginResp(const char* data, uint32_t len) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cust_login_resps_.emplace_back(data, len);
    }
    Note("SaveCustLoginResp");
}

void FakeDispatchServices::SetSubscribeResult(uint8_t sub_ret) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribe_results_.push_back(sub_ret);
    }
    // to_string takes the byte as a number, so 3 is noted as "SetSubscribeResult 3".
    Note("SetSubscribeResult " + std::to_string(sub_ret));
}

void FakeDispatchServices::SetVersion(const std::string& version) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        versions_.push_back(version);
    }
    Note("SetVersion " + version);
}

void FakeDispatchServices::Note(const std::string& entry) {
    if (timeline != nullptr) timeline->Add(entry);
}

// The copy is made before the guard unlocks, so a caller can walk the result while messages still
// arrive.
#define ZOR_FAKE_GETTER(Type, Name, member)              \
    Type FakeDispatchServices::Name() const {            \
        std::lock_guard<std::mutex> lock(mutex_);        \
        return member;                                   \
    }
ZOR_FAKE_GETTER(std::vector<std::string>, Sent, sent_)
ZOR_FAKE_GETTER(std::vector<bool>, FpgaModeCalls, fpga_mode_calls_)
ZOR_FAKE_GETTER(std::vector<std::string>, AccountInfos, account_infos_)
ZOR_FAKE_GETTER(std::vector<std::string>, CustLoginResps, cust_login_resps_)
ZOR_FAKE_GETTER(std::vector<uint8_t>, SubscribeResults, subscribe_results_)
ZOR_FAKE_GETTER(std::vector<std::string>, Versions, versions_)
#undef ZOR_FAKE_GETTER

std::vector<std::pair<uint32_t, uint32_t>> FakeDispatchServices::SecurityInfos() const {
    // Written out by hand because the comma in the pair type would split the macro's arguments.
    std::lock_guard<std::mutex> lock(mutex_);
    return security_infos_;
}

}  // namespace zor_test
