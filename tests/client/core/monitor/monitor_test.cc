// The monitor object: its snapshot of one instance, its registration with the kit's monitor
// service and its sinkers. The service is process-wide, so each test runs in a process of its
// own.

#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/business/te_order_mode.h"
#include "client/core/log/client_log.h"
#include "client/core/monitor/monitor_impl_tuk.h"
#include "client/core/monitor/monitor_sinkers.h"
#include "client/dispatch/fpga_reply_counters.h"
#include "kit/foundation/json_utils.h"
#include "tests/client/core/monitor/monitor_rig.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/foundation/monitor_test_util.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor_test {
namespace monitor_test {

using zor::zovuv_ori::ConsoleSinker;
using zor::zovuv_ori::FpgaReplyCounters;
using zor::zovuv_ori::LogFileSinker;
using zor::zovuv_ori::MessageHandlerExt;
using zor::zovuv_ori::MonitorImplTuk;
using zor::zovuv_ori::ProxyClient;
using zor::zovuv_ori::ZORReqCashAuctionOrderMsg;

constexpr int32_t kNever = 3600000;  // an interval no test waits for

// The result ends in a newline, which the expected texts have to add.
std::string Compact(const ptree& t) { return tuk_impl::PtreeToString(t, false); }

// Distinct values in every counter the snapshot reads, and two of three TE orders unanswered.
void FillCounters(MonitorRig& rig) {
    rig.proxy.proxy.SetVersion("V3.2.3.3");
    // Three orders go out under ids 1 to 3. The message is deleted here after each request, so the
    // caller keeps ownership of it.
    for (int64_t id = 1; id <= 3; ++id) {
        ZORReqCashAuctionOrderMsg* m = ZORReqCashAuctionOrderMsg::NewMessage(1);
        ASSERT_EQ(rig.proxy.proxy.ReqCashAuctionOrder(m, id), 0);
        ZORReqCashAuctionOrderMsg::DeleteMessage(m);
    }
    char record[zor::zovuv_ori::TEOrderModeImpl::kEntrySize];
    // Looking up entry 0 settles one of the three orders, which leaves the 2 expected as
    // unrsp_order_nr.
    rig.proxy.proxy.FindOrderMessageCache(0, record);
    // Messages sent and received become 11 and 12, heartbeats sent and received 13 and 14.
    for (uint32_t i = 0; i < 4; ++i) rig.main.counts[i] = 11 + i;
    rig.proxy.context.tx_business_msg_nr = 21;
    rig.proxy.context.rx_business_msg_nr = 22;
    rig.proxy.context.tx_session_msg_nr = 23;
    rig.proxy.context.rx_session_msg_nr = 24;
    // Assigns rather than adds, and runs after the orders, so whatever the requests did to these
    // counters is overwritten. The key tables fix the order: the proxy's six become 31 to 36 and
    // the handler's 41 to 46.
    for (uint32_t i = 0; i < 6; ++i) {
        (rig.proxy.proxy.*ProxyClient::kCounterKeys[i].counter) = 31 + i;
        (rig.handler.*MessageHandlerExt::kCounterKeys[i].counter) = 41 + i;
    }
}

// Compares the whole snapshot as text, so a key that is missing, extra or out of order fails as
// surely as a wrong value.
TEST(MonitorCollect, SnapshotKeysInOrderFromTheCounters) {
    ZOR_FRESH_PROCESS();
    // The text stops inside "inf_nr" without closing it, because the FPGA counters, when present,
    // belong to that same object. Each case's tail supplies the closing brace.
    const std::string head =
        R"({"session_state":"2","msg_nr":{"tx_msg_nr":"11","rx_msg_nr":"12",)"
        R"("tx_business_msg_nr":"21","rx_business_msg_nr":"22","tx_session_msg_nr":"23",)"
        R"("rx_session_msg_nr":"24","tx_heartbeat_msg_nr":"13","rx_heartbeat_msg_nr":"14"},)"
        R"("inf_nr":{"req_order_nr":"31","req_order_success_nr":"32","req_order_fail_nr":"33",)"
        R"("rsp_order_nr":"41","rsp_order_success_nr":"42","rtn_order_nr":"43",)"
        R"("rtn_order_success_nr":"44","unrsp_order_nr":"2","req_query_nr":"34",)"
        R"("req_query_success_nr":"35","req_query_fail_nr":"36","rsp_query_nr":"45",)"
        R"("rsp_query_success_nr":"46")";
    const std::string fpga_counters =
        R"(,"fpga_rsp_order_nr":"51","fpga_rsp_order_success_nr":"52",)"
        R"("fpga_rtn_order_nr":"53","fpga_rtn_order_success_nr":"54")";
    struct Case {
        const char* what;
        bool fpga;
        std::string status;
        std::string tail;
    };
    // A JSON status is nested as an object, while other text is kept as a plain string. "{}"
    // parses to a tree with no children and no value, which prints as "", the same as an empty
    // status. With an FPGA channel its own status comes before the ordinary one.
    const std::vector<Case> cases = {
        {"JSON status, no FPGA", false, R"({"connected":"1","peer":{"port":"9000"}})",
         R"(},"network_status":{"connected":"1","peer":{"port":"9000"}}})"},
        {"not JSON", false, "link down", R"(},"network_status":"link down"})"},
        {"empty", false, "", R"(},"network_status":""})"},
        {"FPGA channel", true, "{}",
         fpga_counters + R"(},"fpga_network_status":{"link":"up"},"network_status":""})"},
    };
    MonitorRig rig;
    FillCounters(rig);
    FpgaReplyCounters fpga;
    // The four FPGA counters become 51 to 54, a range of their own, so a value taken from the
    // wrong source cannot match.
    for (uint32_t i = 0; i < 4; ++i) (fpga.*FpgaReplyCounters::kCounterKeys[i].counter) = 51 + i;
    CountingConnection fpga_connection;
    fpga_connection.SetStatus(R"({"link":"up"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh monitor for each case, destroyed at the end of the pass, so instance 5 is free
        // again before the next one registers. The rig and the FPGA fakes are declared outside the
        // loop and outlive it.
        MonitorImplTuk monitor;
        // The long interval keeps the service's own collection out of the way; the test calls
        // Collect itself.
        ASSERT_EQ(monitor.Init(rig.Record(5, kNever)), 0);
        if (c.fpga) {
            // The FPGA parts are not in the init record: they are set on the monitor directly,
            // after Init.
            monitor.fpga_message_handler = &fpga;
            monitor.fpga_connection = &fpga_connection;
        }
        rig.main.SetStatus(c.status);
        ptree tree;
        EXPECT_TRUE(monitor.Collect(tree));
        EXPECT_EQ(Compact(tree), head + c.tail + "\n");
    }
}

// With the session state cleared and no order sent, the snapshot still succeeds and gives "0" for
// both values instead of leaving the keys out.
TEST(MonitorCollect, NoCurrentStateAndNoBusinessClientReadAsZero) {
    ZOR_FRESH_PROCESS();
    MonitorRig rig;
    rig.proxy.context.ClearState();
    MonitorImplTuk monitor;
    ASSERT_EQ(monitor.Init(rig.Record(1, kNever)), 0);
    ptree tree;
    EXPECT_TRUE(monitor.Collect(tree));
    EXPECT_EQ(tree.get<std::string>("session_state"), "0");
    EXPECT_EQ(tree.get<std::string>("inf_nr.unrsp_order_nr"), "0");
    EXPECT_EQ(rig.proxy.proxy.GetSessionState(), 0);
}

TEST(MonitorObject, RegistersAsItsInstanceWithItsSinkerAndLeavesNothingBehind) {
    ZOR_FRESH_PROCESS();
    MonitorRig rig;
    { MonitorImplTuk never_initialised; }  // unregisters nothing
    // Counts the registered objects under the registry's access helper. A class that is not there
    // counts as zero, since its entry need not survive its last object.
    auto object_count = [] {
        return WithRegistry([](tuk_impl::MonitorService& s) {
            auto c = s.classes.find("ZORZovuvORI");
            return c == s.classes.end() ? size_t{0} : c->second.objects.size();
        });
    };
    auto log_file = std::make_unique<MonitorImplTuk>();
    auto console = std::make_unique<MonitorImplTuk>();
    zor::zovuv_ori::MonitorInitRecord record = rig.Record(3, kNever);
    // Kind 1 selects the log-file sinker; the other monitor keeps the rig's 0, which selects the
    // console.
    record.sinker_kind = 1;
    ASSERT_EQ(log_file->Init(record), 0);
    ASSERT_EQ(console->Init(rig.Record(4, kNever)), 0);
    EXPECT_EQ(log_file->instance_id, 3);
    // An object is named after its instance id, so 3 registers as ZovuvORI_3. The sinkers stand in
    // the order of the Init calls, which is why index 0 must be the log file.
    EXPECT_TRUE(WithRegistry([](tuk_impl::MonitorService& s) {
        auto c = s.classes.find("ZORZovuvORI");
        return c != s.classes.end() && c->second.objects.count("ZovuvORI_3") == 1 &&
               c->second.objects.count("ZovuvORI_4") == 1 && s.sinkers.size() == 2 &&
               dynamic_cast<LogFileSinker*>(s.sinkers[0]) != nullptr &&
               dynamic_cast<ConsoleSinker*>(s.sinkers[1]) != nullptr;
    }));
    // The monitors are destroyed one at a time to show that each removes its own object and leaves
    // the other's in place.
    log_file.reset();
    EXPECT_EQ(object_count(), 1u);
    console.reset();
    EXPECT_EQ(object_count(), 0u);
    EXPECT_TRUE(WithRegistry([](tuk_impl::MonitorService& s) { return s.sinkers.empty(); }));
}

// Both monitors share a 5 ms interval and differ in the enabled flag, so absence from the
// snapshots can be put down to that flag.
TEST(MonitorObject, ADisabledInstanceIsRegisteredButNotCollected) {
    ZOR_FRESH_PROCESS();
    MonitorRig rig;
    MonitorImplTuk disabled;
    MonitorImplTuk enabled;
    ASSERT_EQ(disabled.Init(rig.Record(1, 5, false)), 0);
    ASSERT_EQ(enabled.Init(rig.Record(2, 5)), 0);
    EXPECT_TRUE(WithRegistry([](tuk_impl::MonitorService& s) {
        return s.classes.at("ZORZovuvORI").objects.count("ZovuvORI_1") == 1;
    }));
    CaptureSinker sink;
    ASSERT_EQ(tuk_impl::Monitor::PluginSinker(&sink), 0);
    // Three deliveries are awaited so that the check covers repeated rounds, not just the first.
    ASSERT_TRUE(sink.WaitCount(3));
    // Unplugged before its items are read and before it goes out of scope, as the service holds a
    // plain pointer to it.
    ASSERT_EQ(tuk_impl::Monitor::PlugoutSinker(&sink), 0);
    for (const CaptureSinker::Item& item : sink.Items()) {
        ASSERT_EQ(item.tree.get<std::string>("class_name"), "ZORZovuvORI");
        const ptree& objects = item.tree.get_child("class_objects");
        // Exactly one object, instance 2, although the registry was shown above to hold instance 1
        // as well.
        ASSERT_EQ(objects.size(), 1u) << Compact(item.tree);
        EXPECT_EQ(objects.front().second.get<std::string>("object_name"), "ZovuvORI_2");
        EXPECT_EQ(objects.front().second.get<std::string>("session_state"), "2");
    }
}

// Fixes the indented text once, then expects the same text from the formatting function, the log
// file and the console.
TEST(MonitorSinkers, WriteTheSnapshotAsIndentedJson) {
    ZOR_FRESH_PROCESS();
    const ptree snapshot = Json(
        R"({"class_name":"ZORZovuvORI","class_objects":[{"object_name":"ZovuvORI_1",)"
        R"("session_state":"2","msg_nr":{"tx_msg_nr":"7"}}]})");
    const std::string text =
        "{\n"
        "    \"class_name\": \"ZORZovuvORI\",\n"
        "    \"class_objects\": [\n"
        "        {\n"
        "            \"object_name\": \"ZovuvORI_1\",\n"
        "            \"session_state\": \"2\",\n"
        "            \"msg_nr\": {\n"
        "                \"tx_msg_nr\": \"7\"\n"
        "            }\n"
        "        }\n"
        "    ]\n"
        "}\n";
    EXPECT_EQ(zor::zovuv_ori::SnapshotText(snapshot), text);

    // Without an indicator log the log-file sinker writes nothing and fails nothing.
    LogFileSinker().Receive(tuk::IMonitorSinker::kIndicator, 1, snapshot);
    TempDir dir;
    ASSERT_TRUE(zor::api::InitTimeMessageFileLog(dir.File("indicator.log"), "ZORZovuvORI", true));
    LogFileSinker().Receive(tuk::IMonitorSinker::kIndicator, 2, snapshot);
    // Joins whatever visible files the log left in the directory, so the test does not depend on
    // their names.
    std::string written;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') written += ReadFile(dir.File(e->d_name));
        }
        closedir(d);
    }
    // Finds the space that separates the record's prefix from the JSON. The prefix varies with the
    // time, so it is skipped and the comparison starts at the brace, one past the match.
    const size_t at = written.find(" {\n    \"class_name\"");
    ASSERT_NE(at, std::string::npos) << written;
    // The snapshot text already ends in a newline and the log adds another, hence the extra one.
    EXPECT_EQ(written.substr(at + 1), text + "\n");
    // First and last match coincide only if the name occurs once, which shows that the call made
    // before the log was opened left nothing to be written later.
    EXPECT_EQ(written.find("ZovuvORI_1"), written.rfind("ZovuvORI_1"));  // one record

    StdoutCapture out;
    ConsoleSinker().Receive(tuk::IMonitorSinker::kEvent, 0, snapshot);
    EXPECT_EQ(out.Finish(), text);
}

}  // namespace monitor_test
}  // namespace zor_test
