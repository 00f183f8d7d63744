/*
 * Builds the process's settings as a map of text and records where each value came from. A load
 * empties the map, fills it from the XML file and lays the caller's properties over it, so a
 * property beats the file. The returned record is then needed by the constructor's step, which
 * runs on Init's settings and uses it to tell where a value it would not replace was taken. Values
 * stay text here: no range is checked and no default is stored.
 */
#include "client/core/config/configuration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/core/config/configuration_keys.h"
#include "client/core/config/xml_helper.h"
#include "client/core/log/client_log.h"
#include "client/core/util/paths.h"
#include "zor_zovuv_ori/zor_properties.h"

namespace zor {
namespace zovuv_ori {
namespace {

constexpr char kMask[] = "******";
constexpr char kRootElement[] = "zovuv_ori";

// The group's or the others' read bit is enough: mode 0640 gives true, 0600 false. A file that
// cannot be examined gives false, so it brings no warning.
bool ReadableByOthers(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Init reads the file before the common log exists: until then the warning goes to standard
// output, as other start-up problems do.
void WarnExposedPassword(const std::string& path) {
    const std::string text = "File " + path +
                             " holds vob_password and other users may read it; restrict the "
                             "file or pass the password in ZORProperties.";
    if (api::LogAdmits(api::kCommonLog, api::LogLevel::kWarning)) {
        ZOR_LOG_WARN << text;
    } else {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

ConfigurationSource LoadConfiguration(const ZORProperties& properties,
                                      api::PropertiesImpl& config) {
    return LoadConfigurationFrom(api::GetModuleDir(), properties, config);
}

ConfigurationSource LoadConfigurationFrom(const std::string& dir, const ZORProperties& properties,
                                          api::PropertiesImpl& config) {
    ConfigurationSource source;
    source.path = dir + "/" + kConfigurationFileName;
    // Without this, a key from an earlier load would survive when neither source gives it now.
    config.values.clear();
    api::XMLHelper xml;
    // Without the library's directory "/zor_zovuv_ori.xml" would name a file at the root.
    source.loaded = !dir.empty() && xml.Init(source.path);
    source.parse_error = xml.error();
    if (source.loaded) {
        const std::vector<std::string> roots = xml.RootElements();
        // A wrong root leaves `loaded` true, so the key loop below still runs, but it asks only
        // for paths under zovuv_ori.
        if (std::find(roots.begin(), roots.end(), kRootElement) == roots.end()) {
            source.wrong_root = true;
            source.root_found = roots.front();  // a well-formed file has one
        }
    }
    if (source.loaded) {
        for (const ConfigurationKey& key : kConfigurationKeys) {
            const std::string path = std::string("zovuv_ori.") + key.name;
            if (std::optional<std::string> text = xml.Get(path)) {
                config.SetValue(key.name, *text);
                source.from_file.insert(key.name);
            }
            if (xml.Count(path) > 1) source.repeated_keys.push_back(key.name);
        }
        // Checked before the properties are laid over: afterwards the map could hold a password
        // from the properties, and the file's own would go unnoticed.
        auto password = config.values.find(kVobPasswordKey);
        if (password != config.values.end() && !password->second.empty() &&
            ReadableByOthers(source.path)) {
            source.password_exposed = true;
            WarnExposedPassword(source.path);
        }
    }
    ApplyProperties(properties, config);
    for (const ConfigurationKey& key : kConfigurationKeys) {
        if (properties.HasKey(key.name)) source.from_properties.insert(key.name);
    }
    return source;
}

void ApplyProperties(const ZORProperties& properties, api::PropertiesImpl& config) {
    for (const ConfigurationKey& key : kConfigurationKeys) {
        // Presence decides, not content: a property given as "" still replaces the file's value.
        if (properties.HasKey(key.name)) {
            config.SetValue(key.name, properties.GetValue(key.name, ""));
        }
    }
}

std::vector<std::string> ApplyObjectProperties(const ZORProperties& properties,
                                               const ConfigurationSource& init,
                                               api::PropertiesImpl& config) {
    std::vector<std::string> warnings;
    for (const ConfigurationKey& key : kConfigurationKeys) {
        if (!properties.HasKey(key.name)) continue;
        const std::string given = properties.GetValue(key.name, "");
        if (!IsInitOnlyKey(key.name)) {
            config.SetValue(key.name, given);
            continue;
        }
        // An empty or absent value stands for the key's default.
        const auto kept = config.values.find(key.name);
        std::string process = kept != config.values.end() ? kept->second : "";
        if (process.empty()) process = key.default_value;
        // Both sides fall back to the default before they are compared as text. For log_level
        // (default "4"), a given "" against an unset process value compares "4" with "4" and stays
        // silent; a given "3" warns.
        if ((given.empty() ? std::string(key.default_value) : given) == process) continue;
        std::string origin = "its default";
        // A key given by both sources is in both sets, and the property won, so the properties are
        // asked first.
        if (init.from_properties.count(key.name) != 0) {
            origin = "from Init's properties";
        } else if (init.from_file.count(key.name) != 0) {
            origin = "from " + init.path;
        }
        // Both values are written out unmasked, which holds only while no secret key is among the
        // Init-only ones.
        warnings.push_back(std::string("Construct properties has ") + key.name + "=\"" + given +
                           "\", which only Init reads: the object keeps the process's \"" +
                           process + "\", " + origin + ".");
    }
    return warnings;
}

std::string RenderMap(const std::map<std::string, std::string>& values) {
    std::string text = "{";
    const char* separator = " ";
    for (const auto& [key, value] : values) {
        text.append(separator).append("\"").append(key).append("\" : \"").append(value);
        text.append("\"");
        separator = ", ";
    }
    return text.append("}");
}

// The mask goes into a copy, so `config` keeps the real password for its readers. Its fixed length
// hides the password's length, and an empty password is masked too.
std::string RenderSettings(const api::PropertiesImpl& config) {
    auto password = config.values.find(kVobPasswordKey);
    if (password == config.values.end()) return RenderMap(config.values);
    std::map<std::string, std::string> masked = config.values;
    masked[kVobPasswordKey] = kMask;
    return RenderMap(masked);
}

}  // namespace zovuv_ori
}  // namespace zor
