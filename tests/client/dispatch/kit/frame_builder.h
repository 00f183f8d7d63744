#pragma once

// Byte builders of the dispatch tests, independent of the library's wire classes: a gateway
// frame written field by field (for record groups, cut messages, huge declared counts and
// unknown types), and the FPGA path's reply records laid out from their own tables.
//
// Well-formed messages are better built with the wire classes' default constructors and
// setters; these builders are for the frames a wire class would never write.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client/messages/records/le_record.h"

namespace zor_test {

// A gateway frame: a 16-byte big-endian header (msg_type, msg_ver, 6 reserved bytes,
// body_length), the body, a 4-byte tail. Numbers are written big-endian.
//
//     std::string frame = FrameBuilder(3100060).Text("", 16)...Group(2)
//                             .Record().Text("600000", 8).U16(3).End()
//                             .Record().Text("000001", 8).U16(4).End()
//                             .Build();
class FrameBuilder {
public:
    explicit FrameBuilder(uint32_t msg_type, uint16_t msg_ver = 8)
        : msg_type_(msg_type), msg_ver_(msg_ver) {}

    FrameBuilder& U8(uint8_t v) { return Int(v, 1); }
    FrameBuilder& U16(uint16_t v) { return Int(v, 2); }
    FrameBuilder& U32(uint32_t v) { return Int(v, 4); }
    FrameBuilder& U64(uint64_t v) { return Int(v, 8); }
    FrameBuilder& I64(int64_t v) { return Int(static_cast<uint64_t>(v), 8); }
    FrameBuilder& Char(char c) {
        body_.push_back(c);
        return *this;
    }
    // `text` cut to `width` and padded with blanks.
    FrameBuilder& Text(std::string_view text, uint32_t width) {
        std::string field(width, ' ');
        std::memcpy(field.data(), text.data(), text.size() < width ? text.size() : width);
        body_ += field;
        return *this;
    }
    // A length-prefixed string.
    FrameBuilder& Str(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        body_.append(text);
        return *this;
    }
    FrameBuilder& Raw(std::string_view bytes) {
        body_.append(bytes);
        return *this;
    }
    // A group's count word; the records follow, each between Record() and End().
    FrameBuilder& Group(uint32_t declared_count) { return U32(declared_count); }
    // Opens a record led by its length word (the length counts the word itself); End() writes
    // the length, or `declared_length` when given.
    FrameBuilder& Record() {
        open_.push_back(body_.size());
        return U32(0);
    }
    FrameBuilder& End(uint32_t declared_length = 0) {
        const size_t at = open_.back();
        open_.pop_back();
        const uint32_t length =
            declared_length != 0 ? declared_length : static_cast<uint32_t>(body_.size() - at);
        Put(body_, at, length, 4);
        return *this;
    }
    // The body_length the header declares instead of the true one.
    FrameBuilder& DeclareBodyLength(uint32_t length) {
        declared_body_ = length;
        has_declared_body_ = true;
        return *this;
    }

    const std::string& body() const { return body_; }

    std::string Build() const {
        std::string frame(16, '\0');
        Put(frame, 0, msg_type_, 4);
        Put(frame, 4, msg_ver_, 2);
        const uint32_t body_length =
            has_declared_body_ ? declared_body_ : static_cast<uint32_t>(body_.size());
        Put(frame, 12, body_length, 4);
        frame += body_;
        frame.append(4, '\0');
        return frame;
    }

private:
    FrameBuilder& Int(uint64_t v, int width) {
        const size_t at = body_.size();
        body_.append(static_cast<size_t>(width), '\0');
        Put(body_, at, v, width);
        return *this;
    }
    static void Put(std::string& out, size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            out[at + static_cast<size_t>(i)] =
                static_cast<char>((v >> (8 * (width - 1 - i))) & 0xff);
        }
    }

    uint32_t msg_type_;
    uint16_t msg_ver_;
    std::string body_;
    std::vector<size_t> open_;
    uint32_t declared_body_ = 0;
    bool has_declared_body_ = false;
};

// The first `n` bytes of `frame` (a cut frame, its header unchanged).
inline std::string Cut(const std::string& frame, size_t n) {
    return frame.substr(0, n < frame.size() ? n : frame.size());
}

// ---- FPGA reply records --------------------------------------------------------------------
//
// A record is the gateway frame's big-endian header, a little-endian packed body and the tail.
// The layouts are written here from the FPGA path's tables, apart from the library's own, so a
// test compares two readings. Offsets count from the first header byte.

