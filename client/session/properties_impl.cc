#include "client/session/properties_impl.h"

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

int32_t PropertiesImpl::GetInt(const std::string& key, int32_t default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? std::stoi(*value) : default_value;
}

uint8_t PropertiesImpl::GetByte(const std::string& key, uint8_t default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? static_cast<uint8_t>(std::stoi(*value) & 0xff) : default_value;
}

bool PropertiesImpl::GetBool(const std::string& key, bool default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? std::stoi(*value) != 0 : default_value;
}

}  // namespace api
}  // namespace zor
