#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/export.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/handlers.h"

// The reliable-UDP engine as the kit's users see it. Both classes are empty handles: the
// engine's objects derive from them, so a public pointer is the address of the engine's own
// object, and every operation forwards to the engine's operation of the same name.
namespace tuk {
namespace rudp {

// One connection. Sends return 0 sent, 1 failed, 5 would block; the reason is in the calling
// thread's UdpEngine::GetLastError.
class ZOR_API Endpoint {
public:
    // Starts closing the connection; with 1 the user gets no closed event for it.
    void Close(int how);
    int send_msg(const char* data, unsigned int len);
    int SendLiteMsg(const char* data, unsigned int len);
    // Buffers from UdpEngine::NewBuffer (NewLiteBuffer for the lite forms), sent in place; the
    // engine owns a buffer once it is sent. The unsafe forms expect a single sending thread.
    int send_msg_zero_copy_safe(const char* buf, unsigned int len);
    int send_msg_zero_copy_unsafe(const char* buf, unsigned int len);
    int send_lite_msg_zero_copy_safe(const char* buf, unsigned int len);
    int send_lite_msg_zero_copy_unsafe(const char* buf, unsigned int len);
    void SendWarm();

    uint64_t EndpointId();
    std::string remote_ip();
    unsigned short remote_ctrl_port();
    unsigned short remote_data_port();
    // The engine's address and ports.
    const std::string& local_ip();
    unsigned short local_ctrl_port();
    unsigned short local_data_port();

protected:
    Endpoint() = default;
    ~Endpoint() = default;
};

class ZOR_API UdpEngine {
public:
    // An engine, initialised and not started; null on failure, the reason in GetLastError.
    static UdpEngine* Create(Property& p);
    // Stops and frees the engine; nothing for null.
    static void Destroy(UdpEngine* e);
    // The calling thread's last error text.
    static const char* GetLastError();
    // 0 for an empty address or none that opens, 1 kernel UDP, 2 ef_vi.
    static int GetStackType(std::string& ip);

    // Connects to "RemoteIp" and "RemotePort"; the handshake completes later and is reported
    // through the connect handler. Null on failure.
    Endpoint* Connect(Property& p);
    // Starts the engine's threads; the bag is not read.
    void Start(Property p);
    void Stop();
    int CollectIndicator(std::string& out);
    unsigned int GetTxRingBufNum();
    unsigned int GetRxRingBufNum();
    // A send buffer of `size` payload bytes for the zero-copy sends; null when none is free or
    // `size` is above 1 MiB, the longest message.
    char* NewBuffer(unsigned int size);
    char* NewLiteBuffer(unsigned int size);
    // Gives back a buffer that was not sent.
    void DeleteBuffer(char* buffer);

protected:
    UdpEngine() = default;
    ~UdpEngine() = default;
};

}  // namespace rudp
}  // namespace tuk
