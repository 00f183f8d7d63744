#pragma once

// Golden images of the acknowledgement's and the reports' default head, and short copies of a
// built message as an older gateway would send it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/wire/codec.h"
#include "client/wire/external_message_base.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor_test {

// Hex of n zero bytes.
inline std::string HexZeros(size_t n) { return std::string(2 * n, '0'); }

// Hex of `text` in a char[width] field: the text, then blanks.
inline std::string HexText(const std::string& text, size_t width) {
    return Hex(text) + HexSpaces(width - text.size());
}

// The default order-state head (partition to cl_ord_id), body offsets 0 to 152.
inline std::string DefaultOrderStateHeadHex() {
    return "00" + HexZeros(4) + "00" + HexZeros(8) + HexSpaces(8) + "0000" + "20" + "00" +
           HexSpaces(16) + HexSpaces(16) + HexSpaces(12) + HexZeros(32) + "20" + HexZeros(8) +
           HexSpaces(16) + HexSpaces(16) + HexSpaces(10);
}
// The default report head (partition to fee), body offsets 0 to 228.
inline std::string DefaultReportHeadHex() {
    return DefaultOrderStateHeadHex() + HexZeros(8) + HexZeros(4) + HexSpaces(32) + HexZeros(32);
}

inline constexpr char kOrderStateHeadText[] =
    "partition=0|index=0|business_type=0|client_order_no=0|security_id=|market_id=0|"
    "exec_type= |order_status=0|cust_id=|fund_account_id=|account_id=|price=0|order_qty=0|"
    "leaves_qty=0|cum_qty=0|side= |transact_time=0|user_info=|order_id=|cl_ord_id=|";
inline const std::string kReportHeadText =
    std::string(kOrderStateHeadText) +
    "client_seq_id=0|yeb_info=|exec_id=|last_px=0|last_qty=0|total_value_traded=0|fee=0|";

// The first 16 + body_length bytes of `m` with body_length rewritten and 4 trailing zeros,
// in a block of exactly that size: what a gateway with a shorter layout sends.
struct ShortCopy {
    ShortCopy(const zor::vob::ExternalMessageBase& m, uint32_t body_length)
        : size(body_length + 20), bytes(new char[size]) {
        std::memcpy(bytes.get(), m.Data(), 16 + body_length);
        zor::vob::StoreBE<uint32_t>(bytes.get() + 12, body_length);
        std::memset(bytes.get() + 16 + body_length, 0, 4);
    }
    uint32_t size;
    std::unique_ptr<char[]> bytes;
};

}  // namespace zor_test
