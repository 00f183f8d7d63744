#include "kit/tcp_engine/endpoint_register.h"

namespace tuk_impl {
namespace io_engine {

RegisterInfo& EndpointRegister::GetInstance() {
    // Never destroyed: the library's end at exit closes endpoints after the statics made
    // since it was registered are gone.
    static RegisterInfo* const info = new RegisterInfo;
    return *info;
}

void EndpointRegister::RegisterEndpoint(const Endpoint* endpoint) {
    RegisterInfo& info = GetInstance();
    std::lock_guard<std::mutex> lock(info.mutex);
    info.endpoints.insert(endpoint);
}

void EndpointRegister::UnregisterEndpoint(const Endpoint* endpoint) {
    RegisterInfo& info = GetInstance();
    std::lock_guard<std::mutex> lock(info.mutex);
    info.endpoints.erase(endpoint);
}

int EndpointRegister::VerifyEndpoint(const Endpoint* endpoint) {
    RegisterInfo& info = GetInstance();
    std::lock_guard<std::mutex> lock(info.mutex);
    return info.endpoints.count(endpoint) ? 0 : 1;
}

}  // namespace io_engine
}  // namespace tuk_impl
