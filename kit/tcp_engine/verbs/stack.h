#pragma once

#include <cstdint>
#include <string>

namespace tuk_impl {
namespace verbs {

// The network stack behind one local IPv4 address.
class ITcpStack {
public:
    static constexpr int32_t kKernel = 0;
    static constexpr int32_t kTcpDirect = 1;

    // TCPDirect when the address's interface is found and that layer opens on it, else kernel
    // sockets; an empty address gives kernel sockets. Null when no interface holds `ip`.
    static ITcpStack* Create(const std::string& ip);
    static void Destroy(ITcpStack* stack);

    // True when several threads may drive sockets of the stack at once.
    virtual bool io_parallel_support() const { return true; }
    // One step of a stack that must be driven.
    virtual bool ReactorPerform() { return true; }
    // No thread drives the stack any more.
    virtual void ReactorTerminated() {}
    // 0: the operating system drives the sockets; 1: ReactorPerform must be called.
    virtual int drive_mode() const = 0;
    virtual ~ITcpStack() = default;
    virtual bool Open(const std::string& interface_name) { return true; }
    virtual void Close() {}

    int32_t kind;
    std::string ip;

protected:
    ITcpStack(int32_t stack_kind, const std::string& address) : kind(stack_kind), ip(address) {}
};

// Kernel sockets and epoll.
class TcpStackSk : public ITcpStack {
public:
    explicit TcpStackSk(const std::string& address) : ITcpStack(kKernel, address) {}
    int drive_mode() const override { return 0; }
};

// The interface holding `ip`: the first address entry that is up, IPv4 and equal to `ip`.
// Empty when none does.
std::string GetInterfaceName(const std::string& ip);

}  // namespace verbs
}  // namespace tuk_impl
