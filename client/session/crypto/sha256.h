#pragma once

// SHA-256 (FIPS 180-4) in the library's exported form. The gateway login sends the raw digest
// of the gateway password; applications may call these too. The names keep C++ linkage.

#include <cstddef>
#include <cstdint>

#include "kit/foundation/export.h"

// The running state. Its layout is part of the exported interface.
struct Sha256Context {
    uint64_t bit_length;  // message length so far, in bits
    uint32_t hash[8];     // running hash words
    uint32_t block_fill;  // bytes held in `block`: 0 to 63 between calls
    uint8_t block[64];    // the partial block
};

// The digest, in the standard byte order.
struct SHA256_HASH {
    uint8_t bytes[32];
};

static_assert(offsetof(Sha256Context, bit_length) == 0, "exported layout");
static_assert(offsetof(Sha256Context, hash) == 8, "exported layout");
static_assert(offsetof(Sha256Context, block_fill) == 40, "exported layout");
static_assert(offsetof(Sha256Context, block) == 44, "exported layout");
static_assert(sizeof(SHA256_HASH) == 32, "exported layout");

// Starts a new digest.
ZOR_API void Sha256Initialise(Sha256Context* context);
// Adds `size` bytes. Nothing happens for a size of 0 or a context whose block_fill is above 64.
ZOR_API void Sha256Update(Sha256Context* context, void* buffer, uint32_t size);
// Pads, writes the digest and spends the context. A context whose block_fill is above 63
// leaves the digest untouched.
ZOR_API void Sha256Finalise(Sha256Context* context, SHA256_HASH* digest);
