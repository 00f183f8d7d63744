#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zor {
namespace zovuv_ori {

// How a key's value is read. The README's key table gives each type's comment word for word
// (a test compares them).
enum KeyType : uint8_t {
    kText,    // as stored
    kInt32,   // a whole decimal number (an optional sign and blanks around it, nothing else)
    kUint8,   // such a number, 0 to 255
    kBool,    // such a number, 0 or 1
    kCpu,     // such a number naming a CPU of this machine, or the default for none
    kUnused,  // carried and logged, read by nothing
};

// What a value outside its range, or no number at all, gives.
enum KeyRule : uint8_t {
    kPlain,    // the default, with a warning naming the key, the value and the range
    kRefused,  // the same warning, and the value handed on for its reader to refuse; one that
               // is no number, or that its 8-bit field cannot hold, is handed on as high + 1
};

// No value beside the range.
inline constexpr int32_t kNoOther = INT32_MIN;

struct ConfigurationKey {
    const char* name;
    KeyType type;
    const char* default_value;  // as text; "" for none
    int32_t low;                // the range, low to high
    int32_t high;
    int32_t other;  // a value taken beside the range (-1 the engine's default), or kNoOther
    KeyRule rule;
};

// The configuration keys, in the order they are read from zor_zovuv_ori.xml and laid over by
// ZORProperties (the order does not change the result). Only these are taken from either source.
// The numeric prefixes belong to the names, and "recevie" is spelled so in the two thread keys.
// Every reader takes a key's default and range from here, and the README's key table is
// checked against it. A CPU key's range is what its field can hold; the machine narrows it.
// One entry a line: the README test reads them.
inline constexpr std::array<ConfigurationKey, 68> kConfigurationKeys = {{
    {"1_latency_backup_dir", kText, "", 0, 0, kNoOther, kPlain},
    {"2_latency_max_file_size", kInt32, "10000000", 128, 1073741824, kNoOther, kPlain},
    {"log_level", kUint8, "4", 0, 6, kNoOther, kRefused},
    {"common_log_path", kText, "", 0, 0, kNoOther, kPlain},
    {"indicator_log_path", kText, "", 0, 0, kNoOther, kPlain},
    {"io_log_path", kText, "", 0, 0, kNoOther, kPlain},
    {"encrypt_schema", kUint8, "0", 0, 1, kNoOther, kRefused},
    {"is_enable_latency", kBool, "0", 0, 1, kNoOther, kPlain},
    {"1_max_try_times", kInt32, "5", 1, 1000, kNoOther, kPlain},
    {"2_max_try_interval_milli", kInt32, "5000", 1, 600000, kNoOther, kPlain},
    {"3_connect_timeout_milli", kInt32, "5000", 1, 600000, kNoOther, kPlain},
    // At least 100 ms: a shorter interval floods the gateway with heartbeats.
    {"5_heartbeat_interval_milli", kInt32, "5000", 100, 3600000, kNoOther, kPlain},
    {"8_get_version_waiting_time", kInt32, "3", 1, 600, kNoOther, kPlain},
    {"is_enable_indicator", kBool, "1", 0, 1, kNoOther, kPlain},
    {"55_collect_interval_milli", kInt32, "3000", 10, 3600000, kNoOther, kPlain},
    {"callback_resource_mode", kUint8, "1", 0, 2, kNoOther, kRefused},
    {"callback_thread_mode", kUint8, "2", 1, 2, kNoOther, kRefused},
    {"group_id", kUint8, "0", 0, 15, kNoOther, kRefused},
    {"min_resident_micro", kUnused, "", 0, 0, kNoOther, kPlain},
    {"recevie_thread_cpu", kCpu, "255", 0, 2147483647, kNoOther, kPlain},
    {"is_tcp_direct", kBool, "0", 0, 1, kNoOther, kPlain},
    // Required for reliable UDP and for TCP with is_tcp_direct; plain TCP may leave it empty.
    {"bind_ip_address", kText, "", 0, 0, kNoOther, kPlain},
    {"connection_protocol", kUint8, "0", 0, 1, kNoOther, kRefused},
    {"locations", kText, "", 0, 0, kNoOther, kPlain},
    {"vob_user", kText, "", 0, 0, kNoOther, kPlain},
    // A secret: masked wherever settings are written out.
    {"vob_password", kText, "", 0, 0, kNoOther, kPlain},
    {"retransmit_mode", kUint8, "0", 0, 1, kNoOther, kPlain},
    {"multi_channel_flag", kUint8, "255", 0, 1, 255, kRefused},
    {"order_way", kText, "", 0, 0, kNoOther, kPlain},
    {"client_feature_code", kText, "", 0, 0, kNoOther, kPlain},
    {"13_threshold_num", kInt32, "-1", 1, 1048576, -1, kPlain},
    {"21_is_use_tcpengine", kUnused, "", 0, 0, kNoOther, kPlain},
    {"1_ring_buffer_size", kInt32, "-1", 1540, 1048576, -1, kPlain},
    {"233_rx_ring_buffer_num", kInt32, "4096", 1, 1048576, kNoOther, kPlain},
    {"377_tx_ring_buffer_num", kInt32, "4096", 1, 65536, kNoOther, kPlain},
    {"610_rx_batch_count", kInt32, "-1", 1, 1024, -1, kPlain},
    {"987_tx_batch_count", kInt32, "-1", 1, 1024, -1, kPlain},
    {"1_is_use_udpengine", kBool, "0", 0, 1, kNoOther, kPlain},
    {"1_history_msg_pool_num", kInt32, "64", 1, 64, kNoOther, kPlain},
    // The send thread's CPU is kept in 8 bits, 255 meaning none.
    {"send_thread_cpu", kCpu, "255", 0, 254, kNoOther, kPlain},
    {"fpga_bind_ip_address", kText, "", 0, 0, kNoOther, kPlain},
    {"fpga_callback_resource_mode", kUint8, "1", 0, 2, kNoOther, kRefused},
    {"fpga_group_id", kUint8, "0", 0, 15, kNoOther, kRefused},
    {"fpga_min_resident_micro", kInt32, "1", 0, 1000000, kNoOther, kPlain},
    {"fpga_recevie_thread_cpu", kCpu, "255", 0, 2147483647, kNoOther, kPlain},
    {"1_test_fpga_mode", kUnused, "", 0, 0, kNoOther, kPlain},
    {"1_fpga_heartbeat_milli", kInt32, "5000", 100, 3600000, kNoOther, kPlain},
    {"2_fpga_threshold_num", kInt32, "-1", 1, 1048576, -1, kPlain},
    {"3_fpga_ring_buffer_size", kInt32, "-1", 1540, 1048576, -1, kPlain},
    {"5_fpga_rx_ring_buffer_num", kInt32, "4096", 1, 1048576, kNoOther, kPlain},
    {"8_fpga_tx_ring_buffer_num", kInt32, "4096", 1, 65536, kNoOther, kPlain},
    {"13_fpga_rx_batch_count", kInt32, "-1", 1, 1024, -1, kPlain},
    {"21_fpga_tx_batch_count", kInt32, "-1", 1, 1024, -1, kPlain},
    {"fpga_callback_thread_mode", kUint8, "2", 1, 2, kNoOther, kRefused},
    {"34_is_use_ctpio_mode", kBool, "1", 0, 1, kNoOther, kPlain},
    {"55_fpga_is_use_ctpio_mode", kBool, "1", 0, 1, kNoOther, kPlain},
    {"is_enable_io_log", kBool, "1", 0, 1, kNoOther, kPlain},
    {"1_rudp_copy_thread_cpu", kCpu, "-1", 0, 2147483647, kNoOther, kPlain},
    {"2_rudp_ack_thread_cpu", kCpu, "-1", 0, 2147483647, kNoOther, kPlain},
    {"3_is_rudp_ack_thread_filled_cpu", kBool, "1", 0, 1, kNoOther, kPlain},
    {"1_fpga_rudp_copy_thread_cpu", kCpu, "-1", 0, 2147483647, kNoOther, kPlain},
    {"2_fpga_rudp_ack_thread_cpu", kCpu, "-1", 0, 2147483647, kNoOther, kPlain},
    {"3_fpga_is_rudp_ack_thread_filled_cpu", kBool, "1", 0, 1, kNoOther, kPlain},
    {"1_socket_recv_buffer_size", kInt32, "8192", 1, 268435456, kNoOther, kPlain},
    {"1_socket_send_buffer_size", kInt32, "8192", 1, 268435456, kNoOther, kPlain},
    {"bjs_return_control_switch", kBool, "1", 0, 1, kNoOther, kPlain},
    {"88_ctpio_mode", kInt32, "2", 0, 2, kNoOther, kPlain},
    {"88_fpga_ctpio_mode", kInt32, "2", 0, 2, kNoOther, kPlain},
}};

// The entry of `name`, or null for a name that is not a configuration key.
inline const ConfigurationKey* FindConfigurationKey(const char* name) {
    for (const ConfigurationKey& key : kConfigurationKeys) {
        if (std::strcmp(key.name, name) == 0) return &key;
    }
    return nullptr;
}

// The keys only Init reads: the process's, one value for every object (its logs, its
// journal's file, its password transform, its latency files). A constructor's property of one
// changes nothing and is warned of. The README's key table marks them (a test compares).
inline constexpr std::array<const char*, 8> kInitOnlyKeys = {
    {"log_level", "common_log_path", "indicator_log_path", "io_log_path", "encrypt_schema",
     "is_enable_latency", "1_latency_backup_dir", "2_latency_max_file_size"}};

inline bool IsInitOnlyKey(const char* name) {
    for (const char* key : kInitOnlyKeys) {
        if (std::strcmp(key, name) == 0) return true;
    }
    return false;
}

namespace key_table_detail {
constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
constexpr bool InitOnlyKeysAreKeys() {
    for (const char* name : kInitOnlyKeys) {
        bool found = false;
        for (const ConfigurationKey& key : kConfigurationKeys)
            found = found || SameName(key.name, name);
        if (!found) return false;
    }
    return true;
}
}  // namespace key_table_detail
static_assert(key_table_detail::InitOnlyKeysAreKeys(), "an Init-only key missing from the table");

// The one key whose value is a secret.
inline constexpr const char kVobPasswordKey[] = "vob_password";

}  // namespace zovuv_ori
}  // namespace zor
