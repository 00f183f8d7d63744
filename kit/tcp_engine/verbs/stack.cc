/*
 * Chooses the network stack for a local address. Create maps the address to its interface, tries
 * the TCPDirect layer there if one is installed and its library is usable, and otherwise falls
 * back to kernel sockets. Destroy closes before it deletes.
 */
#include "kit/tcp_engine/verbs/stack.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "kit/tcp_engine/verbs/tcp_direct.h"

namespace tuk_impl {
namespace verbs {

std::string GetInterfaceName(const std::string& ip) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string name;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || a->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (ip == text) {
            name = a->ifa_name;
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

ITcpStack* ITcpStack::Create(const std::string& ip) {
    if (!ip.empty()) {
        const std::string interface_name = GetInterfaceName(ip);
        if (interface_name.empty()) return nullptr;
        const TcpDirectLayer* zf = GetTcpDirectLayer();
        if (zf && TcpDirectLibrary::Get().usable()) {
            ITcpStack* stack = zf->new_stack(ip);
            if (stack && stack->Open(interface_name)) return stack;
            // Takes null too, so a failed builder and a failed Open both go on to kernel sockets.
            Destroy(stack);
        }
    }
    auto* stack = new TcpStackSk(ip);
    stack->Open("");
    return stack;
}

void ITcpStack::Destroy(ITcpStack* stack) {
    if (!stack) return;
    stack->Close();
    delete stack;
}

}  // namespace verbs
}  // namespace tuk_impl
