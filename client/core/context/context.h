#pragma once

// What stands behind each API object: its parts (monitor object, journal, business facade),
// its state, and the gate every operation passes. The process-wide start-up and stop live
// here too. Requests go through the proxy client; the two fast entry points send a fast
// object's send slot on the FPGA channel themselves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/common/grace_period.h"
#include "client/core/facade/proxy_client.h"
#include "client/core/monitor/monitor.h"
#include "client/instrumentation/recorder.h"
#include "client/messages/fast/fast_slot.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_records.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor {
namespace api {
namespace impl {
class UDPConnectionImpl;
class UDPEngine;
}  // namespace impl
}  // namespace api

namespace zovuv_ori {

class BusinessFacade;
class ZORProperties;
class ZORQuantHandler;
class ZORZovuvORI;

// The process's start-up state. kProcessForked: a child made by fork() of the process that
// called Init, which may use nothing of the library (every call is refused at its gate).
enum ProcessState : uint8_t {
    kProcessNotInit = 0,
    kProcessInit = 1,
    kProcessStopped = 5,
    kProcessForked = 6,
};

enum InstanceState : uint8_t {
    kNotConstructed = 0,
    kConstructed = 2,
    kLoggedIn = 3,
    kReleased = 4,
    // A Logout under way: from its first step the object counts as logged out (every request
    // and a second Logout answer kNotLogin); back to kLoggedIn when the logout fails.
    kLoggingOut = 5,
};

inline constexpr const char kLibraryVersion[] = "ZovuvOri_V2.2.2.4";

class Context;

// The calls of API objects this thread is making, innermost first (Context::Call): an exit that
// interrupted one (a signal handler calling exit()) never waits for it. Initial-exec: a load and
// a store on the order path, no lookup.
struct CallMark {
    const Context* context;
    const CallMark* outer;
};
inline thread_local const CallMark* t_calls __attribute__((tls_model("initial-exec"))) = nullptr;

class Context {
public:
    static ZORErrorCodeType Init(const ZORProperties* properties);
    static ZORErrorCodeType Stop();
    static const char* GetClientFeatureCode(const ClientFeatureCode* code);
    static uint8_t process_state() { return g_process_state.load(std::memory_order_acquire); }
    // EndProcess for the library's static teardown, which may come before the exit handler;
    // nothing leaves it.
    static bool EndProcessQuietly() noexcept;
    // A child of the process that called Init, which may use nothing of the library: marked at
    // its fork, or (made without fork()'s handlers) by its process id. Not for the order path.
    static bool InForkedChild();
    // Where Init looks for zor_zovuv_ori.xml and zor_zovuv_ori.lic: the library's own
    // directory, unless a test names another one (empty: back to the library's).
    static void SetLibraryDir(const std::string& dir);
    // The fast request objects' way to an API object's instance id and send slots.
    static fast::FastSlotSource FastSource(ZORZovuvORI* api);

    // Reliable-UDP connections run over `udp_engine`, the process-wide engine when null; the
    // journal is `recorder`, or one of its own when null.
    Context(const ZORQuantHandler* handler, const ZORProperties* properties,
            api::impl::UDPEngine* udp_engine = nullptr, std::unique_ptr<Recorder> recorder = nullptr);
    // Frees the parts whatever Release answered. Not from inside a callback: see Destroy.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // One call of the API object while it runs: a reader of the object's grace period, which it
    // enters before it passes the gate. Release changes the state first and then waits out the
    // calls that entered before; a call that meets the released state is refused at once (and
    // is not waited for once the wait has flipped the epoch). One load and one atomic add each
    // way, no lock; and the thread's mark, set before the call counts and taken off after.
    class Call {
    public:
        explicit Call(Context& context) : mark_(context), reader_(context.calls_) {}

    private:
        class Mark {
        public:
            explicit Mark(const Context& context) : mark_{&context, t_calls} { t_calls = &mark_; }
            ~Mark() { t_calls = mark_.outer; }
            Mark(const Mark&) = delete;
            Mark& operator=(const Mark&) = delete;

