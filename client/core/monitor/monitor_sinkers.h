#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "kit/foundation/monitor_sinker.h"

namespace zor {
namespace zovuv_ori {

// A snapshot as the sinkers write it: indented JSON, one entry per line. Empty when the tree
// cannot be written as JSON.
std::string SnapshotText(const boost::property_tree::ptree& tree);

// Writes each snapshot as one info record of the indicator log.
class LogFileSinker final : public tuk::IMonitorSinker {
public:
    void Receive(Type type, uint64_t sequence, const boost::property_tree::ptree& data) override;
};

// Writes each snapshot to standard output.
class ConsoleSinker final : public tuk::IMonitorSinker {
public:
    void Receive(Type type, uint64_t sequence, const boost::property_tree::ptree& data) override;
};

}  // namespace zovuv_ori
}  // namespace zor
