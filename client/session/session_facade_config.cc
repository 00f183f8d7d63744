/*
 * Turns the client's properties into plain settings, and those into the start parameters of the
 * two connections. Read copies the properties over a struct that already holds the defaults;
 * MainInitParam and FpgaInitParam then write that struct into an InitParam supplied by the caller,
 * one for the gateway connection and one for the FPGA connection. Some settings have a reserved
 * value, -1 or 255, that means not configured and leaves the InitParam field as it came.
 */
#include "client/session/session_facade_config.h"

#include <algorithm>

#include "client/session/log_sink.h"
#include "client/session/properties_impl.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

// The fallback for the receiving threads' CPU keys, tested again before the CPU is set, so a
// configured 255 also means no CPU.
constexpr int32_t kNoCpu = 255;

// 3 x the interval, kept within the field: a huge configured interval must not wrap into a
// short timeout.
uint32_t TimeoutOf(uint32_t interval_milli) {
    // 3ULL makes the product 64 bits wide before it is capped: 5000 gives 15000, while 2000000000
    // gives 6000000000 and is cut to 4294967295, where a 32-bit product would wrap to 1705032704.
    return static_cast<uint32_t>(std::min<uint64_t>(3ULL * interval_milli, UINT32_MAX));
}

}  // namespace

// Apart from the CPU keys, a member is passed as the fallback for its own key, so the initialisers
// in the struct are the one place for those defaults. A new connection setting needs its member,
// its line here and its line in MainInitParam or FpgaInitParam.
SessionFacadeConfig SessionFacadeConfig::Read(const api::PropertiesImpl& p) {
    SessionFacadeConfig c;
    c.is_tcp_direct = p.GetBool("is_tcp_direct", c.is_tcp_direct);
    c.bind_ip_address = p.GetString("bind_ip_address", c.bind_ip_address);
    c.connection_protocol = p.GetByte("connection_protocol", c.connection_protocol);
    c.callback_resource_mode = p.GetByte("callback_resource_mode", c.callback_resource_mode);
    c.callback_thread_mode = p.GetByte("callback_thread_mode", c.callback_thread_mode);
    c.group_id = p.GetByte("group_id", c.group_id);
    c.recevie_thread_cpu = p.GetCpu("recevie_thread_cpu", kNoCpu);
    c.vob_user = p.GetString("vob_user", c.vob_user);
    // The gateway refuses such a login with nothing to say why: say it here.
    if (!c.vob_user.empty() && p.GetString("vob_password", "").empty()) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "vob_user " + c.vob_user +
                                                " is set without vob_password: an empty password "
                                                "is sent and the gateway will refuse the login.");
    }
    // The leading number is part of the key looked up: a property named without it is not read
    // here.
    c.heartbeat_interval_milli = p.GetInt("5_heartbeat_interval_milli", c.heartbeat_interval_milli);
    c.threshold_num = p.GetInt("13_threshold_num", c.threshold_num);
    c.ring_buffer_size = p.GetInt("1_ring_buffer_size", c.ring_buffer_size);
    c.rx_ring_buffer_num = p.GetInt("233_rx_ring_buffer_num", c.rx_ring_buffer_num);
    c.tx_ring_buffer_num = p.GetInt("377_tx_ring_buffer_num", c.tx_ring_buffer_num);
    c.rx_batch_count = p.GetInt("610_rx_batch_count", c.rx_batch_count);
    c.tx_batch_count = p.GetInt("987_tx_batch_count", c.tx_batch_count);
    c.is_use_udpengine = p.GetBool("1_is_use_udpengine", c.is_use_udpengine);
    // Serves both connections: FpgaInitParam uses this value too, as there is no FPGA key for it.
    c.history_msg_pool_num = p.GetInt("1_history_msg_pool_num", c.history_msg_pool_num);
    c.socket_recv_buffer_size = p.GetInt("1_socket_recv_buffer_size", c.socket_recv_buffer_size);
    c.socket_send_buffer_size = p.GetInt("1_socket_send_buffer_size", c.socket_send_buffer_size);
    c.is_use_ctpio_mode = p.GetBool("34_is_use_ctpio_mode", c.is_use_ctpio_mode);
    c.ctpio_mode = p.GetInt("88_ctpio_mode", c.ctpio_mode);
    // Here -1, not kNoCpu, stands for no CPU. The fallback must match the value the InitParam
    // methods compare with, or an unset key would be written as a CPU number.
    c.rudp_copy_thread_cpu = p.GetCpu("1_rudp_copy_thread_cpu", -1);
    c.rudp_ack_thread_cpu = p.GetCpu("2_rudp_ack_thread_cpu", -1);
    c.is_rudp_ack_thread_filled_cpu =
        p.GetBool("3_is_rudp_ack_thread_filled_cpu", c.is_rudp_ack_thread_filled_cpu);
    c.fpga_heartbeat_milli = p.GetInt("1_fpga_heartbeat_milli", c.fpga_heartbeat_milli);
    c.fpga_threshold_num = p.GetInt("2_fpga_threshold_num", c.fpga_threshold_num);
    c.fpga_ring_buffer_size = p.GetInt("3_fpga_ring_buffer_size", c.fpga_ring_buffer_size);
    c.fpga_rx_ring_buffer_num = p.GetInt("5_fpga_rx_ring_buffer_num", c.fpga_rx_ring_buffer_num);
    c.fpga_tx_ring_buffer_num = p.GetInt("8_fpga_tx_ring_buffer_num", c.fpga_tx_ring_buffer_num);
    c.fpga_rx_batch_count = p.GetInt("13_fpga_rx_batch_count", c.fpga_rx_batch_count);
    c.fpga_tx_batch_count = p.GetInt("21_fpga_tx_batch_count", c.fpga_tx_batch_count);
    // The FPGA group, thread mode and resident time take effect only when
    // fpga_callback_resource_mode is 2; the other modes use fixed values.
    c.fpga_group_id = p.GetByte("fpga_group_id", c.fpga_group_id);
    c.fpga_callback_thread_mode =
        p.GetByte("fpga_callback_thread_mode", c.fpga_callback_thread_mode);
    c.fpga_callback_resource_mode =
        p.GetByte("fpga_callback_resource_mode", c.fpga_callback_resource_mode);
    c.fpga_min_resident_micro = p.GetInt("fpga_min_resident_micro", c.fpga_min_resident_micro);
    c.fpga_bind_ip_address = p.GetString("fpga_bind_ip_address", c.fpga_bind_ip_address);
    c.fpga_recevie_thread_cpu = p.GetCpu("fpga_recevie_thread_cpu", kNoCpu);
    c.fpga_is_use_ctpio_mode = p.GetBool("55_fpga_is_use_ctpio_mode", c.fpga_is_use_ctpio_mode);
    c.fpga_ctpio_mode = p.GetInt("88_fpga_ctpio_mode", c.fpga_ctpio_mode);
    c.fpga_rudp_copy_thread_cpu = p.GetCpu("1_fpga_rudp_copy_thread_cpu", -1);
    c.fpga_rudp_ack_thread_cpu = p.GetCpu("2_fpga_rudp_ack_thread_cpu", -1);
    c.fpga_is_rudp_ack_thread_filled_cpu =
        p.GetBool("3_fpga_is_rudp_ack_thread_filled_cpu", c.fpga_is_rudp_ack_thread_filled_cpu);
    c.bjs_return_control_switch =
        p.GetBool("bjs_return_control_switch", c.bjs_return_control_switch);
    return c;
}

