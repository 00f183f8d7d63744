#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/rudp_face.h"

namespace tuk_impl {
namespace rudp {

// Sees the payload of each lite frame taken in order, on the receive thread. Lite frames carry
// nothing for applications; a test peer standing in for the FPGA order path reads them here.
class LiteObserver {
public:
    virtual ~LiteObserver() = default;
    virtual void OnLite(tuk::rudp::Endpoint* ep, const char* payload, uint32_t len) = 0;
};

// The reliable-UDP engine as its users see it; UdpEngineImpl is the only implementation.
// Failures are reported by a null pointer or a nonzero int with a text of at most 255
// characters in the calling thread's error buffer (GetLastError); nothing throws. The public
// engine is an empty base of this object, at its address.
class UdpEngine : public tuk::rudp::UdpEngine {
public:
    virtual ~UdpEngine() = default;

    // Opens a connection to the bag's "RemoteIp" and "RemotePort"; null on failure.
    virtual Endpoint* Connect(Property& props) = 0;
    // Starts the engine's four threads; the bag is not read.
    virtual void Start(Property props) = 0;
    virtual void Stop() = 0;
    // The engine's indicator document; 0.
    virtual int CollectIndicator(std::string& out) = 0;
    // Transmit and receive buffer counts of the control socket.
    virtual unsigned GetTxRingBufNum() = 0;
    virtual unsigned GetRxRingBufNum() = 0;
    // A buffer of the data socket for a zero-copy send of `size` bytes; null when none.
    virtual char* NewBuffer(unsigned size) = 0;
    virtual char* NewLiteBuffer(unsigned size) = 0;
    // Gives a buffer from NewBuffer or NewLiteBuffer back without sending it.
    virtual void DeleteBuffer(char* buf) = 0;
    // Test peers only, before Start; null (the default) shows nothing.
    virtual void SetLiteObserver(LiteObserver*) {}

    // A new engine, initialised and not started; null with the error text set on failure.
    static UdpEngine* Create(Property& props);
    // Stop, then delete; nothing for null.
    static void Destroy(UdpEngine* engine);
    // The calling thread's error text; empty when none was set.
    static const char* GetLastError();
    // 2 when an ef_vi socket opens its driver on the interface of `ip`, 1 when only a kernel
    // UDP socket can, 0 otherwise.
    static int GetStackType(std::string& ip);
};

}  // namespace rudp
}  // namespace tuk_impl
