#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zor {
namespace api {

// The configuration map (text keys and values) the client core hands to the session facade.
// A number is a whole value: an optional sign and decimal digits, blanks around them allowed,
// nothing else ("0x1", "5s", "1e3" and "12abc" are no numbers). Every reader of a number in the
// settings goes through this one parse. A configuration key (configuration_keys.h) takes its
// default and range from the key table, whatever default its reader passes; other names take
// the reader's default. Each key is read on its own and nothing throws: a value that is not a
// number, or lies outside its key's range, costs that key alone, which takes its default with a
// warning naming the key, the value and the range. Keys whose reader refuses a bad value get it
// as given, with the warning; one that is no number, or that their 8-bit field cannot hold, as
// the first value past the range, so that the reader refuses it too.
class PropertiesImpl {
public:
    void SetValue(const std::string& key, const std::string& value) { values[key] = value; }

    std::string GetString(const std::string& key, const std::string& default_value) const;
    int32_t GetInt(const std::string& key, int32_t default_value) const;
    uint8_t GetByte(const std::string& key, uint8_t default_value) const;
    // 0 or 1 for a configuration key; any number other than 0 is true for another name.
    bool GetBool(const std::string& key, bool default_value) const;
    // A CPU to pin a thread to, or `none` (absent, empty, `none` or -1): a number that is not a
    // CPU of this machine, or one beyond the key's range (what its field can hold), gives `none`
    // too, with a warning naming the key and the value, never a CPU it was cut to.
    int32_t GetCpu(const std::string& key, int32_t none) const;

    // How many CPUs this machine has; tests stand in a larger machine.
    static long (*cpu_count)();

    // `text` as a whole decimal number, blanks around it allowed; false when it is none or it
    // does not fit 32 bits.
    static bool ParseInt(const std::string& text, int32_t* value);

    // Warnings are kept (TakeWarnings) instead of logged: for reading before the log exists.
    void HoldWarnings() { hold_warnings_ = true; }
    std::vector<std::string> TakeWarnings();

    std::map<std::string, std::string> values;
    // Begins every warning line.
    std::string warning_prefix = "Construct properties has illegal parameter! what: ";

private:
    const std::string* Find(const std::string& key) const;
    // Null with `value` set, or why `text` gives no 32-bit number.
    static const char* Parse(const std::string& text, int32_t* value);
    // The number a key holds, within its range, or its default; `holds_byte` for an 8-bit field.
    int32_t Number(const std::string& key, int32_t default_value, bool holds_byte) const;
    void Warn(const std::string& text) const;

    bool hold_warnings_ = false;
    mutable std::vector<std::string> held_;
};

}  // namespace api
}  // namespace zor
