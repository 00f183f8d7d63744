/*
 * Turns one journal record into text according to its kind byte. AppendRecordMsg splits off kind
 * and tag and hands the rest to AppendExternal for kind 0 or to AppendTyped for the others. Both
 * read the message type with ReadHead, look up a row in the journal tables, then write the tag and
 * let the row's function produce the text. When no row or printer fits, an unknown text takes its
 * place. The functions that return a string wrap the same helpers around a fresh one.
 */
#include "client/instrumentation/journal_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "client/instrumentation/journal_rows.h"

namespace zor::zovuv_ori {
namespace {

using journal::FpgaRecord;
using journal::Printer;

// Message type and version from the first six bytes; bytes a short message lacks read as 0.
struct Head {
    uint32_t msg_type;
    uint16_t msg_version;
    bool whole;  // all six bytes were there
};

Head ReadHead(const char* message, uint32_t length) {
    unsigned char b[6] = {};
    if (message != nullptr) std::memcpy(b, message, std::min<uint32_t>(length, sizeof b));
    // The bytes are big-endian: 00 2F 4D 62 gives 3100002. Widening to uint32_t comes before the
    // shift because a byte of 0x80 or more, promoted to int and shifted by 24, would run into the
    // sign bit.
    const uint32_t type = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    const auto version = static_cast<uint16_t>(b[4] << 8 | b[5]);
    return {type, version, message != nullptr && length >= sizeof b};
}

void AppendUnsigned(std::string& out, uint32_t value) {
    // Ten characters hold the largest value, 4294967295. to_chars adds no terminator, so r.ptr
    // marks the end.
    char buf[10];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendTag(std::string& out, uint8_t tag) {
    out.push_back('[');
    AppendUnsigned(out, tag);
    out.append("] ");
}

void AppendUnknownType(std::string& out, const char* decoder, const Head& head) {
    out.append(decoder);
    out.append(", Unknown MsgType: ");
    AppendUnsigned(out, head.msg_type);
    out.append(" MsgVer: ");
    AppendUnsigned(out, head.msg_version);
}

// FPGA records are received bytes printed from a fixed layout: one that came short is printed
// from a zeroed copy of full size, never read past its end.
void AppendPrint(std::string& out, Printer print, FpgaRecord record, const char* message,
                 uint32_t length) {
    // The size is 0 for kNone, so rows without a record always take the direct branch. A
    // kFRspOrder of 200 bytes is copied into 214, which leaves the last 14 zero.
    const uint32_t full = journal::FpgaRecordSize(record);
    if (length >= full) {
        out.append(print(message, length));
        return;
    }
    std::string padded(full, '\0');
    std::memcpy(padded.data(), message, length);
    out.append(print(padded.data(), full));
}

void AppendTyped(std::string& out, journal::TypedSide side, const char* decoder,
                 const char* message, uint32_t length, uint8_t kind, uint8_t tag) {
    const Head head = ReadHead(message, length);
    // A message under six bytes is not looked up, even if its four type bytes are complete; the
    // text still shows what could be read.
    if (!head.whole) return AppendUnknownType(out, decoder, head);
    const journal::TypedRow* row = nullptr;
    switch (journal::FindTypedRow(side, head.msg_type, kind, &row)) {
        case journal::TypedMatch::kFound:
            AppendTag(out, tag);
            // A row's append gets the bytes as received, without the padding that AppendPrint
            // gives short records.
            if (row->append != nullptr) return row->append(message, length, out);
            return AppendPrint(out, row->print, row->record, message, length);
        case journal::TypedMatch::kUnknownKind:
            out.append("Unknown BinaryDataType: ");
            return AppendUnsigned(out, kind);
        case journal::TypedMatch::kUnknownType:
            break;
    }
    AppendUnknownType(out, decoder, head);
}

constexpr char kCashDecoder[] = "DeserializeAPICashMsg";
constexpr char kMarginDecoder[] = "DeserializeAPIMarginMsg";

void AppendExternal(std::string& out, const char* bytes, uint32_t length, uint8_t tag) {
    static constexpr char kDecoder[] = "DeserializeExternalMsg";
    const Head head = ReadHead(bytes, length);
    if (!head.whole) return AppendUnknownType(out, kDecoder, head);
    const journal::ExternalRow* row = journal::FindExternalRow(head.msg_type);
    if (row == nullptr) return AppendUnknownType(out, kDecoder, head);
    if (row->append != nullptr) {
        AppendTag(out, tag);
        return row->append(bytes, length, out);
    }
    const Printer print = row->print ? row->print : journal::FpgaRecordPrinter(row->record);
    // A record whose printer is not part of this build cannot be decoded.
    if (print == nullptr) return AppendUnknownType(out, kDecoder, head);
    AppendTag(out, tag);
    AppendPrint(out, print, row->record, bytes, length);
}

}  // namespace

std::string FormatUnsigned(uint32_t value) {
    std::string out;
    AppendUnsigned(out, value);
    return out;
}

void AppendRecordMsg(const void* record, uint32_t length, std::string& out) {
    const auto* bytes = static_cast<const char*>(record);
    // A null record counts as empty, which makes kind and tag 0 and ends in
    // "DeserializeExternalMsg, Unknown MsgType: 0 MsgVer: 0".
    if (bytes == nullptr) length = 0;
    // Kind and tag bytes a record lacks read as 0; its message is then empty.
    const auto kind = static_cast<uint8_t>(length >= 1 ? bytes[0] : 0);
    const auto tag = static_cast<uint8_t>(length >= 2 ? bytes[1] : 0);
    const char* message = length >= 2 ? bytes + 2 : nullptr;
    const uint32_t message_length = length >= 2 ? length - 2 : 0;
    if (kind == 0) return AppendExternal(out, message, message_length, tag);
    // The cast above makes kind unsigned: a byte of 0xC8 is 200 and goes to the margin side, where
    // a signed char would be negative and pass this test.
    if (kind <= 50) {
        return AppendTyped(out, journal::TypedSide::kCash, kCashDecoder, message, message_length,
                           kind, tag);
    }
    AppendTyped(out, journal::TypedSide::kMargin, kMarginDecoder, message, message_length, kind,
                tag);
}

std::string SerializeRecordMsg(const void* record, uint32_t length) {
    std::string out;
    AppendRecordMsg(record, length, out);
    return out;
}

// The tag arrives as an argument here, so message must start at the type bytes, not at a record's
// two-byte prefix.
std::string DeserializeExternalMsg(const void* message, uint32_t length, uint8_t tag) {
    std::string out;
    AppendExternal(out, static_cast<const char*>(message), length, tag);
    return out;
}

std::string DeserializeAPICashMsg(const void* message, uint32_t length, uint8_t kind, uint8_t tag) {
    std::string out;
    AppendTyped(out, journal::TypedSide::kCash, kCashDecoder, static_cast<const char*>(message),
                length, kind, tag);
    return out;
}

std::string DeserializeAPIMarginMsg(const void* message, uint32_t length, uint8_t kind,
                                    uint8_t tag) {
    std::string out;
    AppendTyped(out, journal::TypedSide::kMargin, kMarginDecoder,
                static_cast<const char*>(message), length, kind, tag);
    return out;
}

}  // namespace zor::zovuv_ori
