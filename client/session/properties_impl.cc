/*
 * Reads typed settings out of a map of texts and turns bad values into defaults or refusals with a
 * warning. GetInt, GetByte and GetBool all go through Number, which looks the key up in the
 * configuration table, parses the text and applies the key's range and rule. GetCpu parses on its
 * own, because its fallback is an unpinned thread and not the table's default. Warnings go through
 * Warn, which logs them or holds them until TakeWarnings.
 */
#include "client/session/properties_impl.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "client/core/config/configuration_keys.h"
#include "client/session/log_sink.h"

namespace zor {
namespace api {

using zovuv_ori::ConfigurationKey;

namespace {

// With low 1, high 8 and other 0 this reads "1 to 8 or 0".
std::string RangeText(const ConfigurationKey& k) {
    std::string text = std::to_string(k.low) + " to " + std::to_string(k.high);
    if (k.other != zovuv_ori::kNoOther) text += " or " + std::to_string(k.other);
    return text;
}

// A table default that does not parse gives 0, since ParseInt writes only on success.
int32_t DefaultOf(const ConfigurationKey& k) {
    int32_t value = 0;
    PropertiesImpl::ParseInt(k.default_value, &value);
    return value;
}

// `other` is a single extra value allowed beside the range, so it is tested before the bounds.
bool InRange(const ConfigurationKey& k, int64_t value) {
    if (k.other != zovuv_ori::kNoOther && value == k.other) return true;
    return value >= k.low && value <= k.high;
}

// Counts the configured processors, which may include ones that are offline.
long ConfiguredCpus() { return ::sysconf(_SC_NPROCESSORS_CONF); }

// Why a text gives no 32-bit number.
constexpr char kNotANumber[] = " is not a decimal number";
constexpr char kBeyond32Bits[] = " is outside the 32-bit range";

}  // namespace

long (*PropertiesImpl::cpu_count)() = &ConfiguredCpus;

// An empty value counts as absent, so setting a key to "" brings back its default without a
// warning. The pointer leads into the map and lasts only while that entry is unchanged.
const std::string* PropertiesImpl::Find(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return nullptr;
    return &it->second;
}

bool PropertiesImpl::ParseInt(const std::string& text, int32_t* value) {
    return Parse(text, value) == nullptr;
}

// Returns one of the two constants above, and Number compares that pointer to choose its wording,
// so a new reason must be a named constant too. `value` is left alone on failure.
const char* PropertiesImpl::Parse(const std::string& text, int32_t* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success.
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin) return kNotANumber;
    // Blanks may surround the number, nothing else may follow it: "0x1" is not 0, nor "5s" 5.
    const char* rest = end;
    while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
    // Comparing with the full size also rejects a text with a NUL inside, where strtoll stops
    // early. This test precedes the range test, so "99999999999x" is reported as no number.
    if (rest != begin + text.size()) return kNotANumber;
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return kBeyond32Bits;
    *value = static_cast<int32_t>(number);
    return nullptr;
}

void PropertiesImpl::Warn(const std::string& text) const {
    if (hold_warnings_) {
        // The held line already carries the prefix, so whoever logs it later should not add it
        // again.
        held_.push_back(warning_prefix + text);
    } else {
        ZOR_SESSION_LOG(LogLevel::kWarning, warning_prefix + text);
    }
}

std::vector<std::string> PropertiesImpl::TakeWarnings() {
    std::vector<std::string> taken;
    // Empties the list but leaves holding on, so later warnings are collected again.
    taken.swap(held_);
    return taken;
}

std::string PropertiesImpl::GetString(const std::string& key,
                                      const std::string& default_value) const {
    const std::string* value = Find(key);
    return value != nullptr ? *value : default_value;
}

int32_t PropertiesImpl::Number(const std::string& key, int32_t default_value,
                               bool holds_byte) const {
    const ConfigurationKey* entry = zovuv_ori::FindConfigurationKey(key.c_str());
    // The table's default replaces the caller's even when the key is absent. Text keys and names
    // outside the table keep the caller's.
    if (entry != nullptr && entry->type != zovuv_ori::kText) default_value = DefaultOf(*entry);
    const std::string* text = Find(key);
    if (text == nullptr) return default_value;
    const std::string fallback = ": its default " + std::to_string(default_value) + " applies.";
    int32_t value = 0;
    const char* fault = Parse(*text, &value);
    // No range is known here, so only the parse and, for a byte, 0 to 255 are checked.
    if (entry == nullptr || entry->type == zovuv_ori::kText) {
        if (fault != nullptr) {
            Warn(key + "=" + *text + fault + fallback);
        } else if (!holds_byte || (value >= 0 && value <= 255)) {
            return value;
        } else {
            Warn(key + "=" + *text + " is outside the range 0 to 255" + fallback);
        }
        return default_value;
    }
    if (fault == nullptr && InRange(*entry, value)) return value;
    // Every range lies within 32 bits: a number beyond them is outside it too.
    const std::string bad = key + "=" + *text +
                            (fault == kNotANumber ? " is not a decimal number in its range "
                                                  : " is outside its range ") +
                            RangeText(*entry);
    // Take a byte key with range 1 to 8. "9" is returned as 9 for the reader to refuse. "257"
    // would become 1 in a byte and pass, so 9, one past the range, is returned instead, and so it
    // is for "abc".
    if (entry->rule == zovuv_ori::kRefused) {
        Warn(bad + ": refused.");
        // What the reader is handed must be refused by it too: never a value it was cut to.
        const bool kept = fault == nullptr && (!holds_byte || (value >= 0 && value <= 255));
        return kept ? value : entry->high + 1;
    }
    Warn(bad + fallback);
    return default_value;
}

int32_t PropertiesImpl::GetInt(const std::string& key, int32_t default_value) const {
    return Number(key, default_value, false);
}

uint8_t PropertiesImpl::GetByte(const std::string& key, uint8_t default_value) const {
    // For a name outside the table the cast loses nothing, since Number has checked 0 to 255.
    return static_cast<uint8_t>(Number(key, default_value, true));
}

bool PropertiesImpl::GetBool(const std::string& key, bool default_value) const {
    return Number(key, default_value ? 1 : 0, false) != 0;
}

int32_t PropertiesImpl::GetCpu(const std::string& key, int32_t none) const {
    const std::string* value = Find(key);
    if (value == nullptr) return none;
    int32_t cpu = 0;
    if (const char* fault = Parse(*value, &cpu)) {
        Warn(key + "=" + *value + fault + ": the thread runs unpinned.");
        return none;
    }
    // Tested before the range, so that asking for no pinning does not cause a warning.
    if (cpu == none || cpu == -1) return none;
    const ConfigurationKey* entry = zovuv_ori::FindConfigurationKey(key.c_str());
    const long cpus = cpu_count();
    const int64_t highest = entry != nullptr ? entry->high : INT32_MAX;
    if (cpu >= 0 && cpu < cpus && cpu <= highest) return cpu;
    // The warning names the tighter limit: 8 CPUs and a key reaching 63 give "0 to 7", while a key
    // reaching 3 gives "0 to 3".
    const int64_t last = std::min<int64_t>(cpus - 1, highest);
    Warn(key + "=" + *value + " is not a CPU of this machine (0 to " + std::to_string(last) +
         "): the thread runs unpinned.");
    return none;
}

}  // namespace api
}  // namespace zor