int64_t SessionFacadeConfig::FunctionFlag() const {
    // The parentheses matter: | binds tighter than ?:, so without them the result would be 1 or 4
    // instead of 5 or 4.
    return (bjs_return_control_switch ? 1 : 0) | (1 << 2);
}

// The mode is checked before any field is written, so on false param is as the caller passed it.
bool SessionFacadeConfig::MainInitParam(api::Connection::InitParam& param) const {
    switch (callback_resource_mode) {
        case 1:  // low latency: an exclusive, busy-polling callback thread
            param.handle_message_thread_mode = 1;
            param.handle_message_interval_micro = 0;
            param.handle_message_thread_group_id = 0;
            break;
        case 0:  // low resource: a shared thread that parks when idle
            // Sets the thread mode alone, so the interval and group keep what param came with; the
            // FPGA counterpart sets all three.
            param.handle_message_thread_mode = 2;
            break;
        case 2:  // exclusive, no group; callback_thread_mode and group_id stay checks only
            param.handle_message_thread_mode = 1;
            param.handle_message_interval_micro = 0;
            param.handle_message_thread_group_id = -1;
            break;
        default:
            ZOR_SESSION_LOG(LogLevel::kError, "Unkown callback_resource_mode :" +
                                                  std::to_string(callback_resource_mode));
            return false;
    }
    if (recevie_thread_cpu != kNoCpu) param.handle_message_thread_cpu = recevie_thread_cpu;
    param.heartbeat_interval_milli = static_cast<uint32_t>(heartbeat_interval_milli);
    // Derived from the field just set, so these two lines must keep their order.
    param.heartbeat_timeout_milli = TimeoutOf(param.heartbeat_interval_milli);
    param.local_ip = bind_ip_address;
    // -1 is never written: the field keeps the value param already holds.
    if (threshold_num != -1) param.threshold_num = threshold_num;
    if (ring_buffer_size != -1) param.ring_buffer_size = ring_buffer_size;
    // The ring buffer counts have no unset value and are written as they are, 4096 by default.
    param.rx_ring_buffer_num = rx_ring_buffer_num;
    param.tx_ring_buffer_num = tx_ring_buffer_num;
    if (rx_batch_count != -1) param.rx_batch_count = rx_batch_count;
    if (tx_batch_count != -1) param.tx_batch_count = tx_batch_count;
    param.history_msg_pool_num = history_msg_pool_num;
    // Gateway connection only: FpgaInitParam leaves the socket buffer sizes as param has them.
    param.socket_recv_buffer_size = socket_recv_buffer_size;
    param.socket_send_buffer_size = socket_send_buffer_size;
    param.is_use_ctpio_mode = is_use_ctpio_mode;
    param.ctpio_mode = ctpio_mode;
    if (rudp_copy_thread_cpu != -1) param.rudp_copy_thread_cpu = rudp_copy_thread_cpu;
    if (rudp_ack_thread_cpu != -1) param.rudp_ack_thread_cpu = rudp_ack_thread_cpu;
    param.is_rudp_ack_thread_filled_cpu = is_rudp_ack_thread_filled_cpu;
    return true;
}

