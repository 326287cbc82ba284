// FIPS 180-4 SHA-1, one shot.
#include "sha1.h"

#include <vector>

namespace cardlib {
namespace {

// Hashes a whole message held in memory. The entry point pads a copy of the input to a multiple of
// 64 bytes, runs the compression step over it piece by piece so that five state words carry from
// one piece to the next, and writes those words out big-endian.
uint32_t rol(uint32_t v, int n) {
    // n must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and 30.
    return (v << n) | (v >> (32 - n));
}

void block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
               uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20)
            f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40)
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60)
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else
            f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

std::array<uint8_t, 20> sha1(std::span<const uint8_t> data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m(data.begin(), data.end());
    const uint64_t bits = uint64_t(data.size()) * 8;
    m.push_back(0x80);
    // Stopping at 56 leaves room for the 8 length bytes: a 3-byte message gets 52 zeros, while one
    // of 56 bytes runs on into a second block.
    while (m.size() % 64 != 56)
        m.push_back(0);
    for (int i = 7; i >= 0; --i)
        m.push_back(uint8_t(bits >> (8 * i)));
    for (size_t off = 0; off < m.size(); off += 64)
        block(h, m.data() + off);
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i)
        out[i] = uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

}  // namespace cardlib
