/*
 * Builds a client session from its settings and takes it down again. The constructor reads the
 * settings and runs Build, which checks them, makes the main connection and an optional FPGA one,
 * starts both, picks the login kind and puts the state context into its first state. Connection
 * events and messages go to the contexts, while the application's handlers are given to the state
 * factory. Build stops at the first failure, and Release then clears whatever exists. Release also
 * serves the destructor, and its order matters because the parts point at one another.
 */
#include "client/session/session_facade.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "client/session/log_sink.h"
#include "client/session/properties_impl.h"
#include "client/session/transport/rudp_kit.h"
#include "client/session/states/session_state_factories.h"
#include "client/session/transport/tcp_direct_connection_impl.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/session/transport/udp_engine.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;
using api::impl::TCPDirectConnectionImpl;
using api::impl::UDPConnectionImpl;

// Both the log line and the exception carry this fixed text; the actual reason is in the line
// logged before it.
constexpr const char* kConstructFail = "SessionFacade construct fail. ";
// The highest group id accepted, for the main and the FPGA connection alike.
constexpr uint8_t kMaxGroupId = 15;

std::string N(int64_t value) { return std::to_string(value); }

void Error(const std::string& text) { ZOR_SESSION_LOG(LogLevel::kError, text); }

// Applied to the main and the FPGA callback thread mode; only 1 and 2 pass.
bool ValidThreadMode(uint8_t mode) { return mode == 1 || mode == 2; }

std::string GroupIdText(uint8_t group_id) {
    return "Invalid group_id. must be in range [0, " + N(kMaxGroupId) + "]. what: " + N(group_id);
}

bool SupportTcpDirect(const std::string& ip) {
    return api::impl::io_engine::TcpEngine::GetStackType(ip) == 1;
}

// With 1_is_use_udpengine any stack the engine finds on the address will do; without, only
// ef_vi. A refusal that the key would undo says so: an ordinary interface has the kernel's
// stack only.
bool CheckRudpAddress(api::impl::UDPEngine& engine, const SessionFacadeConfig& config,
                      const std::string& ip) {
    if (config.is_use_udpengine ? api::impl::SupportRudpAnyStack(engine.kit(), ip)
                                : api::impl::SupportRudpEfvi(engine.kit(), ip))
        return true;
    Error(ip + " does not support rudp, please check and try again!");
    // The second probe runs only when the first asked for ef_vi alone. With the key already set,
    // any stack has been tried and the hint would be of no use.
    if (!config.is_use_udpengine && api::impl::SupportRudpAnyStack(engine.kit(), ip))
        Error(ip +
              " has no ef_vi interface, only the kernel's UDP stack: set 1_is_use_udpengine to 1 "
              "to run reliable UDP over it");
    return false;
}

// Stops the connection's threads and detaches its handlers; the object stays valid, so a call
// still reaching it from the other connection's threads finds a closed connection.
void Retire(api::Connection* connection) {
    // The cast gives null for the other type and for a null connection, so Retire may be called on
    // a connection that was never made.
    if (auto* tcp = dynamic_cast<TCPDirectConnectionImpl*>(connection)) tcp->Destroy();
    if (auto* udp = dynamic_cast<UDPConnectionImpl*>(connection)) udp->Destroy();
}

}  // namespace

SessionFacade::SessionFacade(const api::PropertiesImpl& properties,
                             api::SessionMessageHandler* message_handler,
                             api::SessionEventHandler* event_handler,
                             api::SessionMessageHandler* fpga_message_handler,
                             api::impl::UDPEngine* udp_engine)
    : message_handler(message_handler),
      event_handler(event_handler),
      fpga_message_handler(fpga_message_handler) {
    // A caller may supply its own engine; null selects the common instance.
    if (udp_engine == nullptr) udp_engine = &api::impl::UDPEngine::Instance();
    bool built = false;
    try {
        // Made inside the try, as is the reading of the settings, so an exception from either is
        // logged and ends in the same clean-up as a false from Build.
        context = std::make_unique<api::SessionStateContext>();
        built = Build(SessionFacadeConfig::Read(properties), udp_engine);
    } catch (const std::exception& e) {
        Error(std::string("SessionFacade construct error. what: ") + e.what());
    }
    if (!built) {
        ZOR_SESSION_LOG(LogLevel::kInfo, kConstructFail);
        // The destructor does not run for an object whose constructor throws, so the parts already
        // made must be taken down here, in Release's order.
        Release();
        throw std::runtime_error(kConstructFail);
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "SessionFacade construct success. ");
}

