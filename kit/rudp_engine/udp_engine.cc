/*
 * Stops an engine and then deletes it, and hands out the calling thread's own error text.
 */
#include "kit/rudp_engine/udp_engine.h"

#include "kit/rudp_engine/error_info.h"

namespace tuk_impl {
namespace rudp {

void UdpEngine::Destroy(UdpEngine* engine) {
    if (!engine) return;
    engine->Stop();
    delete engine;
}

const char* UdpEngine::GetLastError() { return GetErrorInfo(); }

}  // namespace rudp
}  // namespace tuk_impl