namespace fpga {

using zor::zovuv_ori::fast::LE;
using zor::zovuv_ori::fast::Chr;
using zor::zovuv_ori::fast::NulText;
using zor::zovuv_ori::fast::Unused;

inline constexpr uint32_t kRspOrderType = 2107102;
inline constexpr uint32_t kRtnOrderAckType = 2107002;
inline constexpr uint32_t kRtnOrderTradeType = 2107015;

// clang-format off
#define ZOR_TEST_ROWS_FRtnOrder(F)                  \
    F(Unused<16>,    header,                0)      \
    F(NulText<16>,   cust_id,               16)     \
    F(NulText<16>,   fund_account_id,       32)     \
    F(NulText<12>,   account_id,            48)     \
    F(LE<uint8_t>,   business_type,         60)     \
    F(LE<int64_t>,   cl_ord_no,             61)     \
    F(LE<int64_t>,   batch_cl_ord_no,       69)     \
    F(NulText<8>,    security_id,           77)     \
    F(LE<uint16_t>,  market_id,             85)     \
    F(LE<uint8_t>,   ord_status,            87)     \
    F(LE<uint8_t>,   ord_sign,              88)     \
    F(LE<int64_t>,   price,                 89)     \
    F(LE<int64_t>,   order_qty,             97)     \
    F(LE<int64_t>,   leaves_qty,            105)    \
    F(LE<int64_t>,   cum_qty,               113)    \
    F(Chr,           side,                  121)    \
    F(LE<int64_t>,   transact_time,         122)    \
    F(NulText<16>,   order_id,              130)    \
    F(NulText<10>,   cl_ord_id,             146)    \
    F(LE<int64_t>,   frozen_trade_value,    156)    \
    F(LE<int64_t>,   frozen_fee,            164)    \
    F(NulText<16>,   exec_id,               172)    \
    F(LE<int64_t>,   last_px,               188)    \
    F(LE<int64_t>,   last_qty,              196)    \
    F(LE<int64_t>,   total_value_traded,    204)    \
    F(LE<uint8_t>,   etf_trade_report_type, 212)    \
    F(Chr,           cash_margin,           213)    \
    F(LE<int64_t>,   orig_cl_ord_no,        214)    \
    F(LE<uint64_t>,  request_id,            222)    \
    F(LE<uint16_t>,  reject_code,           230)    \
    F(NulText<5>,    market_rej_code,       232)    \
    F(Chr,           exec_type,             237)    \
    F(LE<uint16_t>,  login_index,           238)    \
    F(LE<uint16_t>,  opu_id,                240)    \
    F(Unused<4>,     tail,                  242)

#define ZOR_TEST_ROWS_FRspOrder(F)                  \
    F(Unused<16>,    header,                0)      \
    F(NulText<16>,   cust_id,               16)     \
    F(NulText<16>,   fund_account_id,       32)     \
    F(NulText<12>,   account_id,            48)     \
    F(NulText<8>,    security_id,           60)     \
    F(NulText<40>,   security_symbol,       68)     \
    F(LE<uint16_t>,  market_id,             108)    \
    F(LE<int64_t>,   orig_cl_ord_no,        110)    \
    F(LE<int64_t>,   batch_cl_ord_no,       118)    \
    F(LE<int64_t>,   price,                 126)    \
    F(LE<int64_t>,   order_qty,             134)    \
    F(Chr,           side,                  142)    \
    F(LE<uint8_t>,   business_type,         143)    \
    F(Chr,           order_type,            144)    \
    F(LE<int64_t>,   frozen_trade_value,    145)    \
    F(LE<int64_t>,   frozen_fee,            153)    \
    F(LE<int64_t>,   cum_qty,               161)    \
    F(LE<int64_t>,   transact_time,         169)    \
    F(LE<uint8_t>,   ord_status,            177)    \
    F(LE<uint16_t>,  reject_code,           178)    \
    F(LE<int64_t>,   cl_ord_no,             180)    \
    F(LE<uint64_t>,  request_id,            188)    \
    F(LE<uint16_t>,  login_index,           196)    \
    F(LE<uint16_t>,  opu_id,                198)    \
    F(NulText<10>,   cl_ord_id,             200)    \
    F(Unused<4>,     tail,                  210)
// clang-format on

ZOR_LE_RECORD(TestFRtnOrder, 246, ZOR_TEST_ROWS_FRtnOrder)
ZOR_LE_RECORD(TestFRspOrder, 214, ZOR_TEST_ROWS_FRspOrder)

// One FPGA reply frame of layout R under `msg_type`, every body byte 0; fields are set by name:
//
//     fpga::Record<fpga::TestFRspOrder> rsp(fpga::kRspOrderType);
//     rsp.Put<fpga::TestFRspOrder::request_id>(uint64_t{42});
//     rsp.Put<fpga::TestFRspOrder::cust_id>("C001");
//     handler.OnMessage(8, fpga::kRspOrderType, rsp.data(), rsp.size());
template <class R>
class Record {
public:
    explicit Record(uint32_t msg_type, uint16_t msg_ver = 8) : bytes_(R::kSize, '\0') {
        FrameBuilder header(msg_type, msg_ver);
        header.DeclareBodyLength(R::kSize - 20);
        const std::string head = header.Build();
        std::memcpy(bytes_.data(), head.data(), 16);
    }
    template <class Field, class V>
    Record& Put(const V& value) {
        zor::zovuv_ori::fast::Put<Field>(bytes_.data(), value);
        return *this;
    }
    template <class Field>
    auto Get() const {
        return zor::zovuv_ori::fast::Get<Field>(bytes_.data());
    }
    const char* data() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace fpga
}  // namespace zor_test
