/*
 * Folds gateway execution types, order statuses and result codes into the public values. The two
 * status mappers switch on the execution type first and return the incoming status unchanged for
 * any pair they do not list. The three error mappers add a different offset to each code family,
 * so an id shows which family it came from, while 0 stays success in all of them.
 */
#include "client/errors/gateway_code_mapping.h"

#include "client/errors/error_message.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

namespace {

// Execution types, as the gateway sends them.
constexpr char kExecInternal = '1';
constexpr char kExecCancelled = '4';
constexpr char kExecReject = '8';
constexpr char kExecTrade = 'F';

// Public order statuses.
constexpr uint8_t kPartiallyFilledPartiallyCancelled = 3;
constexpr uint8_t kCancelled = 4;
constexpr uint8_t kPartiallyCancelled = 5;
constexpr uint8_t kReject = 8;
constexpr uint8_t kSended = 10;
constexpr uint8_t kWaitCancelled = 11;
constexpr uint8_t kPartiallyFilledWaitCancelled = 12;
constexpr uint8_t kInternalRejectOrder = 90;
constexpr uint8_t kInternalCanceledOrder = 91;
constexpr uint8_t kCanceledSuccess = 92;

constexpr uint16_t kExchangeRejectCode = 100;
constexpr int32_t kExchangeLinkFirst = 90001;
constexpr int32_t kExchangeLinkLast = 92000;

}  // namespace

// For example, status 5 becomes 3 under type '4' but 12 under type 'F', and stays 5 under '1'.
uint8_t MapOrdStatus(char exec_type, uint8_t ord_status) {
    switch (exec_type) {
        case kExecInternal:
            if (ord_status == kCancelled) return kInternalCanceledOrder;
            if (ord_status == kReject) return kInternalRejectOrder;
            break;
        case kExecTrade:
            if (ord_status == kPartiallyFilledPartiallyCancelled ||
                ord_status == kPartiallyCancelled) {
                return kPartiallyFilledWaitCancelled;
            }
            break;
        case kExecCancelled:
            if (ord_status == kPartiallyCancelled) return kPartiallyFilledPartiallyCancelled;
            break;
        default:
            break;
    }
    return ord_status;
}

uint8_t MapOrdStatusWithReject(char exec_type, uint8_t ord_status, uint16_t reject_code) {
    switch (exec_type) {
        case kExecInternal:
            // Tested before the status, so a nonzero reject code wins even when the status reads
            // cancelled (4).
            if (reject_code != 0) return kInternalRejectOrder;
            if (ord_status == kCancelled) return kCanceledSuccess;
            if (ord_status == kWaitCancelled || ord_status == kPartiallyFilledWaitCancelled) {
                return kSended;
            }
            break;
        case kExecReject:
            return kReject;
        case kExecCancelled:
            if (ord_status == kPartiallyFilledPartiallyCancelled || ord_status == kCancelled ||
                ord_status == kPartiallyCancelled) {
                return kCanceledSuccess;
            }
            break;
        default:
            break;
    }
    return ord_status;
}

// Byte 0xFF gives -1 on every platform; a direct widening would give 255 where char is unsigned.
int32_t CharToInt(char c) { return static_cast<int32_t>(static_cast<int8_t>(c)); }

// The sum is computed as int, so even 65535 gives 165535 without wrapping.
int32_t QueryResultCodeToErrorId(uint16_t query_result_code) {
    return query_result_code == 0 ? 0 : query_result_code + 100000;
}

int32_t UnifyErrorCodeToErrorId(uint16_t unify_error_code) {
    return unify_error_code == 0 ? 0 : unify_error_code + 200000;
}

int32_t RejectCodeToErrorId(uint16_t reject_reason_code, const char* reject_text) {
    if (reject_reason_code == 0) return 0;
    if (reject_reason_code != kExchangeRejectCode) return reject_reason_code + 300000;
    const int32_t number = RejectTextToNumber(reject_text);
    // Text "90005" gives 390005. Other reject codes reach at most 365535, so the two ranges cannot
    // collide. Malformed text parses to 0 and falls through to the general id.
    if (number >= kExchangeLinkFirst && number <= kExchangeLinkLast) return number + 300000;
    return ZORErrorCode::kRExchangeReject;
}

}  // namespace zovuv_ori
}  // namespace zor
