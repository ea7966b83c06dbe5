// Builders of OPX byte strings for the receivers' tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/common/opx.h"

namespace opxtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMarker = 0xC1B1;  // bytes B1h C1h
constexpr uint8_t M0 = 0xB1;
constexpr uint8_t M1 = 0xC1;

// The bytes of a block of 256 are all different, since 13 is odd, and the i >> 8 term shifts each
// further block by one, so byte 256 is seed + 1 and not seed again. A lost or repeated block
// therefore shows in a comparison.
inline Bytes payload_of(size_t n, uint8_t seed = 0) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return p;
}

// Header and sum, without the marker.
inline Bytes body(uint8_t dest, uint8_t source, const Bytes& payload) {
    // The length counts 5 header bytes and 2 sum bytes besides the payload, but not the marker: 5
    // payload bytes give 12, or 0Ch.
    uint16_t length = static_cast<uint16_t>(payload.size() + 7);
    Bytes b = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>((source << 4) | (dest & 0x0F)),
               static_cast<uint8_t>(length & 0xFF), 0};
    // The header checksum covers the four bytes before it, including the second copy of the
    // length's low byte.
    b[4] = calc_checksum(b.data(), 4);
    b.insert(b.end(), payload.begin(), payload.end());
    uint16_t sum = 0;
    // The sum covers the payload alone, wraps at 16 bits and goes out low byte first.
    for (uint8_t x : payload) sum = static_cast<uint16_t>(sum + x);
    b.push_back(static_cast<uint8_t>(sum & 0xFF));
    b.push_back(static_cast<uint8_t>(sum >> 8));
    return b;
}

inline Bytes frame(uint8_t dest, uint8_t source, const Bytes& payload) {
    Bytes f = {M0, M1};
    Bytes b = body(dest, source, payload);
    f.insert(f.end(), b.begin(), b.end());
    return f;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::string hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    // Stops after 64 bytes, which keeps the failure message of a 2048-byte payload readable.
    for (size_t i = 0; i < b.size() && i < 64; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
        s += ' ';
    }
    if (b.size() > 64) s += "...";
    return s;
}

}  // namespace opxtest