        private:
            CallMark mark_;
        };

        Mark mark_;
        GracePeriod::Reader reader_;
    };

    // Deletes `context`. From inside a callback (a library thread, or Login's own OnLogin) the
    // object is released at once and deleted on the teardown thread once the calls in flight,
    // the one that ran the callback among them, have returned.
    static void Destroy(Context* context);

    ZORErrorCodeType Login(const ZORLoginProperty* property);
    ZORErrorCodeType Logout();
    ZORErrorCodeType Release();
    const ZORCustomerInfo* GetCustomerInfo(const char* cust_id);
    const char* GetVersion();
    int32_t GetInstanceId() const { return instance_id_; }
    const ZORConnectionInfo* GetConnectionInfo();
    ZORErrorCodeType ReqSubsPlatFormState(int64_t request_id);

    ZORErrorCodeType ReqCashAuctionOrderFast(const ZORReqCashAuctionOrderMsg* msg,
                                             int64_t request_id);
    ZORErrorCodeType ReqCashCancelOrderFast(const ZORReqCashCancelOrderMsg* msg,
                                            int64_t request_id);

#define ZOR_DECLARE_CONTEXT_REQUEST(Method, Class, kind, counters, timed)            \
    ZORErrorCodeType Method(const Class* msg, int64_t request_id) {                  \
        if (!RequestAllowed()) return Refusal();                                     \
        if (msg == nullptr) return ZORErrorCode::kNullPointerError;                  \
        const ZORErrorCodeType code =                                                \
            proxy_client_->Method(const_cast<Class*>(msg), request_id);              \
        if (__builtin_expect(code != 0, 0)) return FailedRequest(code);              \
        return 0;                                                                    \
    }
    ZOR_PROXY_REQUESTS(ZOR_DECLARE_CONTEXT_REQUEST)
#undef ZOR_DECLARE_CONTEXT_REQUEST

    // Pins the calling thread to send_thread_cpu (unless 255), once per instance.
    void BindCpu();

    uint8_t state() const { return state_.load(std::memory_order_acquire); }
    BusinessFacade* business_facade() { return business_facade_.get(); }
    Recorder* recorder() { return recorder_.get(); }
    api::impl::UDPConnectionImpl* fpga_connection() { return fpga_connection_; }

private:
    friend struct ContextTestPeer;

    // Logged in, process initialised. Sequentially consistent against Release's state change
    // and Stop (plain loads on x86): see Call.
    bool RequestAllowed() const {
        return state_.load(std::memory_order_seq_cst) == kLoggedIn &&
               g_process_state.load(std::memory_order_seq_cst) == kProcessInit;
    }
    bool QueryAllowed() const;
    // The result of a refused call.
    ZORErrorCodeType Refusal() const;
    // The result of a request that passed the gate and failed below: kIsReleased when a
    // Release began meanwhile (its logout closed the session under the call), kNotLogin when a
    // Logout did, else `code`. A refusal for the request's own content keeps its code.
    ZORErrorCodeType FailedRequest(ZORErrorCodeType code) const;
    // The constructor's steps; what throws out of them fails the construction.
    void Build(const ZORQuantHandler* handler, const ZORProperties* properties,
               api::impl::UDPEngine* udp_engine, std::unique_ptr<Recorder> recorder);
    void FreeParts();
    // The handlers stop calling the application.
    void Mute();
    // From constructed, logged in or logging out to released; the state it left in `*prior`.
    // False when the object was not constructed or is released already.
    bool Claim(uint8_t* prior);
    // Whether Release logs the object out itself, claimed from `prior`.
    bool NeedsLogout(uint8_t prior) const;
    // Release's own logout of a logged-in object. A session closing, closed or failed counts as
    // logged out; when a live session refuses, the object is logged in again (false).
    bool LogOutForRelease();
    // FreeParts on the teardown thread once the calls in flight returned; the destructor
    // waits for it (teardown_).
    void FreeLater();

