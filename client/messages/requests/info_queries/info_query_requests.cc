#include "client/messages/requests/info_queries/info_query_requests.h"

#include <time.h>

#include <charconv>
#include <ctime>

#include "client/messages/framework/delete_message.h"
#include "client/messages/framework/new_request.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace zor {
namespace zovuv_ori {

namespace {

// Today's local date as the number yyyymmdd; 0 when the clock cannot be read as a local time.
int64_t LocalDateNumber() {
    const time_t now = std::time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) return 0;
    char text[16];
    const size_t n = std::strftime(text, sizeof(text), "%Y%m%d", &local);
    int64_t date = 0;
    std::from_chars(text, text + n, date);
    return date;
}

// A new new-share query asks up to today.
struct UpToToday {
    void operator()(vob::VobMsgNewShareHitQuery_v8& wire) const {
        wire.SetEndDate(LocalDateNumber());
    }
};

}  // namespace

ZOR_DEFINE_WIRE_REQUEST(ZORReqExtQueryETFInfoMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqOpuQueryMsg, msg::NoPresets{})
ZOR_DEFINE_WIRE_REQUEST(ZORReqNewShareHitQueryMsg, UpToToday{})

// The component query's pr_type is preset through its own setter, as the application would.
ZORReqExtQueryETFComponentInfoMsg::~ZORReqExtQueryETFComponentInfoMsg() = default;

ZORReqExtQueryETFComponentInfoMsg* ZORReqExtQueryETFComponentInfoMsg::NewMessage() {
    ZORReqExtQueryETFComponentInfoMsg* request =
        msg::NewRequest<ZORReqExtQueryETFComponentInfoMsgImpl>();
    request->SetPrType(static_cast<char>(ZORPrTypeConst::kGeneralPR));
    return request;
}

void ZORReqExtQueryETFComponentInfoMsg::DeleteMessage(ZORReqExtQueryETFComponentInfoMsg* msg) {
    msg::DeleteRequest(msg);
}

}  // namespace zovuv_ori
}  // namespace zor
