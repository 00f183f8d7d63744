// The session replies MessageHandlerExt hands to the client itself: the FPGA tables, the
// customer-login answer, the subscription answer, the gateway's software version and its
// configuration.

#include <algorithm>
#include <string>
#include <string_view>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/messages/records/fpga_tables.h"
#include "client/session/log_sink.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/token_messages.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::LogLevel;

// The entry of a security on the FPGA path: its index, and 0xFFFF in the upper half.
constexpr uint32_t kSecurityEntryHigh = 0xFFFF0000u;

// The third "_"-separated piece of a version text ("X_Y_V3.2.3.3" gives "V3.2.3.3"), keeping
// empty pieces; false with fewer than three pieces.
bool ThirdPiece(std::string_view text, std::string_view& piece) {
    size_t first = text.find('_');
    if (first == std::string_view::npos) return false;
    size_t second = text.find('_', first + 1);
    if (second == std::string_view::npos) return false;
    size_t end = text.find('_', second + 1);
    piece = text.substr(second + 1, end == std::string_view::npos ? end : end - second - 1);
    return true;
}

}  // namespace

void OnFPGASecurityInfoQueryResult(MessageHandlerExt& handler, const char* data, uint32_t len) {
    using Message = vob::VobMsgFPGASecurityInfoQueryResult_v8;
    Message message(data, len);
    DispatchServices* proxy = handler.proxy_client();
    if (proxy == nullptr) return;
    // The count word is the peer's claim: only records the bytes hold are read.
    const uint32_t records =
        std::min(message.GetFPGASecurityInfoArrayCount(),
                 message.PresentRecordCount<Message::Layout::k_VobFPGASecurityInfoArray_v8>());
    for (uint32_t i = 0; i < records; ++i) {
        const std::string_view id = message.GetSecuritId(i);
        const uint16_t index = message.GetSecuritIdx(i);
        // Only six ASCII digits name a slot of the table; anything else would write outside it.
        uint32_t code = 0;
        if (!vob::SecurityCodeToIndex(id, code)) {
            ZOR_SESSION_LOG(LogLevel::kWarning, "Invalid securit_id, skip it. securit_id: " +
                                                    std::string(id) +
                                                    ", securit_idx: " + std::to_string(index));
            continue;
        }
        if (!proxy->SetFpgaSecurityInfo(code, kSecurityEntryHigh | index)) {
            ZOR_SESSION_LOG(LogLevel::kWarning, "Not fpga mode, cannot set security_info. ");
            return;
        }
    }
}
ZOR_DISPATCH_ROW(3100060, OnFPGASecurityInfoQueryResult)

void OnFPGAAccountInfoQueryResult(MessageHandlerExt& handler, const char* data, uint32_t len) {
    using Message = vob::VobMsgFPGAAccountInfoQueryResult_v8;
    using Record = vob::VobFPGAAccountInfoArray_v8;
    Message message(data, len);
    DispatchServices* proxy = handler.proxy_client();
    if (proxy == nullptr) return;
    const uint32_t records =
        std::min(message.GetFPGAAccountInfoArrayCount(),
                 message.PresentRecordCount<Message::Layout::k_VobFPGAAccountInfoArray_v8>());
    // Accounts come in a tagged table only: an untagged first record leaves the table alone.
    if (records == 0 || Record::GetFpgaTag(message, 0) == 0) return;
    const uint16_t login_index = message.GetLoginIndex();
    for (uint32_t i = 0; i < records; ++i) {
        const fast::FpgaAccountBytes entry = fast::MakeFpgaAccountEntry(
            Record::GetSecAccountId(message, i), Record::GetCustIdx(message, i),
            Record::GetFundAccountIdx(message, i), Record::GetSecAccountIdx(message, i),
            Record::GetToken(message, i), login_index);
        if (!proxy->SetFpgaAccountInfo(entry.data())) {
            ZOR_SESSION_LOG(LogLevel::kWarning, "Not fpga mode, cannot set fm_account_info. ");
            return;
        }
    }
}
ZOR_DISPATCH_ROW(3100061, OnFPGAAccountInfoQueryResult)

void OnCustLoginResp(MessageHandlerExt& handler, const char* data, uint32_t len) {
    if (DispatchServices* proxy = handler.proxy_client()) proxy->SaveCustLoginResp(data, len);
}
ZOR_DISPATCH_ROW(8000014, OnCustLoginResp)

void OnSubscriptMsgResult(MessageHandlerExt& handler, const char* data, uint32_t len) {
    vob::VobMsgSubscriptMsgResult_v8 message(data, len);
    ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Receive message: ") + message.ToString());
    if (DispatchServices* proxy = handler.proxy_client()) {
        proxy->SetSubscribeResult(message.GetSubRet());
    }
}
ZOR_DISPATCH_ROW(8000023, OnSubscriptMsgResult)

void OnVOBVersionQueryResult(MessageHandlerExt& handler, const char* data, uint32_t len) {
    vob::VobMsgVOBVersionQueryResult_v8 message(data, len);
    ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Receive message: ") + message.ToString());
    std::string_view piece;
    std::string version;
    if (ThirdPiece(message.GetVobVersion(), piece)) {
        version.assign(piece);
        ZOR_SESSION_LOG(LogLevel::kInfo, "ZORVersion: " + version);
    } else {
        version = "Unknown";
        ZOR_SESSION_LOG(LogLevel::kInfo, "Get ZORVersion Failure, ZORVersion: Unknown.");
    }
    if (DispatchServices* proxy = handler.proxy_client()) proxy->SetVersion(version);
}
ZOR_DISPATCH_ROW(8100024, OnVOBVersionQueryResult)

void OnVobConfigInfoResult(MessageHandlerExt& handler, const char* data, uint32_t len) {
    vob::VobMsgVobConfigInfoResult_v8 message(data, len);
    handler.set_business_abstract_type(message.GetBusinessAbstractType());
    if (DispatchServices* proxy = handler.proxy_client()) {
        proxy->SetBusinessAbstractType(message.GetBusinessAbstractType());
    }
    // Only ever switched on here: a gateway without FPGA leaves the client's flag as it was.
    if (message.GetIsFpgaMode() != 0) {
        if (DispatchServices* proxy = handler.proxy_client()) proxy->SetFpgaMode(true);
    }
}
ZOR_DISPATCH_ROW(8100025, OnVobConfigInfoResult)

}  // namespace zovuv_ori
}  // namespace zor
