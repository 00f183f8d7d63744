#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"

namespace zor {
namespace zovuv_ori {

// Settings handed to ZORZovuvORI::Init and to each ZORZovuvORI constructor: text values under
// case-sensitive keys. Any key may be stored; the library takes over only its configuration
// keys and keeps no pointer to the object. Values given here win over zor_zovuv_ori.xml; pass
// secrets such as vob_password here rather than in the file.
//
// Numbers are read back as 32-bit decimal numbers the way std::stoi reads them (leading blanks
// and a sign, trailing text ignored); a text that is not a number throws std::invalid_argument,
// one beyond 32 bits std::out_of_range. Narrower types keep the low bits, 64-bit types get the
// sign-extended 32-bit value, bool is true for any non-zero number, char is the first character.
// A key that is not stored, or holds an empty text, gives the default.
//
// No lock: do not change an object while another thread reads it.
class ZOR_API ZORProperties {
public:
    ZORProperties();
    ~ZORProperties();
    ZORProperties(const ZORProperties&) = delete;
    ZORProperties& operator=(const ZORProperties&) = delete;

    // Stores `value` under `key`, replacing an earlier value; nothing when either is null.
    void SetValue(const char* key, const char* value);
    // The stored text (an empty one too), valid until the key is set again or the object ends;
    // the default for a null or unknown key.
    const char* GetValue(const char* key, const char* default_value) const;
    // True when the key is stored, also with an empty value.
    bool HasKey(const char* key) const;

    bool GetValue(const char* key, bool default_value) const;
    char GetValue(const char* key, char default_value) const;
    unsigned char GetValue(const char* key, unsigned char default_value) const;
    signed char GetValue(const char* key, signed char default_value) const;
    unsigned short GetValue(const char* key, unsigned short default_value) const;
    short GetValue(const char* key, short default_value) const;
    unsigned int GetValue(const char* key, unsigned int default_value) const;
    int GetValue(const char* key, int default_value) const;
    unsigned long GetValue(const char* key, unsigned long default_value) const;
    long GetValue(const char* key, long default_value) const;

    // Stores the decimal text of `value` ("1"/"0" for bool, the character itself for char);
    // nothing for a null key. unsigned long is written as a signed 64-bit number.
    void SetValue(const char* key, bool value);
    void SetValue(const char* key, char value);
    void SetValue(const char* key, unsigned char value);
    void SetValue(const char* key, signed char value);
    void SetValue(const char* key, unsigned short value);
    void SetValue(const char* key, short value);
    void SetValue(const char* key, unsigned int value);
    void SetValue(const char* key, int value);
    void SetValue(const char* key, unsigned long value);
    void SetValue(const char* key, long value);

private:
    struct Map;
    Map* values_;
};

}  // namespace zovuv_ori
}  // namespace zor
