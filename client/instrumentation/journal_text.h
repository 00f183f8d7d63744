#pragma once

// Journal records to text: the writer thread of each Recorder calls SerializeRecordMsg for
// every record ([kind][tag][message bytes]) and writes the text as one line after "msg : ".
// Decoded messages read "[<tag>] <print text>"; a message that cannot be decoded gives an
// "Unknown ..." text without the tag.
//
// The functions keep no state and may run on several writer threads at once. Numbers are
// written without the C or C++ locale.

#include <cstdint>
#include <string>

namespace zor::zovuv_ori {

std::string SerializeRecordMsg(const void* record, uint32_t length);
// The same text appended to `out`, which the writer keeps from line to line.
void AppendRecordMsg(const void* record, uint32_t length, std::string& out);

// Kind 0: a raw gateway frame or FPGA record, printed as the wire class or record.
std::string DeserializeExternalMsg(const void* message, uint32_t length, uint8_t tag);
// Kinds 1-50: the cash public object the application saw.
std::string DeserializeAPICashMsg(const void* message, uint32_t length, uint8_t kind, uint8_t tag);
// Kinds 51-255: the margin public object the application saw.
std::string DeserializeAPIMarginMsg(const void* message, uint32_t length, uint8_t kind,
                                    uint8_t tag);

// Decimal, no sign, no leading zeros; "0" for zero.
std::string FormatUnsigned(uint32_t value);

}  // namespace zor::zovuv_ori
