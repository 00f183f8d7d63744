#pragma once

#include <string>

namespace tuk_impl {
namespace verbs {

class ITcpStack;
class ITcpEPoller;
class ITcpAcceptor;
class ITcpEndpoint;

// The TCPDirect socket layer plugs its object builders in here. Until one is installed every
// stack is a kernel-socket stack. The builders return unopened objects; the factories open them.
struct TcpDirectLayer {
    ITcpStack* (*new_stack)(const std::string& ip);
    ITcpEPoller* (*new_poller)(int poller_type);
    ITcpAcceptor* (*new_acceptor)();
    ITcpEndpoint* (*new_endpoint)();
};
void SetTcpDirectLayer(const TcpDirectLayer* layer);
const TcpDirectLayer* GetTcpDirectLayer();

// The TCPDirect library, loaded at run time: its entry points resolved by name and zf_init
// run. Unusable when the library is absent, an entry point is missing or zf_init fails.
class TcpDirectLibrary {
public:
    enum Entry {
        kZfInit,
        kZfAttrAlloc,
        kZfAttrFree,
        kZfAttrReset,
        kZfAttrSetStr,
        kZfAttrSetInt,
        kZfStackAlloc,
        kZfStackFree,
        kZfReactorPerformAttr,
        kZfStackHasPendingWork,
        kZfMuxerAlloc,
        kZfMuxerFree,
        kZfMuxerAdd,
        kZfMuxerDel,
        kZfMuxerWait,
        kZftlToWaitable,
        kZftToWaitable,
        kZftlListen,
        kZftlFree,
        kZftlAccept,
        kZftAlloc,
        kZftHandleFree,
        kZftAddrBind,
        kZftConnect,
        kZftFree,
        kZftState,
        kZftError,
        kZftSend,
        kZftSendSingle,
        kZftRecv,
        kZftZcRecv,
        kZftZcRecvDone,
        kZftGetname,
        kEntryCount
    };
    static const char* const kEntryNames[kEntryCount];
    // Entry points a usable library may lack (zf_abi.h, ZF_ABI_OPTIONAL_ENTRIES).
    enum OptionalEntry { kZftShutdownTx, kOptionalEntryCount };
    static const char* const kOptionalEntryNames[kOptionalEntryCount];
    static constexpr const char* kLibraryFile = "libonload_zf.so";

    // The process's library, loaded once (thread-safe); never retried.
    static const TcpDirectLibrary& Get();
    // Loads `file` now; for the process's own use Get() is the way.
    explicit TcpDirectLibrary(const char* file);
    ~TcpDirectLibrary();
    TcpDirectLibrary(const TcpDirectLibrary&) = delete;
    TcpDirectLibrary& operator=(const TcpDirectLibrary&) = delete;

    bool usable() const { return usable_; }
    // A resolved entry point, cast by the layer to its own signature; null when unusable.
    void* entry(Entry e) const { return usable_ ? entries_[e] : nullptr; }
    // Null also where the library lacks it.
    void* optional_entry(OptionalEntry e) const { return usable_ ? optional_[e] : nullptr; }

private:
    bool usable_ = false;
    void* handle_ = nullptr;
    void* entries_[kEntryCount] = {};
    void* optional_[kOptionalEntryCount] = {};
};

}  // namespace verbs
}  // namespace tuk_impl
