#pragma once

// The login side of one API object: the session settings, the application's login turned into
// the session's login data, and the cache of the customers the gateway accepted.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/messages/records/connection_info_impl.h"
#include "client/messages/records/customer_info_impl.h"
#include "client/session/spin_lock.h"
#include "client/session/user_info.h"
#include "client/wire/cust_login_messages.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

// What the proxy client hands SessionClientOriginal::Init.
struct SessionClientInit {
    int32_t max_try_times = 5;
    int32_t max_try_interval = 5000;    // ms
    int32_t connect_timeout = 5000;     // ms
    int32_t heartbeat_interval = 5000;  // ms
    int32_t instance_id = 0;
    std::string locations;
    std::string vob_user;
    std::string vob_password;
    uint8_t retransmit_mode = 0;
    uint8_t multi_channel_flag = 255;
    std::string order_way;
    std::string client_feature_code;
    api::SessionStateContext* context = nullptr;  // borrowed
};

// "ip:port;ip:port": pieces in order up to the first one without a ':' (an empty piece ends the
// list too); the port a whole number, read as every number of the settings is, text after a
// second ':' ignored. A piece whose address is not an IPv4 address or whose port is not 1 to
// 65535 ("80x" neither) makes the whole list kInvalidLocation, with an error line naming the
// piece (`out` empty then); 0 otherwise.
ZORErrorCodeType ParseLocations(const std::string& text, std::vector<api::Location>* out);

class SessionClientOriginal {
public:
    // One customer login answer: its bytes, the wire message over them and the public view.
    struct CustomerEntry {
        CustomerEntry(const char* data, uint32_t len);
        std::string bytes;
        vob::VobMsgCustLoginResp_v8 message;
        ZORCustomerInfoImpl info;
    };
    // A customer to hand OnLogin, with its print form for the log line. The text is made from
    // the kept answer, never through the object the application may be reading.
    struct CustomerAnnouncement {
        const ZORCustomerInfo* info = nullptr;
        std::string print;
    };

    SessionClientOriginal() = default;
    // Frees every customer entry, replaced ones too, and wipes the clear passwords.
    virtual ~SessionClientOriginal();
    SessionClientOriginal(const SessionClientOriginal&) = delete;
    SessionClientOriginal& operator=(const SessionClientOriginal&) = delete;

    // Dispatch thread: keeps the answer under its cust_id (a replaced entry stays readable).
    virtual CustomerEntry* OnCustLoginResp(const char* data, uint32_t len);
    // An empty id gives the customer whose answer came last; null when unknown.
    virtual const ZORCustomerInfo* GetCustomerInfo(const char* cust_id);
    // The latest customer, and every customer, each with its print form.
    CustomerAnnouncement AnnounceLatestCustomer();
    std::vector<CustomerAnnouncement> AnnounceAllCustomers();
    // The "Cust Login Success!" block of the latest customer, from its kept answer; empty
    // when there is none.
    std::string LatestCustomerReport();
    virtual ZORErrorCodeType Login(const ZORLoginProperty* property);
    virtual ZORErrorCodeType Logout();

    int32_t Init(const SessionClientInit& init);
    // The instance's connection information: one shared object, each value stored when it
    // changes, so that any thread may read it while another asks for it.
    const ZORConnectionInfo* GetConnectionInfo();
    // The same object, for an owner that must keep it past this session client: the application
    // may hold it for as long as the API object lives, after Release too.
    std::shared_ptr<const ZORConnectionInfo> ConnectionInfoOwner() const { return connection_info_; }
    // Dispatch thread, while application threads may be reading the connection information.
    void SetSubscribeResult(uint8_t sub_ret) { connection_info_->SetMultiChannelResult(sub_ret); }
    std::string order_way() const { return order_way_; }
    std::string client_feature_code() const { return client_feature_code_; }
    // What the latest Login handed the session (tests).
    const api::UserInfo& user_info() const { return user_; }

private:
    uint8_t FpgaConnected() const;
    // The latest customer's entry, null when none; under the cache lock.
    CustomerEntry* LatestEntry();

    int32_t max_try_times_ = 5;
    int32_t max_try_interval_ = 5000;
    int32_t connect_timeout_ = 5000;
    int32_t heartbeat_interval_ = 5000;
    int32_t instance_id_ = 0;
    std::map<std::string, CustomerEntry*> customers_;
    // Entries replaced by a newer answer: the application may still hold their info.
    std::vector<std::unique_ptr<CustomerEntry>> entries_;
    api::SpinLock cache_lock_;
    std::string order_way_ = " ";
    std::string client_feature_code_;
    std::string last_cust_id_;
    api::SessionStateContext* context_ = nullptr;
    const std::shared_ptr<ZORConnectionInfoImpl> connection_info_ =
        std::make_shared<ZORConnectionInfoImpl>();
    std::string locations_;
    api::UserInfo user_;
};

}  // namespace zovuv_ori
}  // namespace zor
