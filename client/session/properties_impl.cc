#include "client/session/properties_impl.h"

#include <unistd.h>

#include <stdexcept>

#include "client/session/log_sink.h"

namespace zor {
namespace api {

const std::string* PropertiesImpl::Find(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return nullptr;
    return &it->second;
}

std::string PropertiesImpl::GetString(const std::string& key,
                                      const std::string& default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? *value : default_value;
}

namespace {

// std::stoi, its errors saying which key held which value (its own say only "stoi").
int32_t ToInt(const std::string& key, const std::string& value) {
    try {
        return std::stoi(value);
    } catch (const std::out_of_range&) {
        throw std::out_of_range(key + "=" + value + " is outside the 32-bit range");
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(key + "=" + value + " is not a decimal number");
    }
}

}  // namespace

int32_t PropertiesImpl::GetInt(const std::string& key, int32_t default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? ToInt(key, *value) : default_value;
}

uint8_t PropertiesImpl::GetByte(const std::string& key, uint8_t default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? static_cast<uint8_t>(ToInt(key, *value) & 0xff) : default_value;
}

bool PropertiesImpl::GetBool(const std::string& key, bool default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? ToInt(key, *value) != 0 : default_value;
}

int32_t PropertiesImpl::GetCpu(const std::string& key, int32_t none) const {
    const std::string* value = Find(key);
    if (value == nullptr) return none;
    const int32_t cpu = ToInt(key, *value);
    if (cpu == none || cpu == -1) return none;
    const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
    if (cpu >= 0 && cpu < cpus && cpu != none) return cpu;
    ZOR_SESSION_LOG(LogLevel::kWarning,
                    key + "=" + *value + " is not a CPU of this machine (0 to " +
                        std::to_string(cpus - 1) + "): the thread runs unpinned.");
    return none;
}

}  // namespace api
}  // namespace zor
