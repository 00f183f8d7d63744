/*
 * Completes the fixed record of a cash order or cancel from the login tables and sends it on the
 * FPGA channel. Both requests pass the refusal checks and the account lookup before their record
 * is changed; an order then also needs a known security, looked up after the account entry is
 * applied. Init must come first, as it supplies the parameters, the security table and the order
 * way that the requests use.
 */
#include "client/core/business/fpga_order_mode.h"

#include <string>
#include <string_view>

#include "client/core/business/business_send.h"
#include "client/core/business/request_frame.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::LogLevel;
using namespace sender_detail;

std::string NotFound(const std::string& prefix, const char* what, int64_t request_id) {
    return prefix + "Not found " + what + ", request_id: " + std::to_string(request_id);
}

}  // namespace

int32_t FPGAOrderModeImpl::Init(GeneralInitParam* param) {
    param_ = param;
    securities_ = std::make_unique<fast::FpgaSecurityTable>();
    const char* order_way = GetOrderWay();
    std::string_view way(order_way != nullptr ? order_way : "");
    // The buffer holds five bytes, so at most four characters are kept: "ABCDE" becomes "ABCD".
    way = way.substr(0, sizeof(order_way_) - 1);
    way.copy(order_way_, way.size());
    // string_view::copy writes no terminator, so it is added here; an empty order way leaves an
    // empty string.
    order_way_[way.size()] = '\0';
    return 0;
}

// Overrides the base version, so the Send calls in both requests below reach FPGASend rather than
// the ordinary channel.
ZORErrorCodeType FPGAOrderModeImpl::Send(const char* data, uint32_t size) {
    if (param_ == nullptr || param_->business_send == nullptr) {
        return ZORErrorCode::kNotSuccessfullyConstructed;
    }
    return param_->business_send->FPGASend(data, size);
}

ZORErrorCodeType FPGAOrderModeImpl::ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                                        int64_t request_id) {
    using R = fast::QReqNewOrder;
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    auto* request = static_cast<ZORReqCashAuctionOrderMsgBase*>(msg);
    // A function rather than a string: the prefix is put together only when something calls it.
    const auto prefix = [&] { return LinePrefix(GetInstanceId(), msg->GetCustId()); };

    // Before the record takes anything: a flagged order is not sent on either path.
    if (RefuseFlagged(*request, prefix)) return ZORErrorCode::kBasicFieldsError;
    const char* record = request->GetConstFastRecord();
    fast::FpgaAccountBytes account;
    // The null test must stay first, because the account id is read at an offset from the record.
    if (record == nullptr || !accounts_.Find(record + R::account_id::kOffset, &account)) {
        Write(LogLevel::kDebug, [&] { return NotFound(prefix(), "account_info", request_id); });
        return ZORErrorCode::kAccountIdxNotExist;
    }
    // Saved only once the account is known, so an order that goes back to the TE path has no entry
    // point saved from here.
    SaveEntryTimePoint(static_cast<uint64_t>(request_id));
    char* rec = request->GetFastRecord();
    fast::ApplyAccountEntry<R>(rec, account.data());
    // Without a table each security counts as unknown, so the order stops at the next check.
    const uint16_t security = securities_ != nullptr
                                  ? securities_->Find(fast::Bytes<R::security_id>(rec))
                                  : fast::FpgaSecurityTable::kUnknown;
    if (security == fast::FpgaSecurityTable::kUnknown) {
        Write(LogLevel::kWarning, [&] { return NotFound(prefix(), "security_info", request_id); });
        return ZORErrorCode::kSecurityIdxNotExist;
    }
    Write(LogLevel::kDebug,
          [&] { return prefix() + "Message from client: " + OrNull(request->ToString()); });
    fast::Put<R::security_idx>(rec, security);
    const int32_t instance_id = GetInstanceId();
    // The order way is written only when the message carries another instance's id; a second send
    // through the same instance skips it.
    if (request->m_instance_id != instance_id) {
        request->m_instance_id = instance_id;
        request->SetOrderWay(order_way_);
    }
    request->SetClientSeqId(request_id);
    // Taken after the fields are filled in, so the span from the entry point covers the lookups
    // and the filling.
    SaveSendTimePoint(static_cast<uint64_t>(request_id));

    const ZORErrorCodeType result = Send(rec, request->GetFastRecordSize());
    // The session's code goes back unchanged, and the "Send message" line is written for
    // successful sends only.
    if (result != ZORErrorCode::kSuccess) return result;
    Write(LogLevel::kDebug, [&] {
        std::string text;
        return prefix() + "Send message: " + fast::RecordText<R>(text, rec);
    });
    return ZORErrorCode::kSuccess;
}

ZORErrorCodeType FPGAOrderModeImpl::ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg,
                                                       int64_t request_id) {
    using R = fast::QReqCancelOrder;
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    auto* request = static_cast<ZORReqCashCancelOrderMsgBase*>(msg);
    const auto prefix = [&] { return LinePrefix(GetInstanceId(), msg->GetCustId()); };

    // Written before the checks, so a refused cancel leaves this line too; an order writes its own
    // only after both lookups succeed.
    Write(LogLevel::kDebug,
          [&] { return prefix() + "Message from client: " + OrNull(request->ToString()); });
    if (RefuseFlagged(*request, prefix)) return ZORErrorCode::kBasicFieldsError;
    // Tested before the account lookup, so a cancel that names no order is refused outright
    // instead of coming back as an unknown account.
    if (RefuseUnnamedCancel(msg->GetOrigClOrdNo(), prefix)) return ZORErrorCode::kBasicFieldsError;
    const char* record = request->GetConstFastRecord();
    fast::FpgaAccountBytes account;
    if (record == nullptr || !accounts_.Find(record + R::account_id::kOffset, &account)) {
        Write(LogLevel::kDebug, [&] { return NotFound(prefix(), "account_info", request_id); });
        return ZORErrorCode::kAccountIdxNotExist;
    }
    char* rec = request->GetFastRecord();
    fast::ApplyAccountEntry<R>(rec, account.data());
    request->SetClientSeqId(request_id);
    // Set on each cancel, without the instance comparison that orders make.
    request->SetOrderWay(order_way_);

    const ZORErrorCodeType result = Send(rec, request->GetFastRecordSize());
    if (result != ZORErrorCode::kSuccess) return result;
    // The text is made from the completed record, so it shows the account entry and sequence
    // number that were filled in here.
    Write(LogLevel::kDebug, [&] {
        std::string text;
        return prefix() + "Send message: " + fast::RecordText<R>(text, rec);
    });
    return ZORErrorCode::kSuccess;
}

}  // namespace zovuv_ori
}  // namespace zor
