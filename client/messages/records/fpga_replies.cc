/*
 * Each printer fills a local string through its record's print row list and returns it; the
 * pointer must cover a whole record.
 */
#include "client/messages/records/fpga_replies.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

std::string PrintFRtnOrder(const char* record) {
    std::string text;
    RecordText<FRtnOrder>(text, record);
    return text;
}

std::string PrintFRspOrder(const char* record) {
    std::string text;
    RecordText<FRspOrder>(text, record);
    return text;
}

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
