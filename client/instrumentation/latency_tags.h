#pragma once

// Names of the latency time points the client records. The savers read exactly 16 bytes from a
// tag, so each literal is its name followed by 16 blanks: no call site can pass fewer.
namespace latency_profile {

constexpr const char kTagA1[] = "A1                ";
constexpr const char kTagA2[] = "A2                ";
constexpr const char kTagA3[] = "A3                ";
constexpr const char kTagA4[] = "A4                ";
constexpr const char kTagA5[] = "A5                ";
constexpr const char kTagA6[] = "A6                ";
constexpr const char kTagA7[] = "A7                ";
constexpr const char kTagA8[] = "A8                ";
// Around each zero-copy send attempt of the session layer.
constexpr const char kTagA2b[] = "A2b                ";
constexpr const char kTagA2e[] = "A2e                ";

static_assert(sizeof(kTagA1) == 19 && sizeof(kTagA2) == 19 && sizeof(kTagA3) == 19 &&
                  sizeof(kTagA4) == 19 && sizeof(kTagA5) == 19 && sizeof(kTagA6) == 19 &&
                  sizeof(kTagA7) == 19 && sizeof(kTagA8) == 19 && sizeof(kTagA2b) == 20 &&
                  sizeof(kTagA2e) == 20,
              "a name and 16 blanks");

}  // namespace latency_profile
