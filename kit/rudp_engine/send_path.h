#pragma once

#include <cstdint>

namespace tuk_impl {
namespace rudp {

struct Connection;
struct EndpointImpl;

// Waits while the connection is still being set up: 0 once it is established, 1 (with the
// thread's error text set) when it will not be.
int WaitUtilEstabulish(Connection* connection);

// The copy path for a message the socket must copy into a transmit buffer of its own:
// builds the headers and the HistoryMessage for `ep` and hands them to the data socket.
template <bool kLite>
void SendPrivate(const char* data, unsigned len, EndpointImpl* ep, unsigned frag_flag);
// The same, or with `hold` the frame is numbered and left for the history untransmitted
// (IUdpSocket::HoldPrivate): true when it was held.
template <bool kLite>
bool PrivateFrame(const char* data, unsigned len, EndpointImpl* ep, unsigned frag_flag, bool hold);

}  // namespace rudp
}  // namespace tuk_impl
