/*
 * Computes SHA-256 incrementally over a context the caller owns. Sha256Initialise must come first,
 * then Sha256Update any number of times, then Sha256Finalise once. Update gathers input in the
 * context's 64-byte block and folds each full block into the eight hash words through Compress, so
 * the way a message is split between calls does not change its digest. Finalise adds the padding
 * and the length and writes the words out. There is no state outside the context.
 */
#include "client/session/crypto/sha256.h"

#include <algorithm>
#include <cstring>

namespace {

// One constant per round, taken by index in Compress; the order matters as much as the values.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Compress takes exactly this many bytes, and `block` in the context is the same size.
constexpr uint32_t kBlockSize = 64;
// Padding needs 0x80 and the 8-byte length after the data of the last block.
constexpr uint32_t kLengthOffset = kBlockSize - 8;

// `n` must be 1 to 31: 0 would shift by 32, which is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Folds one block into `hash`. All sums are meant to wrap at 32 bits, which is why every word is
// unsigned.
void Compress(uint32_t hash[8], const uint8_t block[kBlockSize]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Words are read with the highest byte first on any machine. Each byte is widened before
        // the shift, because a plain uint8_t would become a signed int and 0x80 << 24 does not fit
        // one.
        w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
               uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
    }
    // Each further word needs those 2, 7, 15 and 16 places back, so the schedule must be filled in
    // rising order.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            kRoundConstants[i] + w[i];
        const uint32_t t2 =
            (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The working words move down one place, last first, so that none is overwritten before it
        // is copied. `e` takes the old `d` before `d` changes.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the earlier hash rather than replacing it, which chains each block to
    // those before it.
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
}

}  // namespace

void Sha256Initialise(Sha256Context* context) {
    if (context == nullptr) return;
    context->bit_length = 0;
    std::memcpy(context->hash, kInitialHash, sizeof(kInitialHash));
    context->block_fill = 0;
}

void Sha256Update(Sha256Context* context, void* buffer, uint32_t size) {
    // A fill above 64 would make the subtraction below wrap to a huge count and the copy run past
    // the block.
    if (context == nullptr || buffer == nullptr || size == 0 || context->block_fill > kBlockSize)
        return;
    const auto* data = static_cast<const uint8_t*>(buffer);
    // Widened first: in 32 bits the product would wrap from 512 MiB on.
    context->bit_length += uint64_t{size} * 8;
    // For example, 100 bytes into an empty context compress 64 and leave 36. Another 40 then take
    // 28 to fill the block, compress it and leave 12.
    while (size > 0 || context->block_fill == kBlockSize) {
        // A context handed in full (block_fill 64) still holds one block to compress.
        const uint32_t take = std::min(size, kBlockSize - context->block_fill);
        std::memcpy(context->block + context->block_fill, data, take);
        context->block_fill += take;
        data += take;
        size -= take;
        if (context->block_fill == kBlockSize) {
            Compress(context->hash, context->block);
            context->block_fill = 0;
        }
    }
}

void Sha256Finalise(Sha256Context* context, SHA256_HASH* digest) {
    // With a fill of 64 the 0x80 marker would land past the end of the block.
    if (context == nullptr || digest == nullptr || context->block_fill >= kBlockSize) return;
    uint32_t fill = context->block_fill;
    context->block[fill++] = 0x80;
    // With 55 bytes held, the marker brings the fill to 56 and the length still fits this block.
    // With 56 it becomes 57, so this block is filled with zeros and compressed, and the length
    // goes into another.
    if (fill > kLengthOffset) {
        std::memset(context->block + fill, 0, kBlockSize - fill);
        Compress(context->hash, context->block);
        fill = 0;
    }
    std::memset(context->block + fill, 0, kLengthOffset - fill);
    // The length goes in highest byte first: a 3-byte message has 24 bits, giving seven zero bytes
    // and then 0x18.
    for (int i = 0; i < 8; ++i) {
        context->block[kLengthOffset + i] =
            static_cast<uint8_t>(context->bit_length >> (56 - 8 * i));
    }
    Compress(context->hash, context->block);
    // The block held the tail of the message, often a password.
    std::memset(context->block, 0, kBlockSize);
    // The hash words and bit_length keep their final values, so the context needs Sha256Initialise
    // before another message.
    context->block_fill = 0;
    for (int i = 0; i < 8; ++i) {
        digest->bytes[4 * i] = static_cast<uint8_t>(context->hash[i] >> 24);
        digest->bytes[4 * i + 1] = static_cast<uint8_t>(context->hash[i] >> 16);
        digest->bytes[4 * i + 2] = static_cast<uint8_t>(context->hash[i] >> 8);
        digest->bytes[4 * i + 3] = static_cast<uint8_t>(context->hash[i]);
    }
}
