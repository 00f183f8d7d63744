#pragma once

#include <cstdint>

namespace zor {
namespace zovuv_ori {

// Text of ids without an entry.
constexpr const char* kUnknownErrorText = "未知错误码";

// Chinese text of `error_id`. For kRExchangeReject (300100) the text is the row of the
// market's exchange reject table (101 Shanghai, 102 Shenzhen) for the number in
// `reject_text`, or "" when there is none. Never null; the text lives for the whole process.
// Lock-free and allocation-free: safe from any thread.
const char* GetErrorMessage(const char* reject_text, int32_t error_id, int16_t market_id);

// The reject text as a 32-bit number, parsed like boost::lexical_cast<int> (whole text,
// optional sign, no blanks); 0 for a null, empty or malformed text.
int32_t RejectTextToNumber(const char* reject_text);

}  // namespace zovuv_ori
}  // namespace zor
