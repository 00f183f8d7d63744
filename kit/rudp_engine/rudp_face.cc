/*
 * Carries each call on the public engine and connection handles over to the implementation in
 * tuk_impl. A member call first goes through an Impl overload, which turns the handle back into
 * the engine's own type, while the static UdpEngine calls name the implementation class directly.
 * Arguments and results pass through unchecked, and no state is kept here. The implementation
 * class has to declare each forwarded name itself: otherwise lookup would find the inherited
 * handle method, and the call would recurse without end.
 */
#include "kit/rudp_engine/rudp_face.h"

#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/udp_engine.h"

namespace tuk {
namespace rudp {

namespace {

// The cast is checked only at compile time, so `ep` has to point to an endpoint the engine made;
// the protected constructor keeps users from creating a bare handle.
tuk_impl::rudp::Endpoint* Impl(Endpoint* ep) { return static_cast<tuk_impl::rudp::Endpoint*>(ep); }

tuk_impl::rudp::UdpEngine* Impl(UdpEngine* e) { return static_cast<tuk_impl::rudp::UdpEngine*>(e); }

}  // namespace

void Endpoint::Close(int how) { Impl(this)->Close(how); }

int Endpoint::send_msg(const char* data, unsigned int len) {
    return Impl(this)->send_msg(data, len);
}

int Endpoint::SendLiteMsg(const char* data, unsigned int len) {
    return Impl(this)->SendLiteMsg(data, len);
}

int Endpoint::send_msg_zero_copy_safe(const char* buf, unsigned int len) {
    return Impl(this)->send_msg_zero_copy_safe(buf, len);
}

int Endpoint::send_msg_zero_copy_unsafe(const char* buf, unsigned int len) {
    return Impl(this)->send_msg_zero_copy_unsafe(buf, len);
}

int Endpoint::send_lite_msg_zero_copy_safe(const char* buf, unsigned int len) {
    return Impl(this)->send_lite_msg_zero_copy_safe(buf, len);
}

int Endpoint::send_lite_msg_zero_copy_unsafe(const char* buf, unsigned int len) {
    return Impl(this)->send_lite_msg_zero_copy_unsafe(buf, len);
}

void Endpoint::SendWarm() { Impl(this)->SendWarm(); }

uint64_t Endpoint::EndpointId() { return Impl(this)->EndpointId(); }

std::string Endpoint::remote_ip() { return Impl(this)->remote_ip(); }

unsigned short Endpoint::remote_ctrl_port() { return Impl(this)->remote_ctrl_port(); }

unsigned short Endpoint::remote_data_port() { return Impl(this)->remote_data_port(); }

// Passes on a reference, not a copy, so it lasts only as long as the string behind it; remote_ip
// gives the caller a string of its own.
const std::string& Endpoint::local_ip() { return Impl(this)->local_ip(); }

unsigned short Endpoint::local_ctrl_port() { return Impl(this)->local_ctrl_port(); }

unsigned short Endpoint::local_data_port() { return Impl(this)->local_data_port(); }

UdpEngine* UdpEngine::Create(Property& p) { return tuk_impl::rudp::UdpEngine::Create(p); }

// A null handle stays null through the cast, so the engine's Destroy is the one that has to handle
// it.
void UdpEngine::Destroy(UdpEngine* e) { tuk_impl::rudp::UdpEngine::Destroy(Impl(e)); }

const char* UdpEngine::GetLastError() { return tuk_impl::rudp::UdpEngine::GetLastError(); }

int UdpEngine::GetStackType(std::string& ip) { return tuk_impl::rudp::UdpEngine::GetStackType(ip); }

Endpoint* UdpEngine::Connect(Property& p) { return Impl(this)->Connect(p); }

// `p` arrived as the caller's copy; the engine gets one more, gone when Start returns.
void UdpEngine::Start(Property p) { Impl(this)->Start(p); }

void UdpEngine::Stop() { Impl(this)->Stop(); }

int UdpEngine::CollectIndicator(std::string& out) { return Impl(this)->CollectIndicator(out); }

unsigned int UdpEngine::GetTxRingBufNum() { return Impl(this)->GetTxRingBufNum(); }

unsigned int UdpEngine::GetRxRingBufNum() { return Impl(this)->GetRxRingBufNum(); }

char* UdpEngine::NewBuffer(unsigned int size) { return Impl(this)->NewBuffer(size); }

char* UdpEngine::NewLiteBuffer(unsigned int size) { return Impl(this)->NewLiteBuffer(size); }

void UdpEngine::DeleteBuffer(char* buffer) { Impl(this)->DeleteBuffer(buffer); }

}  // namespace rudp
}  // namespace tuk