SessionFacade::~SessionFacade() { Release(); }

// Returns false at the first failure, leaving what it has made in the members for Release. The
// steps depend on each other: connections exist before they are started, the factory needs the
// context and the main connection, and the context needs a state from the factory.
bool SessionFacade::Build(const SessionFacadeConfig& config, api::impl::UDPEngine* udp_engine) {
    if (!ValidThreadMode(config.callback_thread_mode)) {
        Error("Invalid callback_thread_mode. what: " + N(config.callback_thread_mode));
        return false;
    }
    if (config.group_id > kMaxGroupId) {
        Error(GroupIdText(config.group_id));
        return false;
    }
    // The FPGA settings are checked even when no FPGA address is given, so a bad value there fails
    // the construction of a session that has no FPGA connection.
    if (!ValidThreadMode(config.fpga_callback_thread_mode)) {
        Error("callback_thread_mode is invalid! " + N(config.fpga_callback_thread_mode));
        return false;
    }
    if (config.fpga_group_id > kMaxGroupId) {
        Error(GroupIdText(config.fpga_group_id));
        return false;
    }
    // Both connections are made before either is started, so an unsuitable FPGA address is found
    // before the main connection's Init runs.
    if (!MakeConnection(config, udp_engine)) return false;
    if (!MakeFpgaConnection(config, udp_engine)) return false;
    // Set before the context is handed to the connection as its handler.
    context->function_flag = config.FunctionFlag();

    api::Connection::InitParam param;
    // The context stands between the connection and the application: it receives both events and
    // messages, and the application's own handlers go to the factory further down.
    param.event_handler = context.get();
    param.message_handler = context.get();
    if (!config.MainInitParam(param)) return false;
    const int32_t result = connection->Init(param);
    if (result != 0) {
        Error("Connection Init Fail! error_code:" + N(result));
        return false;
    }

    // The FPGA channel gets its own context, tied to the main one, so its events do not arrive as
    // those of the main connection. It is made even when there is no FPGA connection.
    fpga_context = std::make_unique<FPGAContext>(context.get());
    api::Connection::InitParam fpga_param;
    fpga_param.event_handler = fpga_context.get();
    fpga_param.message_handler = fpga_context.get();
    // Runs whether or not an FPGA connection exists, and a false here ends the construction either
    // way.
    if (!config.FpgaInitParam(fpga_param)) return false;
    if (fpga_connection != nullptr) {
        const int32_t fpga_result = fpga_connection->Init(fpga_param);
        if (fpga_result != 0) {
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "FPGA Connection Init Fail! error_code:" + N(fpga_result));
            // An address that was given but cannot be started fails the whole session; only an
            // empty address means going on without FPGA.
            fpga_connection.reset();
            return false;
        }
    }

    // A non-empty vob_user selects the user login, an empty one the anonymous login. Only the user
    // login is given the FPGA connection and its message handler.
    if (!config.vob_user.empty()) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Use VOB User Login. ");
        auto user = std::make_unique<SessionStateFactoryUserLogin>();
        // A plain pointer: the facade keeps ownership, and it is null when no FPGA address was
        // set. It has to be filled in before the factory's Init below.
        user->fpga_connection = fpga_connection.get();
        user->fpga_message_handler = fpga_message_handler;
        factory = std::move(user);
    } else {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Use VOB Anon Login. ");
        factory = std::make_unique<SessionStateFactoryAnonLogin>();
    }
    const int32_t factory_result =
        factory->Init(context.get(), connection.get(), message_handler, event_handler);
    if (factory_result != 0) {
        Error("SessionStateFactory Init Fail! error_code:" + N(factory_result));
        return false;
    }
    // The first state comes from the factory, so this can only follow the factory's own Init.
    const int32_t context_result = context->Init(factory->GetState(api::kSessionInit), "Init");
    if (context_result != 0) {
        Error("SessionStateContext Init Fail! error_code:" + N(context_result));
        return false;
    }
    return true;
}

