#pragma once

// The API object: one client instance with its own gateway session, callback handler, journal
// and monitor entry. The static Init starts the library for the process, Stop ends it.
//
// Every operation reports failure by its result (ZORErrorCode); none lets an exception out.
// Only memory running out throws, and only where the object itself is made: the constructor
// (std::bad_alloc when there is no memory for the object), and the message classes' NewMessage,
// NewMessageFast and text setters (std::bad_alloc). A message passed to a request operation
// belongs to the caller; the library keeps no pointer to it after the call.
//
// Threads. On one object these may be called from several threads at once, also while a
// thread logs in or out and while the library recovers the session: the request operations
// (Req..., the Fast ones too, and ReqSubsPlatFormState), each thread with message objects of
// its own, GetCustomerInfo, GetConnectionInfo and GetInstanceId. From one thread at a time:
// Login and Logout (never two of these at once), and GetVersion, whose text the next call
// replaces.
//
// Release may be called while other threads are inside any operation of the object, NewMessageFast
// and DeleteMessage of its fast objects included. From the moment Release begins every
// operation that starts answers kIsReleased (NewMessageFast gives null), a second Release too;
// Release waits only for the operations that were already inside when it began, never for
// the ones that keep coming. A Login in flight is waited for until it returns: with the default
// settings that can be about 25 s (five tries, 2_max_try_interval_milli apart, each connect
// given up after 3_connect_timeout_milli), and a gateway that connects but answers nothing
// holds each try for the answer timeout, three heartbeat intervals (15 s). A Logout in flight is
// waited for, then Release releases and answers 0. Then Release logs the customers out (the
// OnLogout comes on its thread), silences the callbacks and frees the parts. A fast object
// deleted after Release gives its slot back to no one. The destructor only when no other thread
// is inside a call on the object or will start one. Init and Stop once each, from one thread;
// Stop may come while other threads make calls, which answer kIsStoped from then on.
// Construct objects from one thread at a time; different objects are independent.
//
// Login and Logout block until the gateway has answered; the OnLogin and OnLogout they cause
// run on the calling thread, inside the call. Answers, returns and pushes of one object come
// one after the other on one library thread (FPGA replies on another); after a recovery
// OnRecovering and OnLogin come on a library thread too. A callback that blocks holds back the
// messages that thread delivers.
//
// From inside a callback the application may call every request (Req...), GetCustomerInfo,
// GetConnectionInfo, GetVersion, Logout, Release and Stop, and may delete the object. Release
// and delete there take effect at once: later calls answer kIsReleased and no further callback
// of the object starts, also not the rest of the answer being delivered; the object's parts are
// freed on the library's teardown thread ("zor_teardown") once the callback, and the call that
// ran it (Login, for its OnLogin), have returned. Stop called elsewhere waits for that and ends
// the teardown thread, so no library code runs after Stop returns; unloading the library (or
// the process's exit) does the same when Stop was not called or came from a callback. Login must
// not be called
// from a callback on a library thread: it waits for answers that this very thread delivers, and
// fails (kCustLoginFail) when the answer timeout has passed.
//
// The object counts as logged in only once Login has returned 0: inside the OnLogin that Login
// causes while none of its customers is logged in (the first Login, or the first after Logout),
// requests and Logout answer kNotLogin; GetCustomerInfo, GetConnectionInfo, GetVersion,
// ReqSubsPlatFormState, Release and Stop work there. In the OnLogin of a further customer's
// Login and in those after a recovery, requests work.

#include <cstdint>

#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

class Context;

