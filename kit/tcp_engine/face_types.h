#pragma once

// The TCP engine's face types are the kit's public classes: they live in tuk::io_engine, the
// namespace the library exports, and the engine names them through these declarations. A
// public handle is therefore the engine's own object, and an application's handler is called
// through exactly the class it implements.
namespace tuk {
namespace io_engine {
class TcpEngine;
class Endpoint;
class Message;
class Event;
class EventHandler;
class ConnectHandler;
class MessageHandler;
class HeartbeatHandler;
}  // namespace io_engine
}  // namespace tuk

namespace tuk_impl {
namespace io_engine {
using tuk::io_engine::ConnectHandler;
using tuk::io_engine::Endpoint;
using tuk::io_engine::Event;
using tuk::io_engine::EventHandler;
using tuk::io_engine::HeartbeatHandler;
using tuk::io_engine::Message;
using tuk::io_engine::MessageHandler;
using tuk::io_engine::TcpEngine;
}  // namespace io_engine
}  // namespace tuk_impl
