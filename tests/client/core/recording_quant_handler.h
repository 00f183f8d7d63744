#pragma once

// Moved to tests/support so every suite can use it.
#include "tests/support/recording_quant_handler.h"