class ZOR_API ZORZovuvORI {
public:
    // Once per process, before any object is made: reads zor_zovuv_ori.xml beside the library,
    // lays `properties` over it, sets up the logs, the password transforms and the background
    // services. A second call, also after Stop, gives kDupInitIsNotAllowed. A file that is not
    // well-formed XML gives kOpenFileFail (its path and the line on standard output: the logs
    // are not set up yet), an encrypt_schema that is not 0 or 1 kEncryptSchemaError; after a
    // failure Init may be called again.
    // The library is the process's whose Init succeeded: call Init after any fork() (a daemon
    // forks first). A child that fork() makes of that process may use nothing of the library:
    // a new object is not constructed, Init answers kDupInitIsNotAllowed, every other call
    // kNotStaticInit, delete leaves the object to the process (one line on standard error says
    // so); and however the child ends, it leaves the parent's session alone.
    static ZORErrorCodeType Init(const ZORProperties* properties);
    // Ends the background services. Objects are not released: later calls on them give
    // kIsStoped. Objects released from callbacks are freed first and the teardown thread ends
    // (not when Stop is itself called from a callback: then at the library's unload).
    static ZORErrorCodeType Stop();
    // The client feature code text of `code`'s parts; "" for null. Valid until the next call on
    // the same thread.
    static const char* GetClientFeatureCode(const ClientFeatureCode* code);

    // Throws only std::bad_alloc, when there is no memory for the object itself; every other
    // failure of the construction leaves GetInstanceId() at 0 and every operation answering
    // kNotSuccessfullyConstructed. `handler` must outlive the object.
    ZORZovuvORI(const ZORQuantHandler* handler, const ZORProperties* properties);
    // Releases the object (logging its customers out first) and frees it; from a callback, see
    // above.
    ~ZORZovuvORI();
    ZORZovuvORI(const ZORZovuvORI&) = delete;
    ZORZovuvORI& operator=(const ZORZovuvORI&) = delete;

    ZORErrorCodeType Login(const ZORLoginProperty* property);
    ZORErrorCodeType Logout();
    // Refuses every later call (kIsReleased), waits for the calls already inside (see Threads
    // above), logs the customers out and frees the object's parts; 0. A session that is already
    // closing (another thread's Logout, the gateway's logout), closed or failed has no customer
    // left to log out: Release frees the object all the same and answers 0. kIsReleased when
    // the object is released already (or being released). kNotSuccessfullyConstructed when it
    // was never constructed, or when its session is still live (logging in, logged in or
    // recovering) and refused the logout: then the object stays logged in as it was, nothing is
    // freed, and a later Release tries again. From a callback, see above.
    ZORErrorCodeType Release();
    // Null when unknown or not allowed now; an empty id names the customer logged in last.
    // The object stays valid until Release (see ZORCustomerInfo).
    const ZORCustomerInfo* GetCustomerInfo(const char* cust_id) const;
    // Valid until the next GetVersion on this object; "" when not allowed now.
    const char* GetVersion() const;
    int32_t GetInstanceId() const;
    // Null when not allowed now; else the object's one ZORConnectionInfo (see there), valid
    // as long as this object (after Release too), its channel brought up to date by this call.
    const ZORConnectionInfo* GetConnectionInfo() const;
    ZORErrorCodeType ReqSubsPlatFormState(int64_t request_id);

    // Fast objects (NewMessageFast of this object) sent from their send slot on the FPGA channel.
    ZORErrorCodeType ReqCashAuctionOrderFast(const ZORReqCashAuctionOrderMsg* msg,
                                             int64_t request_id);
    ZORErrorCodeType ReqCashCancelOrderFast(const ZORReqCashCancelOrderMsg* msg,
                                            int64_t request_id);

