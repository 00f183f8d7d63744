#include "client/session/time_stamp.h"

namespace zor {
namespace api {

std::atomic<int64_t> g_time_stamp{0};

}  // namespace api
}  // namespace zor
