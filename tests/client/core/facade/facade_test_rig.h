/*
 * Lets a test drive a real proxy client without a network. ProxyRig wires a recording state into a
 * session context and hands that context to the proxy, so a login the proxy starts ends up as a
 * stored entry the test can read back. Answers go the other way: CustomerAnswer builds the bytes
 * and Keep passes them straight to the proxy's login response method.
 */
#pragma once

// A proxy client over a session state that records what it is asked (logins, closes, frames),
// with a capturing journal, and the customer login answers the gateway would send.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/facade/proxy_client.h"
#include "client/session/states/session_state_context.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/gateway_sim/session_answers.h"
#include "zor_zovuv_ori/zor_records.h"

namespace zor_test {

// Keeps the arguments of every Establish and counts the closes.
class EstablishState : public RecordingSendState {
public:
    struct Login {
        std::vector<zor::api::Location> locations;
        std::vector<uint32_t> numbers;  // tries, interval, connect timeout, heartbeat
        zor::api::UserInfo user;
    };
    // The login is stored before the result is returned, so a test that sets a nonzero
    // establish_result still finds the attempt in logins().
    int32_t Establish(const std::vector<zor::api::Location>& locations, uint32_t tries,
                      uint32_t interval, uint32_t timeout, uint32_t heartbeat,
                      zor::api::UserInfo& user) override {
        std::lock_guard<std::mutex> lock(mutex_);
        logins_.push_back({locations, {tries, interval, timeout, heartbeat}, user});
        return establish_result;
    }
    int32_t Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closes_;
        return close_result;
    }
    // Returns a copy made under the lock, so the caller can walk it while another thread logs in.
    std::vector<Login> logins() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return logins_;
    }
    int closes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closes_;
    }

    int32_t establish_result = 0;
    int32_t close_result = 0;

private:
    mutable std::mutex mutex_;
    std::vector<Login> logins_;
    int closes_ = 0;
};

// The proxy is given pointers to context and recorder, and the context one to state, so proxy
// stays the last member and is destroyed first.
struct ProxyRig {
    explicit ProxyRig(uint8_t send_thread_cpu = 255, std::string locations = "127.0.0.1:9000",
                      bool journal = true) {
        context.Init(&state, "test");
        zor::zovuv_ori::ProxyClient::InitParam p;
        // Four different values, so a test that compares Login::numbers notices two of them
        // swapped.
        p.max_try_times = 7;
        p.max_try_interval = 11;
        p.connect_timeout = 13;
        p.heartbeat_interval = 17;
        p.locations = std::move(locations);
        p.vob_user = "gw-user";
        p.vob_password = "gw-secret";
        p.order_way = "5";
        p.client_feature_code = "CFC";
        p.instance_id = 9;
        p.send_thread_cpu = send_thread_cpu;
        p.context = &context;
        // Without a journal the proxy gets null, and the recorder member stays unattached.
        p.recorder = journal ? &recorder : nullptr;
        proxy.Init(&p);
    }

    EstablishState state;
    zor::api::SessionStateContext context;
    CapturingRecorder recorder;
    zor::zovuv_ori::ProxyClient proxy;
};

// A customer login answer with `accounts` securities accounts under one fund account.
inline std::string CustomerAnswer(const std::string& cust_id, uint32_t accounts = 1) {
    gateway_sim::CustomerAnswer a;
    a.cust_id = cust_id;
    gateway_sim::FundAccount f;
    f.fund_account_id = "F-" + cust_id;
    f.branch_id = "B01";
    // Ids count from 0 for each customer: 2 accounts give A0 and A1, and 0 leaves the fund account
    // empty. Two customers therefore share account ids but not fund account ids.
    for (uint32_t j = 0; j < accounts; ++j) {
        gateway_sim::AccountUnit u;
        u.account_id = "A" + std::to_string(j);
        u.market_id = 101;
        f.accounts.push_back(u);
    }
    a.fund_accounts.push_back(f);
    return gateway_sim::CustLoginAnswer(a);
}

inline void Keep(zor::zovuv_ori::ProxyClient& proxy, const std::string& answer) {
    proxy.OnCustLoginResp(answer.data(), static_cast<uint32_t>(answer.size()));
}

// Makes the smart pointer release the object through DeleteMessage instead of a plain delete.
struct LoginPropertyDeleter {
    void operator()(zor::zovuv_ori::ZORLoginProperty* p) const {
        zor::zovuv_ori::ZORLoginProperty::DeleteMessage(p);
    }
};
using LoginPropertyPtr = std::unique_ptr<zor::zovuv_ori::ZORLoginProperty, LoginPropertyDeleter>;

}  // namespace zor_test
