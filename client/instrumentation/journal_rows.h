#pragma once

// The rows the journal decoders look messages up in, and where the layers above the wire add
// theirs.
//
// Kind 0 (a raw frame) has one fixed table of every gateway message type and FPGA record
// (ExternalRows). A wire row prints the wire class over the bytes. An FPGA record row names a
// printer slot that the layer owning the record fills (SetFpgaRecordPrinter).
//
// The typed kinds (1-50 cash, 51-255 margin) print the public object the application saw. Those
// objects live above this component, so their rows are registered from above (RegisterTypedRows)
// by a load-time initialiser; the message classes keep theirs in one table per side
// (client/messages/journal/typed_journal_rows.cc), which also fills the fast requests' record
// printers. The shape of a table:
//
//     const TypedRow kCashRows[] = {
//         {3100002, kAnyKind, &PrintResult},          // the kind is ignored
//         {2001015, 10, &PrintMappingReturn},         // a row split by kind: kind 10 ...
//         {2001015, kAnyKind, &PrintReturn},          // ... and every other kind
//         {2107102, 6, &PrintCancel, FpgaRecord::kFRspOrder},
//     };
//     const bool kCashRowsRegistered = RegisterTypedRows(TypedSide::kCash, kCashRows, 4);
//
// A type with no row gives the decoder's unknown-type text; a type whose rows all name other
// kinds gives "Unknown BinaryDataType: <kind>".
//
// Rows are registered before any journal writer runs and are never removed; the decoders only
// read them, from any number of writer threads.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zor::zovuv_ori::journal {

// Prints one message from the journal's bytes, which live for the call only.
using Printer = std::string (*)(const char* message, uint32_t length);
// The same, appending the text to `out` (the journal's writer keeps one buffer for all lines).
using Appender = void (*)(const char* message, uint32_t length, std::string& out);

// The wire class over the received bytes (wrapped, not copied), and its print text.
template <class Wire>
std::string PrintWire(const char* message, uint32_t length) {
    Wire wire(message, length);
    return wire.ToString();
}
template <class Wire>
void AppendWire(const char* message, uint32_t length, std::string& out) {
    const Wire wire(message, length);
    wire.AppendText(out);
}

// The fixed-size records of the FPGA channel. They are printed from a pointer to the whole
// record; a record journaled short is first copied into a zeroed record of full size.
enum class FpgaRecord : uint8_t {
    kNone,
    kQReqNewOrder,     // fast order request, 127 bytes
    kQReqCancelOrder,  // fast cancel request, 106 bytes
    kFRtnOrder,        // order return, 246 bytes (trade report and acknowledgement)
    kFRspOrder,        // order answer, 214 bytes
};
inline constexpr uint32_t kFpgaRecordCount = 5;

constexpr uint32_t FpgaRecordSize(FpgaRecord record) {
    switch (record) {
        case FpgaRecord::kQReqNewOrder:
            return 127;
        case FpgaRecord::kQReqCancelOrder:
            return 106;
        case FpgaRecord::kFRtnOrder:
            return 246;
        case FpgaRecord::kFRspOrder:
            return 214;
        case FpgaRecord::kNone:
            break;
    }
    return 0;
}

// Installs the kind-0 printer of an FPGA record. The first printer of a record is kept; a
// record without one prints as an unknown type.
bool SetFpgaRecordPrinter(FpgaRecord record, Printer print);
Printer FpgaRecordPrinter(FpgaRecord record);

// One row of the kind-0 table: a wire class (print set) or an FPGA record (record set).
struct ExternalRow {
    uint32_t msg_type;
    const char* name;  // the class or record name its text begins with
    Printer print;
    FpgaRecord record;
    Appender append = nullptr;  // print's text into the caller's buffer, where there is one
};

// The kind-0 table, ordered by msg_type.
const ExternalRow* ExternalRows();
size_t ExternalRowCount();
// The row of `msg_type`, or null.
const ExternalRow* FindExternalRow(uint32_t msg_type);

// Typed rows.
enum class TypedSide : uint8_t { kCash, kMargin };
inline constexpr int16_t kAnyKind = -1;

struct TypedRow {
    uint32_t msg_type;
    int16_t kind;  // the kind this row serves, or kAnyKind for every kind not named
    Printer print;
    FpgaRecord record = FpgaRecord::kNone;  // an FPGA record is padded to full size first
    // print's text appended to the writer's buffer, where the class can (no text of its own
    // made for every record); not for an FPGA record.
    Appender append = nullptr;
};

// Adds `count` rows of one side; the array must live as long as the process. Returns false when
// the registry is full (the rows are then not used).
bool RegisterTypedRows(TypedSide side, const TypedRow* rows, size_t count);

enum class TypedMatch : uint8_t { kUnknownType, kUnknownKind, kFound };
// The row serving (msg_type, kind): an exact kind first, then kAnyKind; the first registered
// wins among equals.
TypedMatch FindTypedRow(TypedSide side, uint32_t msg_type, uint8_t kind, const TypedRow** row);

}  // namespace zor::zovuv_ori::journal
