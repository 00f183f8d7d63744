#pragma once

// The one path every request sent through a business client's senders takes, top to bottom:
//   1. a kept request draws its client sequence number (the counter first, then the prefix);
//      any other request travels under the application's request id;
//   2. debug lines "Message from client: " (the request's print form) and, for a kept one,
//      "zovuv_ori_key_: <n> request_id: <id>";
//   3. a request a setter flagged (out of range, infinite or NaN) is refused
//      (kBasicFieldsError), nothing sent or kept; a kept one has used its number. Every
//      request is checked, whatever its row: a class without such fields always passes; so is
//      a cancel with orig_cl_ord_no 0 (kBasicFieldsError): no answer could name its order;
//      and, on a gateway of the other account family, a request whose answer the dispatch
//      routes by that family (kRRejBusinessType): the answer would find no request;
//   4. stamping, once per API object: owner instance id, [order way,] feature code;
//   5. client sequence number, [time field];
//   6. a kept request: a copy of the wire message as it will leave, inserted before the send;
//   7. the send; when it fails the copy is taken out again and the code returned as it came;
//      once it went, a map with a limit drops its oldest beyond it (a refused request, kept
//      for the moment, so pushes out no other).
// Print forms are built only when the debug line that shows them is written.

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "client/common/save_message_map.h"
#include "client/core/business/business_client_fixture.h"
#include "client/core/business/general_init_param.h"
#include "client/messages/framework/request.h"
#include "client/session/log_sink.h"
#include "client/wire/external_message_base.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

// Which family's handling the dispatch gives a request's answer, where it serves both.
enum class RequestFamily : uint8_t {
    kAny,     // routed whatever the gateway's family
    kCash,    // only on a cash gateway (business_abstract_type below 2)
    kMargin,  // only on a margin gateway (2 and above)
};

// How one kind of request travels: a row of the sender table.
struct SendPlan {
    // Where the copy is kept under a generated number, and the map's name; null: not kept,
    // and the request carries the application's request id.
    api::SaveMessageMap* map = nullptr;
    const char* cache_name = "";
    bool time = false;         // the time field takes the current time stamp
    bool order_way = false;    // stamping writes the order way before the feature code
    bool silent = false;       // stamping writes no line
    bool prefix = true;        // lines start with "[instance id] [cust_id] "
    bool time_points = false;  // latency points "A1" (the entry time) and "A2" (before the send)
    RequestFamily family = RequestFamily::kAny;
    bool cancel = false;    // names the order to cancel in orig_cl_ord_no
    const char* name = "";  // the request class, for the refusal's warning
};

