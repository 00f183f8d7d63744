#pragma once

// Which process the library is: the one whose Init succeeded. A child made by fork() has copies
// of that process's objects, connections, journals and logs, but none of its threads: it may use
// nothing of the library, and however it ends it must not touch the parent's session.

namespace zor {
namespace zovuv_ori {
namespace process_owner {

// Init succeeded in the calling process: the library is this process's. `in_child` runs in
// every child that fork() makes from then on, after the library's own marks (the logs muted);
// registered once.
void Claim(void (*in_child)());
// True while no process claimed the library, and in the one that did; false in its children,
// also in those made without fork()'s handlers. One getpid(): never for the order path.
bool InOwner();
// Tells a child, once, on standard error (the logs are the parent's files) that it may use
// nothing of the library.
void TellChild();

}  // namespace process_owner
}  // namespace zovuv_ori
}  // namespace zor