// Protocol 0 gives TCP and 1 reliable UDP; other values are refused. The address checks come
// before the object is made, so `connection` stays null on failure. The connection is not started
// here.
bool SessionFacade::MakeConnection(const SessionFacadeConfig& config,
                                   api::impl::UDPEngine* udp_engine) {
    const std::string& ip = config.bind_ip_address;
    switch (config.connection_protocol) {
        case 0:
            // is_tcp_direct only adds the checks: the engine picks its socket stack by address.
            if (config.is_tcp_direct) {
                if (ip.empty()) {
                    Error("Use TcpEngine, bind_ip_address cannot be empty!");
                    return false;
                }
                if (!SupportTcpDirect(ip)) {
                    Error(ip + " does not support tcp_direct, please check and try again!");
                    return false;
                }
            }
            ZOR_SESSION_LOG(LogLevel::kInfo, "Use TcpEngine");
            connection = std::make_unique<TCPDirectConnectionImpl>();
            return true;
        case 1:
            // Reliable UDP needs a local address in every case, whereas TCP insists on one only
            // with is_tcp_direct.
            if (ip.empty()) {
                Error("Use Rudp, bind_ip_address cannot be empty!");
                return false;
            }
            if (!CheckRudpAddress(*udp_engine, config, ip)) return false;
            ZOR_SESSION_LOG(LogLevel::kInfo, "Use RUDP");
            connection = std::make_unique<UDPConnectionImpl>(udp_engine);
            return true;
        default:
            Error("connection_protocol parameter invalid !");
            return false;
    }
}

// An empty address counts as success and leaves fpga_connection null, which is why Build tests the
// pointer before starting it. With an address, the same rudp check applies as for the main
// connection, including the 1_is_use_udpengine choice.
bool SessionFacade::MakeFpgaConnection(const SessionFacadeConfig& config,
                                       api::impl::UDPEngine* udp_engine) {
    const std::string& ip = config.fpga_bind_ip_address;
    if (ip.empty()) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "fpga_bind_ip_address is empty, not support FPGA mode.");
        return true;
    }
    if (!CheckRudpAddress(*udp_engine, config, ip)) return false;
    ZOR_SESSION_LOG(LogLevel::kInfo, "FPGA Use Rudp. ");
    fpga_connection = std::make_unique<UDPConnectionImpl>(udp_engine);
    return true;
}

// Runs from the destructor or after a Build that stopped at any step, so any of the members may
// still be null.
void SessionFacade::Release() {
    // The session ends for good: a recovery under way on the event thread stops at its next
    // look instead of reconnecting while the connection goes, and nothing more is told.
    if (context != nullptr && factory != nullptr) {
        // There is no factory if Build stopped before the login was chosen, and then there is no
        // state to force.
        api::SessionState* failure = factory->GetState(api::kSessionFailure);
        if (failure != nullptr) context->ForceState(failure, "SessionFacade release");
    }
    // What the application sent goes first (a Stop, then the object deleted), the two
    // channels side by side.
    api::Connection::CloseAfterSends(connection.get(), fpga_connection.get());
    // Both connections are stopped before either is deleted, because a thread of one may still
    // call into the other.
    Retire(connection.get());
    Retire(fpga_connection.get());
    // The connections go before the contexts, which they hold as their handlers.
    connection.reset();
    fpga_connection.reset();
    context.reset();
    // The factory follows the context, which was started with one of the factory's states.
    factory.reset();
    fpga_context.reset();
    message_handler = nullptr;
    event_handler = nullptr;
    fpga_message_handler = nullptr;
}

}  // namespace zovuv_ori
}  // namespace zor
