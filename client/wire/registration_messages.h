#pragma once

// Function-flag and hardware-connection registration of the 1.5.0 login and recovery.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway: the optional functions the client takes part in; no answer.
#define ZOR_ROWS_VobMsgFunctionFlagRegister(F, G) \
    F(String, yeb_info, YebInfo, 16)              \
    F(U64, function_flag, FunctionFlag, 20)
ZOR_WIRE_MESSAGE(VobMsgFunctionFlagRegister, 40, 0, 12, ZOR_ROWS_VobMsgFunctionFlagRegister)

// Client to gateway: asks to admit the FPGA order channel; sent with the default body.
#define ZOR_ROWS_VobMsgHardwareConnectionRegister(F, G) F(String, yeb_info, YebInfo, 16)
ZOR_WIRE_MESSAGE(VobMsgHardwareConnectionRegister, 38, 0, 4,
                 ZOR_ROWS_VobMsgHardwareConnectionRegister)

// Gateway to client: reason_code 0 admits the connection, any other value refuses it.
#define ZOR_ROWS_VobMsgHardwareConnectionRegisterResult(F, G) \
    F(String, yeb_info, YebInfo, 16)                          \
    F(U16, reason_code, ReasonCode, 20)                       \
    F(String, reason_message, ReasonMessage, 22)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgHardwareConnectionRegisterResult,
                        ZOR_ROWS_VobMsgHardwareConnectionRegisterResult)

class VobMsgHardwareConnectionRegisterResult final
    : public wire::Message<VobMsgHardwareConnectionRegisterResult,
                           VobMsgHardwareConnectionRegisterResultLayout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgHardwareConnectionRegisterResult, 39, 0, 10,
                             ZOR_ROWS_VobMsgHardwareConnectionRegisterResult)

public:
    // Whether the answer actually carries reason_code. A body cut before it reads 0 there,
    // which would admit the connection: callers treat such an answer as a refusal.
    bool HasReasonCode() const {
        constexpr size_t kField = Layout::k_reason_code;
        wire::Span s = BodySpan();
        const char* body = Data() + s.begin;
        uint32_t off = wire::FieldOffset<Layout, kField>(body, s.limit);
        return s.limit - off >= wire::KindAt<Layout, kField>::kWidth;
    }
};

}  // namespace zor::vob
