/*
 * Closes a new endpoint from inside its accept callback, leaving the properties untouched.
 */
#include "kit/tcp_engine/handlers.h"

#include "kit/tcp_engine/endpoint.h"

namespace tuk_impl {
namespace io_engine {

void AcceptHandlerBlank::OnAccept(Endpoint* endpoint, Property&) { endpoint->Close(1); }

}  // namespace io_engine
}  // namespace tuk_impl
