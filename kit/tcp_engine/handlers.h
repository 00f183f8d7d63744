#pragma once

#include <cstdint>

#include "kit/foundation/export.h"
#include "kit/foundation/property.h"
#include "kit/tcp_engine/face_types.h"

// The callback interfaces of the TCP engine. The first four are the kit's public interfaces,
// which the engine names through tuk_impl::io_engine, so an application's handler object is
// called through exactly the class it implements.
namespace tuk {
namespace io_engine {

class ZOR_API EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void OnEvent(Endpoint* endpoint, Event* event) = 0;
};

class ZOR_API ConnectHandler {
public:
    virtual ~ConnectHandler() = default;
    // `p` starts empty; keys put into it apply to the endpoint.
    virtual void OnConnect(Endpoint* endpoint, Property& p) = 0;
};

class ZOR_API MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // 0 when every byte was consumed; 1 after set_follow_up, when a part stays for later. A
    // message that the follow-up makes longer than the engine's "MaxMessageLength" ends the
    // connection.
    virtual int OnMessage(Message* msg) = 0;
};

class ZOR_API HeartbeatHandler {
public:
    virtual ~HeartbeatHandler() = default;
    virtual void SendHBMsg(Endpoint* endpoint) = 0;
    virtual uint32_t GetPeriodMilli() = 0;
};

}  // namespace io_engine
}  // namespace tuk

namespace tuk_impl {
namespace io_engine {

struct EndpointHeader;

class AcceptHandler {
public:
    virtual ~AcceptHandler() = default;
    // `p` starts empty; keys put into it apply to the new endpoint.
    virtual void OnAccept(Endpoint* endpoint, Property& p) = 0;
};

class DecodeTemplate {
public:
    virtual ~DecodeTemplate() = default;
    // Given the `len` bytes held so far, starting with the next message's first byte:
    //   below 0   it cannot tell yet: the bytes stay, and it is asked again when more arrive;
    //   0         the bytes are no message: everything held is discarded (and logged);
    //   above 0   the message's whole length. It is delivered once that many bytes are held;
    //             a length above the engine's "MaxMessageLength" ends the connection.
    virtual int MessageLength(const char* data, uint32_t len) = 0;
};

// Hooks the actors run around each receive call ("PreRecvHandler"), with the connection's
// shared context; `result` is the receive call's result.
class PreRecvHandler {
public:
    virtual ~PreRecvHandler() = default;
    virtual void OnPreRecv(void* share_ctx) = 0;
    virtual void OnPostRecv(void* share_ctx, int32_t result) = 0;
};

// Hooks the actors run before a message's first byte is written and after every gather write
// ("PreSendHandler"). OnPreSend answers 1 (send it, do not ask again), 0 (send it) or anything
// else (count it as sent without writing a byte).
class PreSendHandler {
public:
    virtual ~PreSendHandler() = default;
    virtual int32_t OnPreSend(void* share_ctx, Message* msg, EndpointHeader* header) = 0;
    virtual void OnPostSend(void* share_ctx, int32_t result) = 0;
};

// What the engine installs where an endpoint names no handler, or after it is shut down.
class EventHandlerBlank : public EventHandler {
public:
    void OnEvent(Endpoint*, Event*) override {}
};

// Refuses every accepted connection by closing it silently.
class AcceptHandlerBlank : public AcceptHandler {
public:
    void OnAccept(Endpoint* endpoint, Property&) override;
};

// Consumes and drops everything.
class MessageHandlerBlank : public MessageHandler {
public:
    int OnMessage(Message*) override { return 0; }
};

class DecodeTemplateBlank : public DecodeTemplate {
public:
    int MessageLength(const char*, uint32_t) override { return 0; }
};

// Never due: its period is 0xFFFFFFFF ms.
class HeartbeatHandlerBlank : public HeartbeatHandler {
public:
    void SendHBMsg(Endpoint*) override {}
    uint32_t GetPeriodMilli() override { return 0xFFFFFFFFu; }
};

}  // namespace io_engine
}  // namespace tuk_impl
