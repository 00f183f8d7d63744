/*
 * Registers one client instance with the monitor service and fills a property tree with its state
 * each time the service asks. Init copies the borrowed pointers, creates the sinker and registers
 * a collector that calls Collect on this object; the destructor unregisters the object before it
 * frees the sinker. Collect reads the session state, message counts, request and query counters
 * and network status, and puts zeros for counters whose owner is null, except that FPGA values are
 * left out. Dots in a key nest the value, so "msg_nr.tx_msg_nr" lands in an object "msg_nr".
 */
#include "client/core/monitor/monitor_impl_tuk.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "client/core/facade/proxy_client.h"
#include "client/core/monitor/monitor_sinkers.h"
#include "client/dispatch/fpga_reply_counters.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/session/states/session_state_context.h"
#include "client/session/transport/connection.h"
#include "kit/foundation/monitor_face.h"

namespace zor {
namespace zovuv_ori {

namespace {

using boost::property_tree::ptree;

// A connection's network status: its JSON as a child tree, or the text itself when it is not
// JSON.
void PutNetworkStatus(ptree& tree, const char* key, api::Connection* connection) {
    // With no connection the text is empty, which does not parse as JSON, so the key is still
    // written, with an empty value. Parsing goes into a separate tree, so a failed parse leaves
    // nothing half read in the snapshot.
    const std::string text = connection != nullptr ? connection->CollectIndicator() : std::string();
    ptree status;
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, status);
    } catch (...) {
        tree.put(key, text);
        return;
    }
    tree.put_child(key, status);
}

// Writes the keys at indexes `from` up to but not including `to`: 0 and 3 cover 0, 1 and 2. The
// range is not checked against N, so callers must stay within the table. With a null owner the
// keys are still written, as 0.
template <class Owner, size_t N>
void PutCounters(ptree& tree, const Owner* owner, const typename Owner::CounterKey (&keys)[N],
                 size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        tree.put(keys[i].key,
                 owner != nullptr ? (owner->*keys[i].counter).load(std::memory_order_relaxed) : 0u);
    }
}

}  // namespace

std::string MonitorImplTuk::ObjectName(int32_t instance_id) {
    return "ZovuvORI_" + std::to_string(instance_id);
}

int32_t MonitorImplTuk::Init(const MonitorInitRecord& record) {
    // sinker_ doubles as the mark that Init has run; the destructor goes by it too and leaves the
    // service alone when it is null.
    if (sinker_ != nullptr) return 0;
    is_enable_indicator = record.is_enable_indicator != 0;
    collect_interval_milli = record.collect_interval_milli;
    instance_id = record.instance_id;
    main_connection = record.main_connection;
    session_state_context_ = record.session_state_context;
    proxy_client_ = record.proxy_client;
    message_handler_ = record.message_handler;
    if (record.sinker_kind == MonitorInitRecord::kLogFileSinker) {
        sinker_ = std::make_unique<LogFileSinker>();
    } else {
        sinker_ = std::make_unique<ConsoleSinker>();
    }
    // The members above must be set by now: once the object is registered, the service's thread
    // may call Collect.
    tuk::MonitorOps ops;
    ops.is_collection_indicator = is_enable_indicator;
    ops.collection_interval_milli = static_cast<uint32_t>(collect_interval_milli);
    ops.collector = [this](ptree& tree) { return Collect(tree); };
    tuk::Monitor::RegisterObject(kClassName, ObjectName(instance_id), &ops, "", "");
    tuk::Monitor::PluginSinker(sinker_.get());
    return 0;
}

MonitorImplTuk::~MonitorImplTuk() {
    if (sinker_ == nullptr) return;
    tuk::Monitor::PlugoutSinker(sinker_.get());
    // Collections run under the service's registry lock, which unregistering takes: once it
    // returns no snapshot of this object runs or is to come.
    tuk::Monitor::UnregisterObject(kClassName, ObjectName(instance_id), "", "");
    sinker_.reset();
}

bool MonitorImplTuk::Collect(ptree& tree) {
    api::SessionState* state =
        session_state_context_ != nullptr ? session_state_context_->GetCurrentState() : nullptr;
    tree.put("session_state", state != nullptr ? static_cast<unsigned>(state->GetStateId()) : 0u);

    api::Connection* main = main_connection;
    tree.put("msg_nr.tx_msg_nr", main != nullptr ? main->sent_msg_count() : 0u);
    tree.put("msg_nr.rx_msg_nr", main != nullptr ? main->recv_msg_count() : 0u);
    const api::SessionStateContext* context = session_state_context_;
    auto context_count = [context](std::atomic<uint32_t> api::SessionStateContext::*counter) {
        return context != nullptr ? (context->*counter).load(std::memory_order_relaxed) : 0u;
    };
    tree.put("msg_nr.tx_business_msg_nr",
             context_count(&api::SessionStateContext::tx_business_msg_nr));
    tree.put("msg_nr.rx_business_msg_nr",
             context_count(&api::SessionStateContext::rx_business_msg_nr));
    tree.put("msg_nr.tx_session_msg_nr", context_count(&api::SessionStateContext::tx_session_msg_nr));
    tree.put("msg_nr.rx_session_msg_nr", context_count(&api::SessionStateContext::rx_session_msg_nr));
    tree.put("msg_nr.tx_heartbeat_msg_nr", main != nullptr ? main->sent_hb_count() : 0u);
    tree.put("msg_nr.rx_heartbeat_msg_nr", main != nullptr ? main->recv_hb_count() : 0u);

    // The proxy client's table is written in two parts: the tree keeps new keys in insertion
    // order, so the answers and the unanswered count come between requests and queries.
    PutCounters(tree, proxy_client_, ProxyClient::kCounterKeys, 0, 3);           // requests
    PutCounters(tree, message_handler_, MessageHandlerExt::kCounterKeys, 0, 4);  // answers
    tree.put("inf_nr.unrsp_order_nr",
             proxy_client_ != nullptr ? proxy_client_->UnansweredOrders() : int64_t{0});
    PutCounters(tree, proxy_client_, ProxyClient::kCounterKeys, 3, 6);           // queries
    PutCounters(tree, message_handler_, MessageHandlerExt::kCounterKeys, 4, 6);  // answers

    // Each FPGA pointer is loaded once, so the test and the use see the same value even if the
    // context sets it during the snapshot.
    if (const FpgaReplyCounters* fpga = fpga_message_handler.load(std::memory_order_acquire)) {
        PutCounters(tree, fpga, FpgaReplyCounters::kCounterKeys, 0, 4);
    }
    if (api::Connection* fpga = fpga_connection.load(std::memory_order_acquire)) {
        PutNetworkStatus(tree, "fpga_network_status", fpga);
    }
    PutNetworkStatus(tree, "network_status", main);
    return true;
}

}  // namespace zovuv_ori
}  // namespace zor
