// The engine's indicator document: the command queue's fill level, the manager, ack and
// receive threads' statistics, the sockets' send-lock statistics and the sequence numbers of
// every established connection, as pretty JSON. Per-interval values are cleared as they are
// read.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

namespace {

using boost::property_tree::ptree;

// Latest and longest (cleared unless kept), total, then the average over the interval; the
// count and total start afresh. A count of 0 divides as 1.
void PutDuration(ptree& node, const std::string& prefix, const std::string& latest_key,
                 DurationStat& d, bool keep_latest = false) {
    node.put(latest_key, Read(d.time));
    if (!keep_latest) Clear(d.time);
    node.put(prefix + "_max_time", Read(d.max_time));
    if (!keep_latest) Clear(d.max_time);
    const uint64_t total = Read(d.total_time);
    node.put(prefix + "_total_time", total);
    const uint64_t count = Read(d.count);
    node.put(prefix + "_avg_time", total / (count ? count : 1));
    Clear(d.count);
    Clear(d.total_time);
}

void PutDuration(ptree& node, const std::string& prefix, DurationStat& d,
                 bool keep_latest = false) {
    PutDuration(node, prefix, prefix + "_time", d, keep_latest);
}

// Cleared once reported.
uint64_t Take(Stat& s) {
    const uint64_t v = Read(s);
    Clear(s);
    return v;
}

struct ConnectionRow {
    uint64_t conn_id;
    uint32_t now_send_sqn, acked_sqn;
    uint64_t ack_post_nr, ack_consume_nr;
    uint32_t held_frame_nr;
};

}  // namespace

