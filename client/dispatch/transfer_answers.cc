// The answers to the transfers and the external repayment: one message, one callback each, and
// nothing sent afterwards. The bank-securities transfer and the repayment were sent under a
// generated number and kept; their answers take the request id and the account identity from
// the kept request and then drop it. The others carried the application's request id as their
// client_seq_id. Three error rules meet here: the unified code (200000 range), the query code
// (100000) and the reject code (300000).

#include <cstdint>
#include <string_view>

#include "client/common/save_message.h"
#include "client/dispatch/answer_setup.h"
#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/unprefixed_lines.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/messages/responses/transfer_responses.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

using Family = MessageHandlerExt::Family;

constexpr uint8_t kNoJournal = 0;

// How one answer differs from the others besides its classes.
struct Row {
    bool prefix;   // lines start with "[instance id] [cust_id]"
    bool counted;  // the family's counters go round the callback
    Family family;
    uint8_t journal_kind;  // kNoJournal: no typed record
};

// Calls `call(app, message, error)` over the answer as `row` says; `setup(view)` runs on the
// converter before the public message is built over it.
template <class Impl, class View, class Setup, class Call>
void DeliverTransfer(MessageHandlerExt& h, typename View::WireMessage& wire, const Row& row,
                     std::string_view cust_id, int32_t error_id, Setup setup, Call call) {
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    const ZORRspErrorInfoImpl error(error_id);
    View view(&wire);
    setup(view);
    Impl message(&view);
    msg::WalkResult(view, 0, [&](bool) {
        if (row.journal_kind != kNoJournal) {
            h.RecordAPIMsg(wire.Data(), wire.Size(), row.journal_kind);
        }
        if (row.counted) {
            h.Deliver(row.family, [&] { call(*app, message, error); });
        } else {
            call(*app, message, error);
        }
        const auto print = [&] { return view.ToString(); };
        if (row.prefix) {
            h.LogAnswer(cust_id, error, print);
        } else {
            dispatch::LogAnswerUnprefixed(error, print);
        }
    });
}

using dispatch::CopyIdentity;
using dispatch::NoSetup;

void LogReceive(MessageHandlerExt& h, const Row& row, std::string_view cust_id,
                vob::ExternalMessageBase& wire) {
    if (row.prefix) {
        h.LogReceive(cust_id, wire);
    } else {
        dispatch::LogReceiveUnprefixed(wire);
    }
}

// The kept request of `client_seq_id`, or a warning and null.
api::SaveMessage* FindKept(MessageHandlerExt& h, RequestCache cache, int64_t client_seq_id) {
    api::SaveMessage* saved = h.FindSaved(cache, client_seq_id);
    if (saved == nullptr || saved->message == nullptr) {
        dispatch::LogCannotFindUnprefixed(RequestCacheName(cache), client_seq_id);
        return nullptr;
    }
    return saved;
}

}  // namespace

// The answer of a fund transfer between trading-engine partitions, cash or margin by the
// account family.
void DealVobExternalInsTETransFundResp_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobExternalInsTETransFundResp_v8 wire(data, len);
    const bool margin = h.IsMarginFamily();
    const Row row{true, false, Family::kQuery, static_cast<uint8_t>(margin ? 58 : 8)};
    const std::string_view cust_id = wire.GetCustId();
    LogReceive(h, row, cust_id, wire);
    const int64_t request_id = wire.GetClientSeqId();
    const int32_t error_id = UnifyErrorCodeToErrorId(wire.GetExternalInsErrorCode());
    if (margin) {
        DeliverTransfer<ZORRspMarginExternalInsTETransFundRespMsgImpl,
                        ZORRspMarginExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(
            h, wire, row, cust_id, error_id, NoSetup{},
            [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
                app.OnRspMarginExternalInsTETransFundResp(&m, request_id, &e);
            });
    } else {
        DeliverTransfer<ZORRspCashExternalInsTETransFundRespMsgImpl,
                        ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(
            h, wire, row, cust_id, error_id, NoSetup{},
            [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
                app.OnRspCashExternalInsTETransFundResp(&m, request_id, &e);
            });
    }
}
ZOR_DISPATCH_ROW(8100002, DealVobExternalInsTETransFundResp_v8)

// The bank-securities transfer's answer: found through the kept request, which is dropped
// (and its passwords wiped) once the application has the answer.
void DealVobMsgCashBankSecuritiesFundTransferResult_v8(MessageHandlerExt& h, const char* data,
                                                       uint32_t len) {
    using Request = vob::VobMsgCashBankSecuritiesFundTransfer_v8;
    vob::VobMsgCashBankSecuritiesFundTransferResult_v8 wire(data, len);
    const Row row{false, true, Family::kQuery, kNoJournal};
    LogReceive(h, row, {}, wire);
    const int64_t client_seq_id = wire.GetClientSeqId();
    constexpr RequestCache kCache = RequestCache::kCashBanksSecuritiesFundTransfer;
    api::SaveMessage* saved = FindKept(h, kCache, client_seq_id);
    if (saved == nullptr) return;
    const int64_t request_id = saved->request_id;
    const Request request(saved->message->Data(), saved->message->Size());
    DeliverTransfer<
        ZORRspCashBankSecuritiesFundTransferResultMsgImpl,
        ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8>(
        h, wire, row, {}, QueryResultCodeToErrorId(wire.GetRejectReasonCode()),
        CopyIdentity<Request>{request},
        [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
            app.OnRspCashBankSecuritiesFundTransferResult(&m, request_id, &e);
        });
    h.DropSaved(kCache, client_seq_id, saved);
}
ZOR_DISPATCH_ROW(8000045, DealVobMsgCashBankSecuritiesFundTransferResult_v8)

