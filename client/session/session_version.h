#pragma once

// The session versions the client knows. They are compared as text (byte-wise, a shorter
// prefix first), as the gateway names them.

namespace zor {
namespace zovuv_ori {

inline constexpr const char* kSessionVersion100 = "1.0.0";  // a gateway that answers a logout
inline constexpr const char* kSessionVersion110 = "1.1.0";
inline constexpr const char* kSessionVersion120 = "1.2.0";  // above it, the version query
inline constexpr const char* kSessionVersion130 = "1.3.0";
inline constexpr const char* kSessionVersion140 = "1.4.0";
inline constexpr const char* kSessionVersion150 = "1.5.0";  // the version the client offers
inline constexpr const char* kSessionVersion160 = "1.6.0";

}  // namespace zovuv_ori
}  // namespace zor