    // The process's end (its exit, or the library's unload), once: every live object ends as
    // its close ends it, then the process-wide threads as Stop ends them. A Release or delete
    // under way on another thread is waited for, within a bound. On a callback's thread, which
    // the closes would wait for, or when a callback of the application does not return within
    // the bound, the objects are only settled. True when every object was freed (also at
    // later calls).
    static bool EndProcess();
    // EndProcess's first step on this object: claimed for the exit and muted, or a Release or
    // delete under way on another thread waited for until `deadline`. False when that one did
    // not end in time: it is left to go on, with a warning of what may be lost.
    bool ClaimForExit(GracePeriod::Clock::time_point deadline, uint32_t bound_ms);
    // After ClaimForExit: whether the callbacks under way returned by `deadline`; a line names
    // the object when one did not.
    bool AwaitCallbacksForExit(GracePeriod::Clock::time_point deadline, uint32_t bound_ms);
    // EndProcess's work on an object it claimed: true when its parts are freed, false when it
    // was only settled (`settle`, calls of other threads still inside at `deadline`, or a call
    // of this thread's that the exit interrupted).
    bool EndForExit(bool settle, GracePeriod::Clock::time_point deadline);
    // What the object accepted reaches the gateway: its connections wait until the gateway
    // took what was sent, the gateway connection's thread standing in for its loop over TCP.
    // `interrupted`: this thread's call of the object was interrupted (see SettleAtExit).
    void Settle(bool interrupted);
    // `each` on the object's connections (the gateway's, the FPGA's) while its parts live.
    template <class Each>
    void ForEachConnection(Each&& each);
    // Whether this thread is inside a call of this object.
    bool CalledOnThisThread() const;
    // Whether the parts are the releasing thread's to free: false once the process's end gave
    // up waiting for that Release and left them.
    bool TakeParts();
    class Releasing;
    // Into and out of the live objects, for EndProcess.
    void LinkLive();
    void UnlinkLive();

    static std::atomic<uint8_t> g_process_state;

    std::string version_ = kLibraryVersion;
    std::string version_report_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<BusinessFacade> business_facade_;
    std::atomic<uint8_t> state_{kNotConstructed};
    GracePeriod calls_;
    // FreeLater's work is a reader from its queuing until the parts are freed.
    GracePeriod teardown_;
    int32_t instance_id_ = 0;
    const char* order_way_ = nullptr;  // 4 characters, held by the business facade
    api::impl::UDPConnectionImpl* fpga_connection_ = nullptr;
    std::atomic<uint8_t> send_thread_bound_{0};
    // Borrowed from the facade while it lives.
    ProxyClient* proxy_client_ = nullptr;
    // The FPGA connection's send slots as fast objects borrow them; dropped before the
    // connection goes.
    std::shared_ptr<fast::FpgaSlotPool> fpga_pool_;
    // What GetConnectionInfo hands out lives as long as the API object, not only its parts.
    std::shared_ptr<const ZORConnectionInfo> connection_info_;
    // The live objects' list, under its lock (context.cc).
    Context* live_prev_ = nullptr;
    Context* live_next_ = nullptr;
    bool live_ = false;
    // Releases and deletes of the application's under way (Releasing): the process's end that
    // finds the object claimed waits for them.
    std::atomic<uint32_t> releasing_{0};
    // Who frees the parts of a Release under way: its thread, unless the process's end gave up
    // waiting for it first (the parts stay, the process is ending).
    enum PartsOwner : uint8_t { kPartsOpen, kPartsFreeing, kPartsLeft };
    std::atomic<uint8_t> parts_{kPartsOpen};
    // The longest bound of a close of the object's connections, in ms: what the process's end
    // gives a close under way on another thread beyond its bound for calls.
    uint32_t close_bound_ms_ = 0;
    // EndProcess's, under the live objects' lock: whether it claimed the object, and the state
    // the claim left.
    bool exit_claimed_ = false;
    uint8_t exit_prior_ = kNotConstructed;
};

}  // namespace zovuv_ori
}  // namespace zor
