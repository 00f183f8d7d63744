/*
 * Keeps every property as text in one map, whatever type it was set with. Typed setters format the
 * value through Text, and typed getters parse it again through Read on each call, so a key set as
 * a string can be read as a number. Null keys are ignored on writing and give the default on
 * reading.
 */
#include "zor_zovuv_ori/zor_properties.h"

#include <map>
#include <string>
#include <type_traits>

namespace zor {
namespace zovuv_ori {

struct ZORProperties::Map : std::map<std::string, std::string> {};

namespace {

using Values = std::map<std::string, std::string>;

// The stored text of a key with a non-empty value, or null.
const std::string* Find(const Values& values, const char* key) {
    if (key == nullptr) return nullptr;
    auto it = values.find(key);
    // An empty text counts as absent, so the typed getters fall back to their default.
    return it == values.end() || it->second.empty() ? nullptr : &it->second;
}

// char is the first character; everything else a 32-bit number as std::stoi reads it, cut or
// sign-extended to T.
template <class T>
T Read(const Values& values, const char* key, T default_value) {
    const std::string* text = Find(values, key);
    if (text == nullptr) return default_value;
    if constexpr (std::is_same_v<T, char>) {
        return (*text)[0];
    } else {
        // Leading digits are enough ("12ab" gives 12); text that starts with no number throws
        // std::invalid_argument to the caller.
        const int number = std::stoi(*text);
        if constexpr (std::is_same_v<T, bool>) {
            return number != 0;
        } else {
            // "300" read as unsigned char gives 44, and "-1" as unsigned short 65535.
            return static_cast<T>(number);
        }
    }
}

template <class T>
std::string Text(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        return std::to_string(value);
    } else if constexpr (sizeof(T) == 8) {
        // The largest 64-bit unsigned long is stored as "-1", which Read sign-extends back to the
        // same value.
        return std::to_string(static_cast<long long>(value));
    } else {
        return std::to_string(static_cast<int>(value));
    }
}

}  // namespace

ZORProperties::ZORProperties() : values_(new Map) {}

ZORProperties::~ZORProperties() { delete values_; }

void ZORProperties::SetValue(const char* key, const char* value) {
    if (key != nullptr && value != nullptr) (*values_)[key] = value;
}

const char* ZORProperties::GetValue(const char* key, const char* default_value) const {
    if (key == nullptr) return default_value;
    auto it = values_->find(key);
    // Unlike the typed getters, a stored empty text is returned as it is. The pointer is into the
    // map: setting the key again or destroying the object can invalidate it.
    return it == values_->end() ? default_value : it->second.c_str();
}

bool ZORProperties::HasKey(const char* key) const {
    return key != nullptr && values_->count(key) != 0;
}

#define ZOR_PROPERTIES_TYPED(T)                                         \
    T ZORProperties::GetValue(const char* key, T default_value) const { \
        return Read<T>(*values_, key, default_value);                   \
    }                                                                   \
    void ZORProperties::SetValue(const char* key, T value) {            \
        if (key != nullptr) (*values_)[key] = Text<T>(value);           \
    }

ZOR_PROPERTIES_TYPED(bool)
ZOR_PROPERTIES_TYPED(char)
ZOR_PROPERTIES_TYPED(unsigned char)
ZOR_PROPERTIES_TYPED(signed char)
ZOR_PROPERTIES_TYPED(unsigned short)
ZOR_PROPERTIES_TYPED(short)
ZOR_PROPERTIES_TYPED(unsigned int)
ZOR_PROPERTIES_TYPED(int)
ZOR_PROPERTIES_TYPED(unsigned long)
ZOR_PROPERTIES_TYPED(long)

#undef ZOR_PROPERTIES_TYPED

}  // namespace zovuv_ori
}  // namespace zor