// Follows MainInitParam with the fpga_ settings, but gives mode 2 another meaning. An unknown mode
// again returns false with param unchanged.
bool SessionFacadeConfig::FpgaInitParam(api::Connection::InitParam& param) const {
    switch (fpga_callback_resource_mode) {
        case 1:
            param.handle_message_thread_mode = 1;
            param.handle_message_interval_micro = 0;
            param.handle_message_thread_group_id = 0;
            break;
        case 2:
            // The one case where the keys decide all three fields. With their defaults they give
            // thread mode 2, 1 microsecond and group 0, the same as case 0 below.
            param.handle_message_thread_mode = fpga_callback_thread_mode;
            param.handle_message_interval_micro = static_cast<uint32_t>(fpga_min_resident_micro);
            param.handle_message_thread_group_id = fpga_group_id;
            break;
        case 0:
            param.handle_message_thread_mode = 2;
            param.handle_message_interval_micro = 1;
            param.handle_message_thread_group_id = 0;
            break;
        default:
            ZOR_SESSION_LOG(LogLevel::kError, "Unkown fpga_callback_resource_mode :" +
                                                  std::to_string(fpga_callback_resource_mode));
            return false;
    }
    if (fpga_recevie_thread_cpu != kNoCpu) {
        param.handle_message_thread_cpu = fpga_recevie_thread_cpu;
    }
    param.heartbeat_interval_milli = static_cast<uint32_t>(fpga_heartbeat_milli);
    param.heartbeat_timeout_milli = TimeoutOf(param.heartbeat_interval_milli);
    param.local_ip = fpga_bind_ip_address;
    if (fpga_threshold_num != -1) param.threshold_num = fpga_threshold_num;
    if (fpga_ring_buffer_size != -1) param.ring_buffer_size = fpga_ring_buffer_size;
    param.rx_ring_buffer_num = fpga_rx_ring_buffer_num;
    param.tx_ring_buffer_num = fpga_tx_ring_buffer_num;
    if (fpga_rx_batch_count != -1) param.rx_batch_count = fpga_rx_batch_count;
    if (fpga_tx_batch_count != -1) param.tx_batch_count = fpga_tx_batch_count;
    param.history_msg_pool_num = history_msg_pool_num;
    param.is_use_ctpio_mode = fpga_is_use_ctpio_mode;
    param.ctpio_mode = fpga_ctpio_mode;
    if (fpga_rudp_copy_thread_cpu != -1) param.rudp_copy_thread_cpu = fpga_rudp_copy_thread_cpu;
    if (fpga_rudp_ack_thread_cpu != -1) param.rudp_ack_thread_cpu = fpga_rudp_ack_thread_cpu;
    param.is_rudp_ack_thread_filled_cpu = fpga_is_rudp_ack_thread_filled_cpu;
    return true;
}

}  // namespace zovuv_ori
}  // namespace zor
