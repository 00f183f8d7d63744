#pragma once

// What the API tests share: a reach into a Context's state, a child process per life-cycle
// case (the process state never goes back to 0), and a library directory of the test's own
// with its zor_zovuv_ori.xml, log files and key file.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/context/context.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "zor_zovuv_ori/zor_properties.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"

namespace zor {
namespace zovuv_ori {

struct ContextTestPeer {
    static void SetState(Context& context, uint8_t state) { context.state_.store(state); }
    static void SetProcessState(uint8_t state) { Context::g_process_state.store(state); }
    static fast::FastSlotSource Source(const Context& context, int32_t instance_id) {
        fast::FastSlotSource source;
        source.instance_id = instance_id;
        source.pool = context.fpga_pool_;
        return source;
    }
};

}  // namespace zovuv_ori
}  // namespace zor

namespace zor_test {

// Runs `body` in a forked child; the test fails with the child's output when the body did.
inline void InOwnProcess(const std::function<void()>& body) {
    const ChildResult r = RunInChild([&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.exit_code, 0) << "child output:\n" << r.out << r.err;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// A directory standing in for the library's: Init reads its zor_zovuv_ori.xml and key file,
// and the logs go there too.
class LibraryDir {
public:
    LibraryDir() { zor::zovuv_ori::Context::SetLibraryDir(dir_.path()); }
    ~LibraryDir() { zor::zovuv_ori::Context::SetLibraryDir(""); }

    // zor_zovuv_ori.xml with one element per setting, after the three log paths.
    void WriteXml(const Settings& settings) const {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zovuv_ori>\n";
        for (const auto& [key, value] : LogSettings()) {
            text += "  <" + key + ">" + value + "</" + key + ">\n";
        }
        for (const auto& [key, value] : settings) {
            text += "  <" + key + ">" + value + "</" + key + ">\n";
        }
        text += "</zovuv_ori>\n";
        dir_.Write("zor_zovuv_ori.xml", text);
    }
    Settings LogSettings() const {
        return {{"common_log_path", dir_.File("common.log")},
                {"indicator_log_path", dir_.File("indicator.log")},
                {"io_log_path", dir_.File("io.log")},
                {"1_latency_backup_dir", dir_.File("latency")}};
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

inline void Fill(zor::zovuv_ori::ZORProperties& p, const Settings& settings) {
    for (const auto& [key, value] : settings) p.SetValue(key.c_str(), value.c_str());
}

// A buy order of the simulator's customer C001 on cash account A0001 (fund account F001,
// market 101); the caller deletes it.
inline zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewCustomerOrder(const char* security_id,
                                                                   double price, double qty,
                                                                   char order_type) {
    auto* order = zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessage(1);
    order->SetCustId("C001");
    order->SetFundAccountId("F001");
    order->SetAccountId("A0001");
    order->SetSecurityId(security_id);
    order->SetMarketId(101);
    order->SetSide('1');
    order->SetPrice(price);
    order->SetOrderQty(qty);
    order->SetOrderType(order_type);
    return order;
}

}  // namespace zor_test

namespace zor_test {

// The text of the first log file in `dir` whose name starts with `stem` (the logs add the date
// to their file names).
std::string ReadLogFile(const TempDir& dir, const std::string& stem);

// What an instance needs to be constructed; it connects nowhere until Login.
inline Settings ConstructibleSettings() {
    return {{"locations", "127.0.0.1:9"},
            {"vob_user", "gw-user"},
            {"order_way", "5"},
            {"client_feature_code", "CFC"}};
}

}  // namespace zor_test
