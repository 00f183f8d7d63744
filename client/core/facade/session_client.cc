/*
 * Turns an application's login into the data the session state needs to connect, and keeps the
 * customer answers that come back. Init stores the settings, with the locations still as text;
 * Login parses that text, completes user_ and passes both to the context's current state, and
 * Logout goes to that state too. Login answers become heap entries that stay until destruction,
 * with a map from customer id to the newest one. The cache lock guards the map, the entry list and
 * the latest id, which the lookup and announcement methods share with the method that stores
 * answers.
 */
#include "client/core/facade/session_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <mutex>

#include "client/messages/records/login_property_impl.h"
#include "client/session/log_sink.h"
#include "client/session/properties_impl.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace zovuv_ori {

namespace {

// N separators give N + 1 pieces and empty ones are kept: "a;;b" splits into "a", "" and "b", and
// an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos
                                                                    : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
// again. It must run before clear(), which sets the size to 0 and would leave nothing to
// overwrite.
void Wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(&secret[0], secret.size());
    secret.clear();
}

}  // namespace

ZORErrorCodeType ParseLocations(const std::string& text, std::vector<api::Location>* out) {
    out->clear();
    if (text.empty()) return 0;
    for (const std::string& piece : Split(text, ';')) {
        const std::vector<std::string> parts = Split(piece, ':');
        // A trailing ';' ends up here: its empty last piece splits into one part, so the loop
        // stops, the locations already read are kept and the result is 0.
        if (parts.size() < 2) break;
        const char* reason = nullptr;
        in_addr address{};
        if (::inet_pton(AF_INET, parts[0].c_str(), &address) != 1) {
            reason = "the address is not an IPv4 address";
        }
        int32_t port = 0;
        // The first reason found is the one logged, so the port is not looked at after a bad
        // address. The range check must precede the cast to uint16_t below, which would turn 65616
        // into 80.
        if (reason == nullptr &&
            (!api::PropertiesImpl::ParseInt(parts[1], &port) || port <= 0 || port > 65535)) {
            reason = "the port is not a number from 1 to 65535";
        }
        if (reason != nullptr) {
            ZOR_SESSION_LOG(api::LogLevel::kError,
                            "Invalid location [" + piece + "]: " + reason + ". ");
            out->clear();
            return ZORErrorCode::kInvalidLocation;
        }
        out->push_back({parts[0], static_cast<uint16_t>(port)});
    }
    return 0;
}

// The initializers rely on the declaration order bytes, message, info, since each is built from
// the one before. info holds the address of message, so an entry must stay where it was built;
// that is why entries live behind unique_ptr.
SessionClientOriginal::CustomerEntry::CustomerEntry(const char* data, uint32_t len)
    : bytes(data, len),
      message(bytes.data(), static_cast<uint32_t>(bytes.size())),
      info(&message) {}

// customers_ holds bare pointers into what entries_ owns, so it is emptied first. Customer info
// pointers handed out earlier end here.
SessionClientOriginal::~SessionClientOriginal() {
    Wipe(user_.password);
    Wipe(user_.vob_password);
    customers_.clear();
    entries_.clear();
}

// Values stored in user_ here are not set again by Login, so they serve every later login. The
// locations text is not checked here: a bad one shows only as the result of Login.
int32_t SessionClientOriginal::Init(const SessionClientInit& init) {
    max_try_times_ = init.max_try_times;
    max_try_interval_ = init.max_try_interval;
    connect_timeout_ = init.connect_timeout;
    heartbeat_interval_ = init.heartbeat_interval;
    instance_id_ = init.instance_id;
    order_way_ = init.order_way;
    user_.order_way = init.order_way;
    client_feature_code_ = init.client_feature_code;
    user_.client_feature_code = init.client_feature_code;
    locations_ = init.locations;
    user_.vob_user = init.vob_user;
    user_.vob_password = init.vob_password;
    user_.retransmit_mode = init.retransmit_mode;
    user_.multi_channel_flag = init.multi_channel_flag;
    context_ = init.context;
    connection_info_->SetInstanceId(instance_id_);
    return 0;
}

// A null property, a missing user id or password, and bad locations all return before user_ is
// changed.
ZORErrorCodeType SessionClientOriginal::Login(const ZORLoginProperty* property) {
    if (property == nullptr) return ZORErrorCode::kNullPointerError;
    // Properties are made only by ZORLoginProperty::NewMessage.
    const auto* login = static_cast<const ZORLoginPropertyImpl*>(property);
    ZOR_SESSION_LOG(api::LogLevel::kDebug,
                    std::string("Message from client: ") + login->ToString());
    if (!login->HasUserId()) return ZORErrorCode::kUserIdNullError;
    if (!login->HasPassword()) return ZORErrorCode::kPasswordNullError;

    std::vector<api::Location> locations;
    // Refused here: a port cut to 16 bits or an address the transport cannot read would only
    // be tried, and fail, for every attempt of the login.
    const ZORErrorCodeType parsed = ParseLocations(locations_, &locations);
    if (parsed != 0) return parsed;
    user_.user_name = login->GetUserId();
    user_.user_type = login->GetLoginMode();
    // Wiped before the assignment, which could otherwise free the old buffer with the password
    // still in it, or leave the tail of a longer one behind.
    Wipe(user_.password);
    user_.password = login->GetPassword();
    user_.user_ext_data = login->GetBranchId();
    user_.extra_data = login->GetExtraData();
    user_.connect_channel = login->GetConnectChannel();

    const uint8_t mode = login->GetLoginMode();
    if (mode != 1 && mode != 2) {
        ZOR_SESSION_LOG(api::LogLevel::kError,
                        "Unknown login_mode! login_mode:" + std::to_string(mode));
        return ZORErrorCode::kLoginModeError;
    }
    // The state is fetched anew for each call because the context's current state can change;
    // context_ is null until Init has set it.
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    if (state == nullptr) return ZORErrorCode::kNotSuccessfullyConstructed;
    return state->Establish(locations, static_cast<uint32_t>(max_try_times_),
                            static_cast<uint32_t>(max_try_interval_),
                            static_cast<uint32_t>(connect_timeout_),
                            static_cast<uint32_t>(heartbeat_interval_), user_);
}

