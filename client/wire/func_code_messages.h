#pragma once

// The function-code list the gateway pushes during login: customers, each with its codes.

#include "client/wire/wire_message.h"

namespace zor::vob {

#define ZOR_ROWS_VobFuncCodeArray(F, G) F(U32, func_code, FuncCode, 0)
ZOR_WIRE_ARRAY_RECORD(VobFuncCodeArray)

#define ZOR_ROWS_VobCustIDFuncCodeArray(F, G) \
    F(CharN<16>, cust_id, CustId, 0)          \
    G(Array, VobFuncCodeArray, FuncCodeArray, 16)
ZOR_WIRE_ARRAY_RECORD(VobCustIDFuncCodeArray)

// Gateway to client; is_last_one marks the last message of a list.
#define ZOR_ROWS_VobMsgPushFuncCodeList(F, G) \
    F(U8, is_last_one, IsLastOne, 16)         \
    G(Array, VobCustIDFuncCodeArray, CustIDFuncCodeArray, 17)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgPushFuncCodeList, ZOR_ROWS_VobMsgPushFuncCodeList)
class VobMsgPushFuncCodeList final
    : public wire::Message<VobMsgPushFuncCodeList, VobMsgPushFuncCodeListLayout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgPushFuncCodeList, 9, 0, 5, ZOR_ROWS_VobMsgPushFuncCodeList)

public:
    const char* CustIDFuncCodeArrayToString(uint32_t i) { return PrintCustIDFuncCodeArray(i); }
    const char* FuncCodeArrayToString(uint32_t i, uint32_t j) { return PrintFuncCodeArray(i, j); }
};

}  // namespace zor::vob
