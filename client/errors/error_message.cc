#include "client/errors/error_message.h"

#include <boost/lexical_cast.hpp>

#include "client/errors/exchange_reject_table.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

namespace {

constexpr int16_t kMarketShanghai = 101;
constexpr int16_t kMarketShenzhen = 102;

}  // namespace

int32_t RejectTextToNumber(const char* reject_text) {
    if (reject_text == nullptr || *reject_text == '\0') return 0;
    // Fast path for what the gateway sends: an optional sign and at most nine digits, which
    // lexical_cast accepts in every locale and which cannot overflow. Anything else (locale
    // digit grouping, long or malformed texts) goes to lexical_cast itself.
    const char* p = reject_text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    int32_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 9) {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    if (*p == '\0' && digits > 0) return negative ? -value : value;

    int parsed = 0;
    // The non-throwing form of lexical_cast: same grammar, no exception on the hot path.
    if (!boost::conversion::try_lexical_convert(reject_text, parsed)) return 0;
    return parsed;
}

const char* GetErrorMessage(const char* reject_text, int32_t error_id, int16_t market_id) {
    if (error_id == ZORErrorCode::kRExchangeReject) {
        if (market_id == kMarketShanghai) {
            return LookupMarket101RejectText(RejectTextToNumber(reject_text));
        }
        if (market_id == kMarketShenzhen) {
            return LookupMarket102RejectText(RejectTextToNumber(reject_text));
        }
        return "";
    }
    switch (error_id) {
#define ZOR_ERROR_CODE(value, name, text) \
    case value:                           \
        return text;
#define ZOR_ERROR_CODE_NO_TEXT(value, name)
#include "zor_zovuv_ori/zor_error_code_list.inc"
        default:
            return kUnknownErrorText;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
