#include "kit/tcp_engine/tcp_engine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>

#include <map>
#include <mutex>

#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace {

// The named engines of the process.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, TcpEngineImpl*>& Registry() {
    static std::map<std::string, TcpEngineImpl*> engines;
    return engines;
}

TcpEngineImpl* Impl(TcpEngine* e) { return static_cast<TcpEngineImpl*>(e); }

// The first IPv4 address that is up and not 127.0.0.1 exactly; empty when there is none.
std::string FirstInterfaceAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::string();
    std::string found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || a->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (std::string(text) == "127.0.0.1") continue;
        found = text;
        break;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace
}  // namespace io_engine
}  // namespace tuk_impl

// The face classes are the public ones, so their operations are defined in their namespace.
namespace tuk {
namespace io_engine {

using namespace tuk_impl::io_engine;  // NOLINT: the engine's side of the same objects

TcpEngine* TcpEngine::Create(const Property& p) {
    signal(SIGPIPE, SIG_IGN);
    const std::string name = p.GetValue("Name", std::string());
    if (name.empty()) return CreateTcpEngine(p);
    // Held while a new engine starts its threads, so a second Create of the name waits for it.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(name);
    if (it != Registry().end()) {
        ++it->second->ref_count;
        return it->second;
    }
    TcpEngineImpl* engine = CreateTcpEngine(p);
    if (engine) Registry()[name] = engine;
    return engine;
}

void TcpEngine::Destroy(TcpEngine* handle) {
    if (!handle) return;
    TcpEngineImpl* engine = Impl(handle);
    if (!engine->name.empty()) {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto it = Registry().find(engine->name);
        if (it != Registry().end() && it->second == engine) {
            if (engine->ref_count != 1) {
                --engine->ref_count;
                return;
            }
            Registry().erase(it);
        }
    }
    engine->Exit();
    delete engine;
}

int TcpEngine::GetStackType(const std::string& ip) {
    const std::string address = ip.empty() ? FirstInterfaceAddress() : ip;
    if (address.empty()) return 2;
    tuk_impl::verbs::ITcpStack* stack = tuk_impl::verbs::ITcpStack::Create(address);
    if (!stack) return 2;
    const int32_t kind = stack->kind;
    tuk_impl::verbs::ITcpStack::Destroy(stack);
    return kind == tuk_impl::verbs::ITcpStack::kKernel      ? 0
           : kind == tuk_impl::verbs::ITcpStack::kTcpDirect ? 1
                                                            : 2;
}

const char* TcpEngine::GetLastError() { return GetErrorInfo(); }

Acceptor* TcpEngine::Accept(const Property& p) { return Impl(this)->ToAccept(p); }

Endpoint* TcpEngine::Connect(const Property& p) { return Impl(this)->ToConnect(p); }

Message* TcpEngine::NewMessage(uint32_t len) { return Impl(this)->tx_message_pool.NewMessage(len); }

void TcpEngine::DeleteMessage(Message* msg) { MessageImpl::DeleteMessage(msg); }

void TcpEngine::CollectIndicator(std::string& out) { Impl(this)->CollectIndicator(out); }

}  // namespace io_engine
}  // namespace tuk
