/*
 * Allocates and frees a message's buffer; size 0 still asks for one byte, since malloc(0) may
 * return null, which would look like failure.
 */
#include "client/session/transport/message.h"

#include <cstdlib>

namespace zor {
namespace api {

MessageImpl::MessageImpl(uint32_t size)
    : data_(static_cast<char*>(std::malloc(size == 0 ? 1 : size))),
      data_len_(data_ != nullptr ? size : 0) {}

MessageImpl::~MessageImpl() { std::free(data_); }

}  // namespace api
}  // namespace zor