namespace sender_detail {

template <class P, class = void>
struct HasCustId : std::false_type {};
template <class P>
struct HasCustId<P, std::void_t<decltype(std::declval<P&>().GetCustId())>> : std::true_type {};

// "[" instance id "] [" cust_id "] ".
std::string LinePrefix(int32_t instance_id, const char* cust_id);
// Ends the refusal line of a flagged request.
inline constexpr char kFlagStaysText[] =
    ". The flag stays for the life of this request object: every later send of it is refused "
    "too; make a new one.";
// Writes the line when the session log admits `level`; `line` is called only then.
template <class Line>
void Write(api::LogLevel level, Line&& line) {
    if (api::LogEnabled(level)) api::Log(level, line());
}
std::string OrNull(const char* text);

// The number's copy of `wire` with the request id, or false (nothing kept) when the map already
// holds the number. Nothing is trimmed for it yet.
bool Keep(api::SaveMessageMap& map, uint64_t seq, int64_t request_id,
          vob::ExternalMessageBase& wire);
// Takes the number's copy out of the map again and deletes it.
void Discard(api::SaveMessageMap& map, uint64_t seq);
void SaveEntryTimePoint(uint64_t seq);
void SaveSendTimePoint(uint64_t seq);
int64_t CurrentTimeStamp();

template <class P, class = void>
struct HasOrigClOrdNo : std::false_type {};
template <class P>
struct HasOrigClOrdNo<P, std::void_t<decltype(std::declval<P&>().GetOrigClOrdNo())>>
    : std::true_type {};
template <class P, class = void>
struct HasOrigCliOrdNo : std::false_type {};
template <class P>
struct HasOrigCliOrdNo<P, std::void_t<decltype(std::declval<P&>().GetOrigCliOrdNo())>>
    : std::true_type {};

// The order a cancel names (the cash and the margin cancel call the getter differently).
template <class Public>
int64_t CancelledOrder(Public& msg) {
    if constexpr (HasOrigClOrdNo<Public>::value) {
        return msg.GetOrigClOrdNo();
    } else if constexpr (HasOrigCliOrdNo<Public>::value) {
        return msg.GetOrigCliOrdNo();
    } else {
        return -1;
    }
}

// Whether a cancel of `orig_cl_ord_no` must not leave: 0 names no order, and the gateway's
// refusal of it would come back as an answer to no request. Writes the error line when so.
template <class Prefix>
bool RefuseUnnamedCancel(int64_t orig_cl_ord_no, Prefix&& prefix) {
    if (orig_cl_ord_no != 0) return false;
    Write(api::LogLevel::kError, [&] {
        return prefix() + "Message basic fields error: orig_cl_ord_no 0 names no order to cancel";
    });
    return true;
}

// Whether the gateway answers a request of `family` as the other family's; the flag check of
// every sender, no lock. False while the senders know no family.
inline bool OtherFamily(const GeneralInitParam* param, RequestFamily family, uint8_t* type) {
    if (family == RequestFamily::kAny || param == nullptr ||
        param->business_abstract_type == nullptr) {
        return false;
    }
    *type = param->business_abstract_type->load(std::memory_order_relaxed);
    return (*type >= 2) != (family == RequestFamily::kMargin);
}

// The refusal of a request OtherFamily found: the warning (at most one a second, with the
// number of such refusals since the last one) naming the gateway's family; kRRejBusinessType.
ZORErrorCodeType RefuseOtherFamily(GeneralInitParam& param, uint8_t type, const char* name,
                                   int64_t request_id, const std::string& prefix);

// Counts a refused send of `param`'s API object; true when its warning is written now, with
// `count` the refusals since the last one.
bool RefusalDue(GeneralInitParam& param, ZORErrorCodeType result, const char* name,
                int64_t request_id, uint64_t* count);
void WriteRefusal(const GeneralInitParam& param, ZORErrorCodeType result, const char* name,
                  int64_t request_id, const std::string& prefix, uint64_t count);

// The warning of a send the session refused, for every kind of request: "Send <name> message
// failed (<code>): " and why, at most once a second for the API object, with the number of
// requests refused since the last one. `prefix` is called only for a line written.
template <class Prefix>
void WarnRefusedSend(GeneralInitParam* param, ZORErrorCodeType result, const char* name,
                     int64_t request_id, Prefix&& prefix) {
    uint64_t count = 0;
    if (param == nullptr || !RefusalDue(*param, result, name, request_id, &count)) return;
    WriteRefusal(*param, result, name, request_id, prefix(), count);
}

// Whether `request` must not leave because a setter flagged one of its values; writes the
// error line when so. Every request path asks this before it stamps, fills or sends anything.
// A flag is never cleared (a later value cannot tell which field it was for), so the line says
// so: an application that reuses its request objects would otherwise not know why.
template <class Request, class Prefix>
bool RefuseFlagged(Request& request, Prefix&& prefix) {
    if (request.Check()) return false;
    Write(api::LogLevel::kError, [&] {
        return prefix() + "Message basic fields error: " + request.BadFieldText() +
               kFlagStaysText;
    });
    return true;
}

}  // namespace sender_detail

// Writes the refusals of `refused` no warning has told yet, if there are any (at a logout, a
// release): "[<instance id>] Requests refused since the last such warning: <n>, ...".
void TellUntoldRefusals(RefusedSends& refused, int32_t instance_id);

