// SHA-1 as FIPS 180-4 section 6.1 gives it: 512-bit blocks, 80 rounds, big-endian words.
#include "platform/sha1.h"

#include <sodium.h>

#include <bit>

namespace velt {

namespace {

using TState = std::array<uint32_t, 5>;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void Compress(TState& h, const uint8_t* block) {
    std::array<uint32_t, 80> w{};
    for (size_t t = 0; t < 16; ++t) w[t] = BigEndian32(block + 4 * t);
    for (size_t t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (size_t t = 0; t < 80; ++t) {
        uint32_t f = 0, k = 0;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<uint8_t, 20> Sha1(std::string_view Bytes) {
    TState h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const uint8_t*>(Bytes.data());
    const size_t full = Bytes.size() / 64 * 64;
    for (size_t at = 0; at < full; at += 64) Compress(h, data + at);
    // The padding: a 1 bit, zeros, and the length in bits as a big-endian 64-bit number, in
    // one or two last blocks.
    std::array<uint8_t, 128> tail{};
    const size_t rest = Bytes.size() - full;
    for (size_t i = 0; i < rest; ++i) tail[i] = data[full + i];
    tail[rest] = 0x80;
    const size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(Bytes.size()) * 8;
    for (size_t i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t at = 0; at < tailSize; at += 64) Compress(h, tail.data() + at);
    std::array<uint8_t, 20> out{};
    for (size_t i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::string Sha1Hex(std::string_view Bytes) {
    const std::array<uint8_t, 20> h = Sha1(Bytes);
    std::string hex(h.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), h.data(), h.size());
    hex.pop_back();
    return hex;
}

}  // namespace velt
