#pragma once

// Query messages: every query request and result is a field table that starts with one of the
// heads of query_heads.h, declared with ZOR_QUERY_MESSAGE instead of ZOR_WIRE_MESSAGE. That
// adds, over the engine's one cursor, the record-cursor names the request path, the dispatch
// and the public responses use:
//
//   BeginRecords / ResetRecordCursor / BeginRecordReader   -> count; on record 0 when count > 0
//   NextRecord / AdvanceRecordReader                       -> true count times, then false
//   CurrentRecordMessage / SerializeCurrentRecord          -> the message with its group cut to
//                                                            the current record (whole message
//                                                            when the group is empty; empty
//                                                            past the last record)
//
// The cursor walks the first group of the body (two levels when its records hold a group) and
// sees the records of a built message as well as of received bytes. A class with no group has
// the names too, but a call does not compile.
//
//   ZOR_QUERY_MESSAGE(VobMsgExtQueryExample_v8, 3000999, 8, 94, ZOR_ROWS_VobMsgExtQueryExample_v8)
//
// or, for a class body with names of its own (a present-record count for dispatch, say):
//
//   ZOR_WIRE_MESSAGE_LAYOUT(VobMsgX_v8, ZOR_ROWS_VobMsgX_v8)
//   class VobMsgX_v8 final : ZOR_QUERY_BASES(VobMsgX_v8) {
//       ZOR_WIRE_MESSAGE_MEMBERS(VobMsgX_v8, 3100999, 8, 94, ZOR_ROWS_VobMsgX_v8)
//   public:
//       uint32_t GetXArrayPresentCount() const {
//           return PresentRecordCount<Layout::k_VobXArray_v8>();
//       }
//   };
//
// Records of query groups are declared with ZOR_WIRE_GROUP_RECORD_FILLED: an appended record
// starts with every field at its default (spaces in text, 0 in numbers). A paged result starts
// with ZOR_ROWS_QueryResultPageHead; what follows a page is decided by query_paging.h.

#include <cstdint>
#include <string_view>

#include "client/wire/query_heads.h"
#include "client/wire/wire_message.h"

namespace zor::vob::wire {

template <class D>
class QueryRecordCursor {
public:
    // A result filled here (a test, a rejected query's answer) walks like the same bytes
    // received.
    static constexpr bool kCursorOnBuiltMessage = true;

    uint32_t BeginRecords() { return Self().CursorBegin(); }
    uint32_t ResetRecordCursor() { return Self().CursorBegin(); }
    uint32_t BeginRecordReader() { return Self().CursorBegin(); }

    bool NextRecord() { return Self().CursorNext(); }
    bool AdvanceRecordReader() { return Self().CursorNext(); }

    // Lives in the message's scratch buffer until the next call, a change of the message or
    // its end.
    std::string_view CurrentRecordMessage() { return Self().ExtractCurrentRecord(); }
    std::string_view SerializeCurrentRecord() { return Self().ExtractCurrentRecord(); }

protected:
    QueryRecordCursor() = default;

private:
    D& Self() { return static_cast<D&>(*this); }
};

}  // namespace zor::vob::wire

// The base list of a query class (see the top of the file).
#define ZOR_QUERY_BASES(Class)                              \
    public ::zor::vob::wire::Message<Class, Class##Layout>, \
        public ::zor::vob::wire::QueryRecordCursor<Class>

#define ZOR_QUERY_MESSAGE(Class, type, version, body_length, ROWS)        \
    ZOR_WIRE_MESSAGE_LAYOUT(Class, ROWS)                                  \
    class Class final : ZOR_QUERY_BASES(Class) {                          \
        ZOR_WIRE_MESSAGE_MEMBERS(Class, type, version, body_length, ROWS) \
    };
