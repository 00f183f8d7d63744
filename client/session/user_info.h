#pragma once

#include <cstdint>
#include <string>

namespace zor {
namespace api {

// One gateway address of the configured `locations` list.
struct Location {
    std::string ip;
    uint16_t port = 0;
};

// What the client core hands to Establish for one login.
struct UserInfo {
    std::string vob_user;        // gateway login user
    std::string vob_password;    // gateway login password
    std::string user_name;       // customer id or fund account id of the customer login
    std::string password;        // customer password
    uint8_t user_type = 0;       // 1 customer-id login, 2 fund-account-id login
    std::string user_ext_data;   // sent as branch_id
    std::string extra_data;      // sent as extra_data
    std::string order_way;       // order way of the customer login
    std::string client_feature_code;
    uint8_t retransmit_mode = 0;       // 0 quick, 1 restart (sync from the beginning)
    uint8_t multi_channel_flag = 255;  // 255 default, 1 subscribe, 0 no subscribe
    uint8_t connect_channel = 0;       // 0 soft channel, 1 hard (FPGA) channel
};

}  // namespace api
}  // namespace zor