// The external fund transfer's answer, cash or margin by the account family; it also moves the
// report position of its partition.
void DealVobMsgExtFundTransferResult_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgExtFundTransferResult_v8 wire(data, len);
    const bool margin = h.IsMarginFamily();
    const Row row{true, false, Family::kQuery, static_cast<uint8_t>(margin ? 58 : 8)};
    const std::string_view cust_id = wire.GetCustId();
    LogReceive(h, row, cust_id, wire);
    const int64_t request_id = wire.GetClientSeqId();
    h.StoreReportPosition(wire.GetPartition(), static_cast<uint32_t>(wire.GetIndex()));
    const int32_t error_id = RejectCodeToErrorId(wire.GetRejectReasonCode(), "");
    if (margin) {
        DeliverTransfer<ZORRspMarginExtFundTransferResultOtherMsgImpl,
                        ZORRspMarginExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(
            h, wire, row, cust_id, error_id, NoSetup{},
            [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
                app.OnRspMarginExtFundTransferResultOther(&m, request_id, &e);
            });
    } else {
        DeliverTransfer<ZORRspCashExtFundTransferResultOtherMsgImpl,
                        ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(
            h, wire, row, cust_id, error_id, NoSetup{},
            [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
                app.OnRspCashExtFundTransferResultOther(&m, request_id, &e);
            });
    }
}
ZOR_DISPATCH_ROW(8000010, DealVobMsgExtFundTransferResult_v8)

// The external repayment's answer: found through the kept request; the error comes before the
// request id in its callback.
void DealVobMsgExtRepayResult_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    using Request = vob::VobMsgExtRepay_v8;
    vob::VobMsgExtRepayResult_v8 wire(data, len);
    const Row row{false, true, Family::kOrder, kNoJournal};
    LogReceive(h, row, {}, wire);
    const int64_t client_seq_id = wire.GetClientSeqId();
    constexpr RequestCache kCache = RequestCache::kMarginRepay;
    api::SaveMessage* saved = FindKept(h, kCache, client_seq_id);
    if (saved == nullptr) return;
    const int64_t request_id = saved->request_id;
    const Request request(saved->message->Data(), saved->message->Size());
    DeliverTransfer<ZORRspExtRepayResultOtherMsgImpl,
                    ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8>(
        h, wire, row, {}, RejectCodeToErrorId(wire.GetRejectReasonCode(), ""),
        CopyIdentity<Request>{request},
        [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
            app.OnRspExtRepayResultOther(&m, &e, request_id);
        });
    h.DropSaved(kCache, client_seq_id, saved);
}
ZOR_DISPATCH_ROW(8000107, DealVobMsgExtRepayResult_v8)

// The two amount transfers between partitions: margin accounts only, journalled as such.
void DealVobExternalInsTETransCrdbuyAmountResp_v8(MessageHandlerExt& h, const char* data,
                                                  uint32_t len) {
    vob::VobExternalInsTETransCrdbuyAmountResp_v8 wire(data, len);
    const Row row{false, false, Family::kQuery, 58};
    LogReceive(h, row, {}, wire);
    const int64_t request_id = wire.GetClientSeqId();
    DeliverTransfer<
        ZORRspExternalInsTETransCrdbuyAmountRespMsgImpl,
        ZORRspExternalInsTETransCrdbuyAmountRespMsg_VobExternalInsTETransCrdbuyAmountResp_v8>(
        h, wire, row, {}, UnifyErrorCodeToErrorId(static_cast<uint16_t>(wire.GetUnifyErrorCode())),
        NoSetup{}, [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
            app.OnRspExternalInsTETransCrdbuyAmountResp(&m, request_id, &e);
        });
}
ZOR_DISPATCH_ROW(8000035, DealVobExternalInsTETransCrdbuyAmountResp_v8)

void DealVobExternalInsTETransCreditAmountResp_v8(MessageHandlerExt& h, const char* data,
                                                  uint32_t len) {
    vob::VobExternalInsTETransCreditAmountResp_v8 wire(data, len);
    const Row row{false, false, Family::kQuery, 58};
    LogReceive(h, row, {}, wire);
    const int64_t request_id = wire.GetClientSeqId();
    DeliverTransfer<
        ZORRspExternalInsTETransCreditAmountRespMsgImpl,
        ZORRspExternalInsTETransCreditAmountRespMsg_VobExternalInsTETransCreditAmountResp_v8>(
        h, wire, row, {}, UnifyErrorCodeToErrorId(static_cast<uint16_t>(wire.GetUnifyErrorCode())),
        NoSetup{}, [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
            app.OnRspExternalInsTETransCreditAmountResp(&m, request_id, &e);
        });
}
ZOR_DISPATCH_ROW(8000033, DealVobExternalInsTETransCreditAmountResp_v8)

void DealVobMsgExternalShareTransferResult_v8(MessageHandlerExt& h, const char* data,
                                              uint32_t len) {
    vob::VobMsgExternalShareTransferResult_v8 wire(data, len);
    const Row row{false, true, Family::kQuery, 7};
    LogReceive(h, row, {}, wire);
    const int64_t request_id = wire.GetClientSeqId();
    DeliverTransfer<ZORRspExtShareTransferResultMsgImpl,
                    ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8>(
        h, wire, row, {}, QueryResultCodeToErrorId(wire.GetRejectReasonCode()), NoSetup{},
        [request_id](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e) {
            app.OnRspExtShareTransferResult(&m, request_id, &e);
        });
}
ZOR_DISPATCH_ROW(8000021, DealVobMsgExternalShareTransferResult_v8)

}  // namespace zovuv_ori
}  // namespace zor
