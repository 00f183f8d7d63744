#pragma once

// Contract specifications query: a margin customer's contracts, page by page, one record per
// contract with its opening, repayment, interest and closing figures. Amounts and prices are
// integers scaled by 10000, quantities and today_repay by 100; dates travel unscaled.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. close_out_flag is a character (' ' unless set; the public builder writes
// '0'); market_id travels as 0.
#define ZOR_ROWS_VobMsgExtQueryContractSpecifications_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                            \
    F(CharN<10>, branch_id, BranchId, 96)                      \
    F(Char, close_out_flag, CloseOutFlag, 106)                 \
    F(CharN<40>, cash_margin_set, CashMarginSet, 107)          \
    F(I64, opening_date, OpeningDate, 147)                     \
    F(CharN<32>, opening_serial_num, OpeningSerialNum, 155)    \
    F(I64, query_index, QueryIndex, 187)                       \
    F(I64, return_num, ReturnNum, 195)                         \
    F(U8, return_seq, ReturnSeq, 203)                          \
    F(CharN<24>, contract_serial_num, ContractSerialNum, 204)  \
    F(CharN<8>, security_id, SecurityId, 228)                  \
    F(U16, market_id, MarketId, 236)
ZOR_QUERY_MESSAGE(VobMsgExtQueryContractSpecifications_v8, 3000101, 8, 222,
                  ZOR_ROWS_VobMsgExtQueryContractSpecifications_v8)

// One contract: 249 bytes.
#define ZOR_ROWS_VobContractSpecificationsArray_v8(F, G)              \
    F(CharN<10>, branch_id, BranchId, 4)                              \
    F(I64, opening_date, OpeningDate, 14)                             \
    F(CharN<32>, opening_serial_num, OpeningSerialNum, 22)            \
    F(U16, market_id, MarketId, 54)                                   \
    F(CharN<8>, security_id, SecurityId, 56)                          \
    F(U8, credit_identification, CreditIdentification, 64)            \
    F(I64, opening_amt, OpeningAmt, 65)                               \
    F(I64, trading_amt, TradingAmt, 73)                               \
    F(I64, opening_qty, OpeningQty, 81)                               \
    F(I64, opening_price, OpeningPrice, 89)                           \
    F(I64, repayment_amt, RepaymentAmt, 97)                           \
    F(I64, repayment_qty, RepaymentQty, 105)                          \
    F(I64, expiration_date, ExpirationDate, 113)                      \
    F(U8, interest_rate_product, InterestRateProduct, 121)            \
    F(U32, roll_over_number, RollOverNumber, 122)                     \
    F(U64, deposit_ration, DepositRation, 126)                        \
    F(CharN<32>, associate_serial_num, AssociateSerialNum, 134)       \
    F(I64, associate_date, AssociateDate, 166)                        \
    F(I64, unsettled_interest, UnsettledInterest, 174)                \
    F(I64, unsettled_default_interest, UnsettledDefaultInterest, 182) \
    F(U8, first_use_private_amount, FirstUsePrivateAmount, 190)       \
    F(CharN<24>, contract_serial_num, ContractSerialNum, 191)         \
    F(I64, today_repay, TodayRepay, 215)                              \
    F(I64, crd_required, CrdRequired, 223)                            \
    F(Char, close_out_flag, CloseOutFlag, 231)                        \
    F(CharN<16>, position_id, PositionId, 232)                        \
    F(U8, position_type, PositionType, 248)
ZOR_WIRE_GROUP_RECORD_FILLED(VobContractSpecificationsArray_v8)

// Gateway to client: one page of contracts; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultContractSpecifications_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G)                               \
    G(Group, VobContractSpecificationsArray_v8, ContractSpecificationsArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultContractSpecifications_v8,
                        ZOR_ROWS_VobMsgExtQueryResultContractSpecifications_v8)
class VobMsgExtQueryResultContractSpecifications_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultContractSpecifications_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultContractSpecifications_v8, 3100101, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultContractSpecifications_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetContractSpecificationsArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobContractSpecificationsArray_v8>();
    }
};

}  // namespace zor::vob