// Sends `msg`, made by its class's NewMessage, as `plan` says, through `fixture`; `latest_key`
// records the last generated number. `wire` is the message to send when the request owns
// several (null: its own).
template <class Public>
ZORErrorCodeType SendRequest(BusinessClientFixture& fixture, std::atomic<uint64_t>& latest_key,
                             const SendPlan& plan, Public* msg, int64_t request_id,
                             vob::ExternalMessageBase* wire = nullptr) {
    using namespace sender_detail;
    using api::LogLevel;
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    auto* request = static_cast<msg::Request<Public>*>(msg);
    if (wire == nullptr) wire = request->GetWireMsg();
    if (wire == nullptr) return ZORErrorCode::kNullPointerError;

    const bool kept = plan.map != nullptr;
    uint64_t seq = static_cast<uint64_t>(request_id);
    if (kept) {
        const uint32_t n = fixture.NextRequestNo();
        seq = (static_cast<uint64_t>(fixture.GetSeqIdPrefix()) << 32) | n;
        latest_key.store(seq, std::memory_order_relaxed);
    }
    if (plan.time_points) SaveEntryTimePoint(seq);

    const auto prefix = [&]() -> std::string {
        if constexpr (HasCustId<Public>::value) {
            if (plan.prefix) return LinePrefix(fixture.GetInstanceId(), msg->GetCustId());
        }
        return {};
    };
    Write(LogLevel::kDebug,
          [&] { return prefix() + "Message from client: " + OrNull(request->ToString()); });
    if (kept) {
        Write(LogLevel::kDebug, [&] {
            return prefix() + "zovuv_ori_key_: " + std::to_string(seq) +
                   " request_id: " + std::to_string(request_id);
        });
    }

    if (RefuseFlagged(*request, prefix)) return ZORErrorCode::kBasicFieldsError;
    if (plan.cancel && RefuseUnnamedCancel(CancelledOrder(*msg), prefix)) {
        return ZORErrorCode::kBasicFieldsError;
    }
    uint8_t family = 0;
    if (OtherFamily(fixture.init_param(), plan.family, &family)) {
        return RefuseOtherFamily(*fixture.init_param(), family, plan.name, request_id, prefix());
    }

    const int32_t instance_id = fixture.GetInstanceId();
    if (request->m_instance_id != instance_id) {
        if (!plan.silent) {
            Write(LogLevel::kDebug, [&] {
                return prefix() + "instance_id: " + std::to_string(instance_id) +
                       " m_instance_id: " + std::to_string(request->m_instance_id);
            });
        }
        request->m_instance_id = instance_id;
        if (plan.order_way) request->SetOrderWay(fixture.GetOrderWay());
        request->SetClientFeatureCode(fixture.GetClientFeatureCode());
    }
    request->SetClientSeqId(static_cast<int64_t>(seq));
    if (plan.time) request->SetClientOrderTime(CurrentTimeStamp());

    if (kept && !Keep(*plan.map, seq, request_id, *wire)) {
        Write(LogLevel::kError, [&] {
            return prefix() + std::string(plan.cache_name) +
                   " already holds zovuv_ori_key_: " + std::to_string(seq) +
                   ", request not sent. request_id: " + std::to_string(request_id);
        });
        return ZORErrorCode::kFailure;
    }
    if (plan.time_points) SaveSendTimePoint(seq);

    const ZORErrorCodeType result = fixture.Send(wire->Data(), wire->Size());
    if (result != ZORErrorCode::kSuccess) {
        if (kept) Discard(*plan.map, seq);
        WarnRefusedSend(fixture.init_param(), result, plan.name, request_id, prefix);
        return result;
    }
    if (kept) plan.map->Trim(seq);
    Write(LogLevel::kDebug, [&] { return prefix() + "Send message: " + OrNull(wire->ToString()); });
    return ZORErrorCode::kSuccess;
}

}  // namespace zovuv_ori
}  // namespace zor
