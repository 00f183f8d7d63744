#pragma once

// The library is built with hidden visibility; only what carries ZOR_API is exported. The client's
// public headers define the same macro in zor_zovuv_ori/zor_export.h.
#ifndef ZOR_API
#define ZOR_API __attribute__((visibility("default")))
#endif
