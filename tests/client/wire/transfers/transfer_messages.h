#pragma once

// The wire message classes of client/wire/transfers/ (transfers), for the list-wide sweeps and
// the fuzz target. Add one line per new class.

#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/client/wire/message_list.h"

namespace zor_test {

// clang-format off
using TransferWireMessages = MessageList<
    zor::vob::VobExternalInsTETransCreditAmountReq_v8,
    zor::vob::VobExternalInsTETransCreditAmountResp_v8,
    zor::vob::VobExternalInsTETransCrdbuyAmountReq_v8,
    zor::vob::VobExternalInsTETransCrdbuyAmountResp_v8,
    zor::vob::VobExternalInsTETransFundReq_v8,
    zor::vob::VobExternalInsTETransFundResp_v8,
    zor::vob::VobMsgCashBankSecuritiesFundTransfer_v8,
    zor::vob::VobMsgCashBankSecuritiesFundTransferResult_v8,
    zor::vob::VobMsgExtFundTransfer_v8,
    zor::vob::VobMsgExtFundTransferResult_v8,
    zor::vob::VobMsgExtRepay_v8,
    zor::vob::VobMsgExtRepayResult_v8,
    zor::vob::VobMsgExternalShareTransfer_v8,
    zor::vob::VobMsgExternalShareTransferResult_v8>;
// clang-format on

}  // namespace zor_test
