#pragma once

#include "client/session/warning_gate.h"

namespace zor {
namespace zovuv_ori {

using api::WarningGate;

}  // namespace zovuv_ori
}  // namespace zor
