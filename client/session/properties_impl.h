#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zor {
namespace api {

// The configuration map (text keys and values) the client core hands to the session facade.
// An absent key or an empty value gives the default. Numbers are read as std::stoi reads them
// (leading blanks and a sign, decimal digits, trailing text ignored), and its
// std::invalid_argument and std::out_of_range reach the caller, their text naming the key and
// the value ("log_level=abc is not a decimal number").
class PropertiesImpl {
public:
    void SetValue(const std::string& key, const std::string& value) { values[key] = value; }

    std::string GetString(const std::string& key, const std::string& default_value) const;
    int32_t GetInt(const std::string& key, int32_t default_value) const;
    // The low 8 bits of the number: "-1" gives 255, "256" gives 0.
    uint8_t GetByte(const std::string& key, uint8_t default_value) const;
    // Any number other than 0 is true.
    bool GetBool(const std::string& key, bool default_value) const;
    // A CPU to pin a thread to, or `none` (absent, empty, `none` or -1): a number that is not a
    // CPU of this machine gives `none` too, with a warning naming the key and the value, never
    // a CPU it was cut to. Throws as GetInt does.
    int32_t GetCpu(const std::string& key, int32_t none) const;

    std::map<std::string, std::string> values;

private:
    const std::string* Find(const std::string& key) const;
};

}  // namespace api
}  // namespace zor
