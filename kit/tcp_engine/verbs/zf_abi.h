#pragma once

// The calls of the kernel-bypass TCP library as this layer uses them: opaque handles, the
// zero-copy receive descriptor and one line per entry point. Both the socket layer's function
// table and the test stand-in library are built from this list, so they agree by construction.
// Negative results are negated errno values.
//
// Written from how the layer calls the library, not from the library's own headers: check the
// shapes against the library's documentation before running on a host that has it.

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

namespace zf_abi {

struct Attr;
struct Stack;
struct Muxer;
struct Listener;
struct ZocketHandle;
struct Zocket;
struct Waitable;

constexpr int kZcEntries = 8;

// Filled by zft_zc_recv: `count` is the room before the call and the buffers lent after it.
struct ZcDescriptor {
    int32_t count;
    int32_t reserved;
    iovec entries[kZcEntries];
};

// X(name, result, arguments), in the order of the layer's entry table.
// clang-format off
#define ZF_ABI_ENTRIES(X)                                                                        \
    X(zf_init, int, (void))                                                                      \
    X(zf_attr_alloc, int, (zf_abi::Attr * *out))                                                 \
    X(zf_attr_free, void, (zf_abi::Attr * attr))                                                 \
    X(zf_attr_reset, void, (zf_abi::Attr * attr))                                                \
    X(zf_attr_set_str, int, (zf_abi::Attr * attr, const char* name, const char* value))          \
    X(zf_attr_set_int, int, (zf_abi::Attr * attr, const char* name, int64_t value))              \
    X(zf_stack_alloc, int, (zf_abi::Attr * attr, zf_abi::Stack * *out))                          \
    X(zf_stack_free, int, (zf_abi::Stack * stack))                                               \
    X(zf_reactor_perform_attr, int, (zf_abi::Stack * stack, zf_abi::Attr * attr))                \
    X(zf_stack_has_pending_work, int, (const zf_abi::Stack* stack))                              \
    X(zf_muxer_alloc, int, (zf_abi::Stack * stack, zf_abi::Muxer * *out))                        \
    X(zf_muxer_free, void, (zf_abi::Muxer * muxer))                                              \
    X(zf_muxer_add, int,                                                                         \
      (zf_abi::Muxer * muxer, zf_abi::Waitable * w, const epoll_event* event))                  \
    X(zf_muxer_del, int, (zf_abi::Waitable * w))                                                 \
    X(zf_muxer_wait, int,                                                                        \
      (zf_abi::Muxer * muxer, epoll_event * events, int max_events, int64_t timeout_ns))         \
    X(zftl_to_waitable, zf_abi::Waitable*, (zf_abi::Listener * listener))                        \
    X(zft_to_waitable, zf_abi::Waitable*, (zf_abi::Zocket * zocket))                             \
    X(zftl_listen, int,                                                                          \
      (zf_abi::Stack * stack, const sockaddr* addr, socklen_t len, const zf_abi::Attr* attr,    \
       zf_abi::Listener** out))                                                                  \
    X(zftl_free, int, (zf_abi::Listener * listener))                                             \
    X(zftl_accept, int, (zf_abi::Listener * listener, zf_abi::Zocket * *out))                    \
    X(zft_alloc, int,                                                                            \
      (zf_abi::Stack * stack, const zf_abi::Attr* attr, zf_abi::ZocketHandle** out))            \
    X(zft_handle_free, int, (zf_abi::ZocketHandle * handle))                                     \
    X(zft_addr_bind, int,                                                                        \
      (zf_abi::ZocketHandle * handle, const sockaddr* addr, socklen_t len, int flags))          \
    X(zft_connect, int,                                                                          \
      (zf_abi::ZocketHandle * handle, const sockaddr* addr, socklen_t len,                      \
       zf_abi::Zocket** out))                                                                    \
    X(zft_free, int, (zf_abi::Zocket * zocket))                                                  \
    X(zft_state, int, (zf_abi::Zocket * zocket))                                                 \
    X(zft_error, int, (zf_abi::Zocket * zocket))                                                 \
    X(zft_send, ssize_t, (zf_abi::Zocket * zocket, const iovec* iov, int count, int flags))      \
    X(zft_send_single, ssize_t,                                                                  \
      (zf_abi::Zocket * zocket, const void* data, size_t len, int flags))                        \
    X(zft_recv, int, (zf_abi::Zocket * zocket, const iovec* iov, int count, int flags))          \
    X(zft_zc_recv, void, (zf_abi::Zocket * zocket, zf_abi::ZcDescriptor * desc, int flags))      \
    X(zft_zc_recv_done, int, (zf_abi::Zocket * zocket, zf_abi::ZcDescriptor * desc))             \
    X(zft_getname, void,                                                                         \
      (zf_abi::Zocket * zocket, sockaddr * local, socklen_t * local_len, sockaddr * remote,     \
       socklen_t * remote_len))

// Entry points the layer does without where the library lacks them: ending a zocket's sending
// side (a close then cannot wait for the peer's end of the stream).
#define ZF_ABI_OPTIONAL_ENTRIES(X)                                                               \
    X(zft_shutdown_tx, int, (zf_abi::Zocket * zocket))

// clang-format on

#define ZF_ABI_POINTER_TYPE(name, result, args) using name##_fn = result(*) args;
ZF_ABI_ENTRIES(ZF_ABI_POINTER_TYPE)
ZF_ABI_OPTIONAL_ENTRIES(ZF_ABI_POINTER_TYPE)
#undef ZF_ABI_POINTER_TYPE

}  // namespace zf_abi