int UdpEngineImpl::CollectIndicator(std::string& out) {
    ptree root;

    ptree queue;
    uint64_t capacity = 0, max_length = 0, length = 0;
    if (command_queue_) {
        QueueMemoryHeader* h = command_queue_->header();
        capacity = command_queue_->capacity();
        const uint64_t full = h->full_count.load(std::memory_order_relaxed);
        const uint32_t backlog = h->max_backlog.load(std::memory_order_relaxed);
        h->max_backlog.store(0, std::memory_order_relaxed);
        // A producer found the queue full since the last collection: it was full, whatever
        // backlog the consumer saw.
        const bool was_full = full != h->full_count_reported.load(std::memory_order_relaxed);
        max_length = static_cast<uint32_t>(was_full ? capacity : backlog);
        h->full_count_reported.store(full, std::memory_order_relaxed);
        // From the taken position: entries run and held until their pages are given back
        // (ack_thread.cc) are not queued.
        const uint64_t published = h->publish_seq.load(std::memory_order_relaxed);
        const uint64_t taken = h->read_seq.load(std::memory_order_relaxed);
        length = published > taken ? published - taken : 0;
        if (length > capacity) length = capacity;
    }
    queue.put("queue_capcity", capacity);
    queue.put("queue_max_length", max_length);
    queue.put("queue_length", length);
    queue.put("alloc_entry_nr", Read(alloc_entry_nr));
    queue.put("post_entry_nr ", Read(post_entry_nr));
    queue.put("wait_entry_nr", Read(wait_entry_nr));
    queue.put("alloc_entry_failed_nr", Read(alloc_entry_failed_nr));
    queue.put("post_entry_failed_nr", Read(post_entry_failed_nr));
    ptree engine;
    engine.add_child("CommandQueue", queue);
    root.add_child("UdpEngine", engine);

    ptree manager;
    ptree ctrl;
    PutDuration(ctrl, "process_ctrl_msg", process_ctrl_msg);
    ctrl.put("process_ack_nr", Read(process_ack_nr));
    ctrl.put("process_hbt_nr", Read(process_hbt_nr));
    ctrl.put("process_sync_nr", Read(process_sync_nr));
    ctrl.put("process_sync_ack_nr", Read(process_sync_ack_nr));
    ctrl.put("process_close_nr", Read(process_close_nr));
    ctrl.put("send_close_times", Read(send_close_times));
    ctrl.put("api_send_close_times", Read(api_send_close_times));
    manager.add_child("ProcessCtrlMsg", ctrl);
    ptree command;
    PutDuration(command, "process_command", process_command);
    command.put("process_ack_cmd_nr", Read(process_ack_cmd_nr));
    command.put("process_reconnect_cmd_nr", Read(process_reconnect_cmd_nr));
    command.put("process_close_cmd_nr", Read(process_close_cmd_nr));
    manager.add_child("ProcessCommand", command);
    ptree history;
    PutDuration(history, "process_history", process_history, /*keep_latest=*/true);
    history.put("process_history_nr", Read(process_history_nr));
    history.put("drop_history_nr", Read(drop_history_nr));
    manager.add_child("ProcessHistory", history);
    ptree timer;
    PutDuration(timer, "process_timer", process_timer);
    timer.put("process_retrans_timer_nr", Read(process_retrans_timer_nr));
    timer.put("drop_retrans_timer_nr", Read(drop_retrans_timer_nr));
    timer.put("process_reconnect_timer_nr", Read(process_reconnect_timer_nr));
    timer.put("process_close_timer_nr", Read(process_close_timer_nr));
    timer.put("process_delete_timer_nr", Read(process_delete_timer_nr));
    timer.put("process_heartbeat_timer_nr", Read(process_heartbeat_timer_nr));
    timer.put("process_heartbeat_timeout_timer_nr", Read(process_heartbeat_timeout_timer_nr));
    timer.put("timer_tree_max_size", Take(timer_tree_max_size));
    timer.put("timer_list_max_size", Take(timer_list_max_size));
    manager.add_child("ProcessTimer", timer);
    root.add_child("ManagerThread", manager);

    ptree receive;
    receive.put("deliver_order_msg_nr", Read(deliver_order_msg_nr));
    receive.put("deliver_history_msg_nr", Read(deliver_history_msg_nr));
    receive.put("receive_duplicate_msg_nr", Read(receive_duplicate_msg_nr));
    receive.put("receive_out_order_msg_nr", Read(receive_out_order_msg_nr));
    receive.put("receive_out_window_msg_nr", Read(receive_out_window_msg_nr));
    PutDuration(receive, "on_message", "on_message_cost_time", on_message);
    root.add_child("ReceiveThread", receive);

    ptree send;
    PutDuration(send, "ctrl_fd_send_retrans", ctrl_fd_send_retrans);
    PutDuration(send, "ctrl_fd_send_ack", ctrl_fd_send_ack);
    PutDuration(send, "data_fd_send", data_fd_send);
    root.add_child("SendMessage", send);

    ptree ctrl_fd, data_fd;
    if (ctrl_socket_) ctrl_socket_->GetFdIndicator(ctrl_fd);
    if (data_socket_) data_socket_->GetFdIndicator(data_fd);
    root.add_child("CtrlSocketFd", ctrl_fd);
    root.add_child("DataSocketFd", data_fd);

    // The live set is walked under the lock that build and destroy take; the rows are copied
    // out so the tree is built without it.
    std::vector<ConnectionRow> rows;
    LockLive();
    rows.reserve(live_conns_.size());
    for (Connection* c : live_conns_) {
        if (c->state.load(std::memory_order_acquire) != kEstablished) continue;
        ConnectionRow row{c->conn_id.load(std::memory_order_relaxed), 0, 0, 0, 0, 0};
        if (EndpointImpl* ep = c->endpoint) {
            // The socket moves now_send_sqn with relaxed atomic stores.
            row.now_send_sqn = __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED);
            row.acked_sqn = ep->acked_sqn.load(std::memory_order_relaxed);
            row.ack_post_nr = ep->ack_post_nr.load(std::memory_order_relaxed);
            row.ack_consume_nr = ep->ack_consume_nr.load(std::memory_order_relaxed);
            row.held_frame_nr = ep->held_frame_nr.load(std::memory_order_relaxed);
        }
        rows.push_back(row);
    }
    UnlockLive();
    ptree connections;
    unsigned n = 0;
    for (const ConnectionRow& row : rows) {
        char name[32];
        std::snprintf(name, sizeof name, "Connection %u", ++n);
        ptree node;
        node.put("connection_id", row.conn_id);
        node.put("now_send_sqn", row.now_send_sqn);
        node.put("acked_sqn", row.acked_sqn);
        node.put("ack_post_nr", row.ack_post_nr);
        node.put("ack_consume_nr", row.ack_consume_nr);
        node.put("ack_in_transit_nr", row.ack_post_nr - row.ack_consume_nr);
        // Accepted and numbered, not yet sent: beyond the peer's reorder window.
        node.put("held_frame_nr", row.held_frame_nr);
        connections.add_child(name, node);
    }
    root.add_child("Connection", connections);

    std::ostringstream text;
    boost::property_tree::write_json(text, root, true);
    std::string document = text.str();
    out.swap(document);
    return 0;
}

}  // namespace rudp
}  // namespace tuk_impl
