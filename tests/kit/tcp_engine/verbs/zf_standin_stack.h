#pragma once

#include <memory>

#include "kit/tcp_engine/verbs/tcp_direct_layer.h"

namespace tuk_impl {
namespace verbs {
namespace test {

// The stand-in library's verbs (tests/zf_standin), loaded once by the path the test binary
// defines as ZF_STANDIN_DIR.
inline const ZfVerbs* StandIn() {
    static TcpDirectLibrary* library = new TcpDirectLibrary(ZF_STANDIN_DIR "/libonload_zf.so");
    static const ZfVerbs* verbs = ZfVerbs::From(*library);
    return verbs;
}

struct StackDeleter {
    void operator()(ITcpStack* s) const { ITcpStack::Destroy(s); }
};
using StackPtr = std::unique_ptr<TcpStackZf, StackDeleter>;

}  // namespace test
}  // namespace verbs
}  // namespace tuk_impl
