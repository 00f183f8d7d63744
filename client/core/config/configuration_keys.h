#pragma once

#include <array>
#include <cstddef>

namespace zor {
namespace zovuv_ori {

// The configuration keys, in the order they are read from zor_zovuv_ori.xml and laid over by
// ZORProperties (the order does not change the result). Only these are taken from either source.
// The numeric prefixes belong to the names, and "recevie" is spelled so in the two thread keys.
// Types and defaults live with the readers: Init, the business facade and the session facade.
inline constexpr std::array<const char*, 68> kConfigurationKeys = {
    "1_latency_backup_dir",
    "2_latency_max_file_size",
    "log_level",
    "common_log_path",
    "indicator_log_path",
    "io_log_path",
    "encrypt_schema",
    "is_enable_latency",
    "1_max_try_times",
    "2_max_try_interval_milli",
    "3_connect_timeout_milli",
    "5_heartbeat_interval_milli",
    "8_get_version_waiting_time",
    "is_enable_indicator",
    "55_collect_interval_milli",
    "callback_resource_mode",
    "callback_thread_mode",
    "group_id",
    "min_resident_micro",  // carried and logged, read by nothing
    "recevie_thread_cpu",
    "is_tcp_direct",
    // Required for reliable UDP and for TCP with is_tcp_direct; plain TCP may leave it empty.
    "bind_ip_address",
    "connection_protocol",
    "locations",
    "vob_user",
    "vob_password",  // a secret: masked wherever settings are written out
    "retransmit_mode",
    "multi_channel_flag",
    "order_way",
    "client_feature_code",
    "13_threshold_num",
    "21_is_use_tcpengine",  // carried and logged, read by nothing
    "1_ring_buffer_size",
    "233_rx_ring_buffer_num",
    "377_tx_ring_buffer_num",
    "610_rx_batch_count",
    "987_tx_batch_count",
    "1_is_use_udpengine",
    "1_history_msg_pool_num",
    "send_thread_cpu",
    "fpga_bind_ip_address",
    "fpga_callback_resource_mode",
    "fpga_group_id",
    "fpga_min_resident_micro",
    "fpga_recevie_thread_cpu",
    "1_test_fpga_mode",  // carried and logged, read by nothing
    "1_fpga_heartbeat_milli",
    "2_fpga_threshold_num",
    "3_fpga_ring_buffer_size",
    "5_fpga_rx_ring_buffer_num",
    "8_fpga_tx_ring_buffer_num",
    "13_fpga_rx_batch_count",
    "21_fpga_tx_batch_count",
    "fpga_callback_thread_mode",
    "34_is_use_ctpio_mode",
    "55_fpga_is_use_ctpio_mode",
    "is_enable_io_log",
    "1_rudp_copy_thread_cpu",
    "2_rudp_ack_thread_cpu",
    "3_is_rudp_ack_thread_filled_cpu",
    "1_fpga_rudp_copy_thread_cpu",
    "2_fpga_rudp_ack_thread_cpu",
    "3_fpga_is_rudp_ack_thread_filled_cpu",
    "1_socket_recv_buffer_size",
    "1_socket_send_buffer_size",
    "bjs_return_control_switch",
    "88_ctpio_mode",
    "88_fpga_ctpio_mode",
};

// The one key whose value is a secret.
inline constexpr const char kVobPasswordKey[] = "vob_password";

}  // namespace zovuv_ori
}  // namespace zor
