#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/session/properties_impl.h"

namespace zor {
namespace zovuv_ori {

class ZORProperties;

// The file name looked for beside the library.
inline constexpr const char kConfigurationFileName[] = "zor_zovuv_ori.xml";

struct ConfigurationSource {
    std::string path;     // where zor_zovuv_ori.xml was looked for
    bool loaded = false;  // whether it was found and read
    // The file holds a vob_password and others than its owner may read it (already warned of).
    bool password_exposed = false;
    // Not empty: the file is there but is not well-formed XML (an empty one among them); why,
    // and on which line.
    std::string parse_error;
    // The file was read but its root element is not zovuv_ori: the top-level element found,
    // and none of its settings were taken.
    bool wrong_root = false;
    std::string root_found;
    // Keys the file gives more than once (the first value is taken), in table order.
    std::vector<std::string> repeated_keys;
    // The keys whose value came from the file, and those Init's properties gave.
    std::set<std::string> from_file;
    std::set<std::string> from_properties;
};

// Init's configuration: `config` is emptied, filled from zor_zovuv_ori.xml beside this library
// (element zovuv_ori.<key> for each configuration key; an empty element stores an empty value)
// and then overlaid with the configuration keys `properties` holds. A missing or unreadable
// file is only reported; for a file that is not well-formed XML parse_error says why (the
// caller fails).
ConfigurationSource LoadConfiguration(const ZORProperties& properties, api::PropertiesImpl& config);
// The same with the file looked for in `dir` instead.
ConfigurationSource LoadConfigurationFrom(const std::string& dir, const ZORProperties& properties,
                                          api::PropertiesImpl& config);

// Lays the configuration keys that `properties` holds over `config` (the constructor's step,
// and the last step of loading). Other keys are ignored.
void ApplyProperties(const ZORProperties& properties, api::PropertiesImpl& config);

// The constructor's step: lays the configuration keys that `properties` holds over `config`
// (Init's), but the keys only Init reads keep Init's values. Each of those that `properties`
// gives another value is one warning, returned for the common log: the key, the value given,
// and the process's value with where Init took it from (`init`).
std::vector<std::string> ApplyObjectProperties(const ZORProperties& properties,
                                               const ConfigurationSource& init,
                                               api::PropertiesImpl& config);

// { "a" : "1", "b" : "2"}, or {} for an empty map.
std::string RenderMap(const std::map<std::string, std::string>& values);
// The same for a log line, with the value of vob_password masked.
std::string RenderSettings(const api::PropertiesImpl& config);

}  // namespace zovuv_ori
}  // namespace zor