    ZORErrorCodeType ReqCashAuctionOrder(const ZORReqCashAuctionOrderMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashCancelOrder(const ZORReqCashCancelOrderMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashOrderQuery(const ZORReqCashOrderQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashShareQuery(const ZORReqCashShareQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashExternalInsTETransFundReq(
        const ZORReqCashExternalInsTETransFundReqMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashExtFundTransferOther(const ZORReqCashExtFundTransferOtherMsg* msg,
                                                 int64_t request_id);
    ZORErrorCodeType ReqCashTradeOrderQuery(const ZORReqCashTradeOrderQueryMsg* msg,
                                            int64_t request_id);
    ZORErrorCodeType ReqCashExtQuerySecurityInfo(const ZORReqCashExtQuerySecurityInfoMsg* msg,
                                                 int64_t request_id);
    ZORErrorCodeType ReqCashFundQuery(const ZORReqCashFundQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashAssetQuery(const ZORReqCashAssetQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashTradeCollectQuery(const ZORReqCashTradeCollectQueryMsg* msg,
                                              int64_t request_id);
    ZORErrorCodeType ReqCashMaxOrderQtyQuery(const ZORReqCashMaxOrderQtyQueryMsg* msg,
                                             int64_t request_id);
    ZORErrorCodeType ReqExtQueryETFInfo(const ZORReqExtQueryETFInfoMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqExtQueryETFComponentInfo(const ZORReqExtQueryETFComponentInfoMsg* msg,
                                                 int64_t request_id);
    ZORErrorCodeType ReqOpuQuery(const ZORReqOpuQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashBankSecuritiesFundTransferOther(
        const ZORReqCashBankSecuritiesFundTransferOtherMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqExtShareTransfer(const ZORReqExtShareTransferMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqNewShareHitQuery(const ZORReqNewShareHitQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginOrder(const ZORReqMarginOrderMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginExtRepay(const ZORReqMarginExtRepayMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginCancelOrder(const ZORReqMarginCancelOrderMsg* msg,
                                          int64_t request_id);
    ZORErrorCodeType ReqMarginExternalInsTETransFundReq(
        const ZORReqMarginExternalInsTETransFundReqMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginExtFundTransferOther(const ZORReqMarginExtFundTransferOtherMsg* msg,
                                                   int64_t request_id);
    ZORErrorCodeType ReqExternalInsTETransCreditAmountReq(
        const ZORReqExternalInsTETransCreditAmountReqMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqExternalInsTETransCrdbuyAmountReq(
        const ZORReqExternalInsTETransCrdbuyAmountReqMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginShareQuery(const ZORReqMarginShareQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginTradingAvailableAmtQuery(
        const ZORReqMarginTradingAvailableAmtQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginOrderQuery(const ZORReqMarginOrderQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginTradeOrderQuery(const ZORReqMarginTradeOrderQueryMsg* msg,
                                              int64_t request_id);
    ZORErrorCodeType ReqMarginFundQuery(const ZORReqMarginFundQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginMaxOrderQtyQuery(const ZORReqMarginMaxOrderQtyQueryMsg* msg,
                                               int64_t request_id);
    ZORErrorCodeType ReqMarginTradingAvailableQtyQuery(
        const ZORReqMarginTradingAvailableQtyQueryMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqExtQueryMarginUseable(const ZORReqMarginExtQueryMarginUseableMsg* msg,
                                              int64_t request_id);
    ZORErrorCodeType ReqMarginExtQueryFundLiability(
        const ZORReqMarginExtQueryFundLiabilityMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginExtQueryContractSpecifications(
        const ZORReqMarginExtQueryContractSpecificationsMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginExtQueryCreditAmount(const ZORReqMarginExtQueryCreditAmountMsg* msg,
                                                   int64_t request_id);
    ZORErrorCodeType ReqMarginExtQueryShareLiability(
        const ZORReqMarginExtQueryShareLiabilityMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqMarginExtQueryMarginUnderlying(
        const ZORReqMarginExtQueryMarginUnderlyingMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashOrderFlowQuery(const ZORReqCashOrderFlowQueryMsg* msg,
                                           int64_t request_id);
    ZORErrorCodeType ReqCashExtRealtimeFundQuery(const ZORReqCashExtRealtimeFundQueryMsg* msg,
                                                 int64_t request_id);

private:
    friend class Context;
    Context* context_;
};

}  // namespace zovuv_ori
}  // namespace zor