ZORErrorCodeType SessionClientOriginal::Logout() {
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    if (state == nullptr) return ZORErrorCode::kNotSuccessfullyConstructed;
    return state->Close();
}

SessionClientOriginal::CustomerEntry* SessionClientOriginal::OnCustLoginResp(const char* data,
                                                                             uint32_t len) {
    if (data == nullptr) return nullptr;
    // Built before the lock is taken, so that copying the answer does not hold up threads waiting
    // on the spin lock.
    auto entry = std::make_unique<CustomerEntry>(data, len);
    CustomerEntry* kept = entry.get();
    std::lock_guard<api::SpinLock> hold(cache_lock_);
    last_cust_id_ = std::string(kept->message.GetCustId());
    // Growing the vector moves only the unique_ptrs, so `kept` and earlier entry pointers stay
    // valid. Two answers for one customer leave two entries here, while the map points to the
    // second.
    entries_.push_back(std::move(entry));
    customers_[last_cust_id_] = kept;
    return kept;
}

uint8_t SessionClientOriginal::FpgaConnected() const {
    return context_ != nullptr && context_->fpga_connected.load(std::memory_order_relaxed) == 1
               ? 1
               : 0;
}

const ZORCustomerInfo* SessionClientOriginal::GetCustomerInfo(const char* cust_id) {
    std::lock_guard<api::SpinLock> hold(cache_lock_);
    // The latest id is copied under the lock because the next login answer rewrites it.
    const std::string key = cust_id != nullptr && cust_id[0] != '\0' ? cust_id : last_cust_id_;
    auto found = customers_.find(key);
    if (found == customers_.end()) return nullptr;
    found->second->info.SetConnectChannel(FpgaConnected());
    return &found->second->info;
}

// Uses find, not operator[], so asking before the first answer gives null and adds no empty map
// element.
SessionClientOriginal::CustomerEntry* SessionClientOriginal::LatestEntry() {
    auto found = customers_.find(last_cust_id_);
    return found != customers_.end() ? found->second : nullptr;
}

// Entries are never freed while the session client lives, and their answers never change: the
// texts are made after the lock is let go.
SessionClientOriginal::CustomerAnnouncement SessionClientOriginal::AnnounceLatestCustomer() {
    // Read once, so the info object and the printed text carry the same channel value even if the
    // flag changes in between.
    const uint8_t channel = FpgaConnected();
    CustomerEntry* latest;
    {
        std::lock_guard<api::SpinLock> hold(cache_lock_);
        latest = LatestEntry();
        if (latest != nullptr) latest->info.SetConnectChannel(channel);
    }
    if (latest == nullptr) return {};
    return {&latest->info, PrintCustomer(CustomerRecord::Read(&latest->message), channel)};
}

std::vector<SessionClientOriginal::CustomerAnnouncement>
SessionClientOriginal::AnnounceAllCustomers() {
    const uint8_t channel = FpgaConnected();
    std::vector<CustomerEntry*> entries;
    {
        std::lock_guard<api::SpinLock> hold(cache_lock_);
        // The map gives customers in id order, not login order, and skips replaced entries:
        // answers for B, A, B yield A, then B's second answer.
        for (auto& [id, entry] : customers_) {
            entry->info.SetConnectChannel(channel);
            entries.push_back(entry);
        }
    }
    std::vector<CustomerAnnouncement> all;
    all.reserve(entries.size());
    for (CustomerEntry* entry : entries) {
        all.push_back(
            {&entry->info, PrintCustomer(CustomerRecord::Read(&entry->message), channel)});
    }
    return all;
}

std::string SessionClientOriginal::LatestCustomerReport() {
    const CustomerEntry* latest;
    {
        std::lock_guard<api::SpinLock> hold(cache_lock_);
        latest = LatestEntry();
    }
    return latest != nullptr ? CustomerLoginReport(CustomerRecord::Read(&latest->message)) : "";
}

// The instance id is stored by Init and the subscription result by each answer; only the FPGA
// flag, which the session context holds, is looked at here, and stored when it changed.
const ZORConnectionInfo* SessionClientOriginal::GetConnectionInfo() {
    const uint8_t channel = FpgaConnected();
    if (connection_info_->GetConnectChannel() != channel) {
        connection_info_->SetConnectChannel(channel);
    }
    return connection_info_.get();
}

}  // namespace zovuv_ori
}  // namespace zor
