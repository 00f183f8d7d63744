/*
 * Turns each snapshot into JSON text and sends it to the indicator log or to standard output.
 */
#include "client/core/monitor/monitor_sinkers.h"

#include <cstdio>

#include <boost/property_tree/ptree.hpp>

#include "client/core/log/client_log.h"
#include "kit/foundation/json_utils.h"

namespace zor {
namespace zovuv_ori {

std::string SnapshotText(const boost::property_tree::ptree& tree) {
    try {
        return tuk_impl::PtreeToString(tree, true);
    } catch (...) {
        return std::string();
    }
}

void LogFileSinker::Receive(Type, uint64_t, const boost::property_tree::ptree& data) {
    // Tested first, so that a level that is switched off does not cost the conversion to text.
    if (!api::LogAdmits(api::kIndicatorLog, api::LogLevel::kInfo)) return;
    const std::string text = SnapshotText(data);
    // A failed conversion still leaves a record, shown as "(null)".
    ZOR_INDICATOR_LOG << (text.empty() ? "(null)" : text);
}

void ConsoleSinker::Receive(Type, uint64_t, const boost::property_tree::ptree& data) {
    const std::string text = SnapshotText(data);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zovuv_ori
}  // namespace zor
