#pragma once

// Where a frame's credentials lie, for the raw byte dumps of the log: the same field-table
// marks that keep credentials out of the print forms (::Secret, ::SecretIfSet) tell which bytes
// a dump must not show. Every message class whose table marks a credential registers itself by
// its message type when the library is loaded; nothing else lists them.

#include <cstdint>

namespace zor::vob {

// Receives one credential field: bytes [begin, end) of the frame, a string's length word
// included.
using CredentialSpanVisitor = void (*)(void* context, uint32_t begin, uint32_t end);

// Calls `visit` for each credential field of the frame at `data` (`size` bytes held, possibly
// fewer than the frame announces), found from the field table of the frame's message type.
// Returns false, calling nothing, when no class with credentials has that type.
bool VisitCredentialSpans(const char* data, uint32_t size, CredentialSpanVisitor visit,
                          void* context);

namespace wire {

using CredentialWalker = void (*)(const char* data, uint32_t size, CredentialSpanVisitor visit,
                                  void* context);

// Called at load by each class with a credential field. The first walker of a type is kept.
bool RegisterCredentialWalker(uint32_t msg_type, CredentialWalker walker);

// Overwrites the credentials of an owned frame about to be freed (`size` bytes of frame in a
// block of `capacity`), as `walker` finds them, and the block's unused tail, which may still
// hold an earlier value. The rest of the frame is left as it was.
void WipeFrameCredentials(char* data, uint32_t size, uint32_t capacity, CredentialWalker walker);

// Tests: called by WipeFrameCredentials with the wiped block, just before it is freed. Null
// (the default) calls nothing.
// A message buffer left behind when its message grows: overwritten whole before it is freed,
// since it may hold passwords set before the growth.
void WipeOutgrownBlock(char* data, uint32_t capacity);

using FreedCredentialFrameHook = void (*)(const char* data, uint32_t capacity);
void SetFreedCredentialFrameHookForTest(FreedCredentialFrameHook hook);

}  // namespace wire
}  // namespace zor::vob
