#pragma once

// The library is built with hidden visibility; only what carries ZOR_API is exported.
#define ZOR_API __attribute__((visibility("default")))
