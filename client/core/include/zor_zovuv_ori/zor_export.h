#pragma once

// The library is built with hidden visibility; only what carries ZOR_API is exported.
#ifndef ZOR_API
#define ZOR_API __attribute__((visibility("default")))
#endif
