#pragma once

#include <cstdint>

namespace zor {
namespace zovuv_ori {

// Turn the gateway's own status and result codes into public order statuses and error ids.
// Pure functions, safe from any thread.

// Order status of an execution report or acknowledgement (orig_cl_ord_no == 0).
uint8_t MapOrdStatus(char exec_type, uint8_t ord_status);

// Order status of a report about a cancel (orig_cl_ord_no != 0); the reject code decides
// between an internal reject and a successful cancel.
uint8_t MapOrdStatusWithReject(char exec_type, uint8_t ord_status, uint16_t reject_code);

// The byte as a signed 8-bit value, widened: independent of the signedness of char.
int32_t CharToInt(char c);

// 0 stays 0; otherwise code + 100000.
int32_t QueryResultCodeToErrorId(uint16_t query_result_code);

// 0 stays 0; otherwise code + 200000.
int32_t UnifyErrorCodeToErrorId(uint16_t unify_error_code);

// 0 stays 0; code 100 with a reject text of 90001..92000 gives that number + 300000, with any
// other text (null included) kRExchangeReject; any other code gives code + 300000.
int32_t RejectCodeToErrorId(uint16_t reject_reason_code, const char* reject_text);

}  // namespace zovuv_ori
}  // namespace zor
