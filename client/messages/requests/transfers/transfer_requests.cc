/*
 * Defines the transfer requests and the values they start with. The presets matter most where a
 * request has no row for the field, because the caller then has no accessor to fill it.
 */
#include "client/messages/requests/transfers/transfer_requests.h"

#include "client/messages/framework/new_request.h"

namespace zor {
namespace zovuv_ori {

namespace {

// What NewMessage writes over the wire message's defaults.
struct CurrencyCny {
    // A template because its three requests sit on three different wire messages that share the
    // SetCurrency call.
    template <class Wire>
    void operator()(Wire& wire) const {
        // Two of the three requests have no currency row, so this is the currency they send.
        wire.SetCurrency("CNY", 3);
    }
};
struct FundPropertyZero {
    // The character '0' and not the number 0: in ASCII it is 48.
    void operator()(vob::VobExternalInsTETransFundReq_v8& wire) const { wire.SetFundProperty('0'); }
};

}  // namespace

ZOR_DEFINE_WIRE_REQUEST(ZORReqCashBankSecuritiesFundTransferOtherMsg, CurrencyCny{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashExtFundTransferOtherMsg, CurrencyCny{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashExtRealtimeFundQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqCashExternalInsTETransFundReqMsg, CurrencyCny{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqExtShareTransferMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqExternalInsTETransCrdbuyAmountReqMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqExternalInsTETransCreditAmountReqMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExtFundTransferOtherMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginExternalInsTETransFundReqMsg, FundPropertyZero{})

}  // namespace zovuv_ori
}  // namespace zor
