#pragma once

#include <cstdint>
#include <string>

#include "client/session/transport/connection.h"

namespace zor {
namespace api {
class PropertiesImpl;
}  // namespace api

namespace zovuv_ori {

// The session facade's 43 configuration keys, in the order they are read, with their
// defaults. A member drops the key's numeric prefix where the key has one.
struct SessionFacadeConfig {
    bool is_tcp_direct = false;
    std::string bind_ip_address;
    uint8_t connection_protocol = 0;     // 0 TCP, 1 reliable UDP
    uint8_t callback_resource_mode = 1;  // 1 low latency, 0 low resource, 2 see MainInitParam
    uint8_t callback_thread_mode = 2;    // 1 exclusive, 2 shared; checked only
    uint8_t group_id = 0;                // checked only
    int32_t recevie_thread_cpu = 255;    // 255 none; as wide as the machine's CPU ids
    std::string vob_user;
    int32_t heartbeat_interval_milli = 5000;    // 5_heartbeat_interval_milli
    int32_t threshold_num = -1;                 // 13_threshold_num
    int32_t ring_buffer_size = -1;              // 1_ring_buffer_size
    int32_t rx_ring_buffer_num = 4096;          // 233_rx_ring_buffer_num
    int32_t tx_ring_buffer_num = 4096;          // 377_tx_ring_buffer_num
    int32_t rx_batch_count = -1;                // 610_rx_batch_count
    int32_t tx_batch_count = -1;                // 987_tx_batch_count
    bool is_use_udpengine = false;              // 1_is_use_udpengine: any stack, not only ef_vi
    int32_t history_msg_pool_num = 64;          // 1_history_msg_pool_num
    int32_t socket_recv_buffer_size = 8192;     // 1_socket_recv_buffer_size
    int32_t socket_send_buffer_size = 8192;     // 1_socket_send_buffer_size
    bool is_use_ctpio_mode = true;              // 34_is_use_ctpio_mode
    int32_t ctpio_mode = 2;                     // 88_ctpio_mode
    int32_t rudp_copy_thread_cpu = -1;          // 1_rudp_copy_thread_cpu
    int32_t rudp_ack_thread_cpu = -1;           // 2_rudp_ack_thread_cpu
    bool is_rudp_ack_thread_filled_cpu = true;  // 3_is_rudp_ack_thread_filled_cpu
    int32_t fpga_heartbeat_milli = 5000;        // 1_fpga_heartbeat_milli
    int32_t fpga_threshold_num = -1;            // 2_fpga_threshold_num
    int32_t fpga_ring_buffer_size = -1;         // 3_fpga_ring_buffer_size
    int32_t fpga_rx_ring_buffer_num = 4096;     // 5_fpga_rx_ring_buffer_num
    int32_t fpga_tx_ring_buffer_num = 4096;     // 8_fpga_tx_ring_buffer_num
    int32_t fpga_rx_batch_count = -1;           // 13_fpga_rx_batch_count
    int32_t fpga_tx_batch_count = -1;           // 21_fpga_tx_batch_count
    uint8_t fpga_group_id = 0;
    uint8_t fpga_callback_thread_mode = 2;
    uint8_t fpga_callback_resource_mode = 1;  // 1 low latency, 2 from the keys, 0 low resource
    int32_t fpga_min_resident_micro = 1;
    std::string fpga_bind_ip_address;  // empty: no FPGA channel
    int32_t fpga_recevie_thread_cpu = 255;
    bool fpga_is_use_ctpio_mode = true;              // 55_fpga_is_use_ctpio_mode
    int32_t fpga_ctpio_mode = 2;                     // 88_fpga_ctpio_mode
    int32_t fpga_rudp_copy_thread_cpu = -1;          // 1_fpga_rudp_copy_thread_cpu
    int32_t fpga_rudp_ack_thread_cpu = -1;           // 2_fpga_rudp_ack_thread_cpu
    bool fpga_is_rudp_ack_thread_filled_cpu = true;  // 3_fpga_is_rudp_ack_thread_filled_cpu
    bool bjs_return_control_switch = true;

    // Reads each key on its own: a bad value costs only its key, which keeps its default (the
    // warning, "Construct properties has illegal parameter! what: ...", names it).
    static SessionFacadeConfig Read(const api::PropertiesImpl& properties);

    // Bit 0 the return-control switch, bit 2 always: 5 or 4.
    int64_t FunctionFlag() const;

    // The callback fields and the table's fields of each connection; handlers are left null.
    // False, with the error line logged, for a resource mode outside the known ones.
    bool MainInitParam(api::Connection::InitParam& param) const;
    bool FpgaInitParam(api::Connection::InitParam& param) const;
};

}  // namespace zovuv_ori
}  // namespace zor
