/*
 * Holds the two process-wide pieces TCPDirect stacks depend on: the pointer to the installed layer
 * and the library loaded with dlopen. The library counts as usable only after the file opened,
 * each required name resolved and zf_init succeeded, in that order; otherwise its accessors answer
 * null.
 */
#include "kit/tcp_engine/verbs/tcp_direct.h"

#include <dlfcn.h>

#include <atomic>

namespace tuk_impl {
namespace verbs {
namespace {

std::atomic<const TcpDirectLayer*> g_layer{nullptr};

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Release pairs with the acquire
// in GetTcpDirectLayer: a reader that sees the pointer sees the filled table.
void SetTcpDirectLayer(const TcpDirectLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

const TcpDirectLayer* GetTcpDirectLayer() { return g_layer.load(std::memory_order_acquire); }

// Same order as enum Entry, because entries_[i] is resolved from name i and read by the enum
// value.
const char* const TcpDirectLibrary::kEntryNames[kEntryCount] = {
    "zf_init",
    "zf_attr_alloc",
    "zf_attr_free",
    "zf_attr_reset",
    "zf_attr_set_str",
    "zf_attr_set_int",
    "zf_stack_alloc",
    "zf_stack_free",
    "zf_reactor_perform_attr",
    "zf_stack_has_pending_work",
    "zf_muxer_alloc",
    "zf_muxer_free",
    "zf_muxer_add",
    "zf_muxer_del",
    "zf_muxer_wait",
    "zftl_to_waitable",
    "zft_to_waitable",
    "zftl_listen",
    "zftl_free",
    "zftl_accept",
    "zft_alloc",
    "zft_handle_free",
    "zft_addr_bind",
    "zft_connect",
    "zft_free",
    "zft_state",
    "zft_error",
    "zft_send",
    "zft_send_single",
    "zft_recv",
    "zft_zc_recv",
    "zft_zc_recv_done",
    "zft_getname",
};

const char* const TcpDirectLibrary::kOptionalEntryNames[kOptionalEntryCount] = {
    "zft_shutdown_tx",
};

TcpDirectLibrary::TcpDirectLibrary(const char* file) {
    handle_ = dlopen(file, RTLD_LAZY);
    if (!handle_) return;
    for (int i = 0; i < kEntryCount; ++i) {
        entries_[i] = dlsym(handle_, kEntryNames[i]);
        // usable_ stays false, and the destructor still closes the handle.
        if (!entries_[i]) return;
    }
    for (int i = 0; i < kOptionalEntryCount; ++i) {
        optional_[i] = dlsym(handle_, kOptionalEntryNames[i]);
    }
    auto zf_init = reinterpret_cast<int (*)()>(entries_[kZfInit]);
    usable_ = zf_init() >= 0;
}

TcpDirectLibrary::~TcpDirectLibrary() {
    if (handle_) dlclose(handle_);
}

const TcpDirectLibrary& TcpDirectLibrary::Get() {
    // Built once even when several threads open stacks at the same moment; kept for the
    // process's life, like the library it holds open.
    static const TcpDirectLibrary* library = new TcpDirectLibrary(kLibraryFile);
    return *library;
}

}  // namespace verbs
}  // namespace tuk_impl
