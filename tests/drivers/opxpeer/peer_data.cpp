#include "tests/drivers/opxpeer/peer_data.h"

#include <cstring>
#include <initializer_list>

#include "drivers/common/opx.h"

namespace opxpeer {
namespace {

uint8_t next_byte(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return static_cast<uint8_t>(x >> 24);
}

uint32_t payload_state(uint16_t seed, uint8_t source, uint16_t k) {
    return seed * 0x9E3779B1u ^ (source + 1u) * 0x85EBCA77u ^ (k + 1u) * 0xC2B2AE3Du;
}

constexpr uint8_t kReady[4] = {'P', 'R', 'E', 'T'};

// Bytes that could begin a frame at the server: the link marker, the common
// send marker and the first bytes of the stations' own markers.
bool starts_frame(uint8_t b) {
    return b == 0x02 || b == OPX_SFANION0 || (b & 0xF0) == 0xB0;
}

uint16_t put(uint8_t* out, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out[at++] = b;
    return at;
}

// An OPX header behind the send marker; the checksum is right unless spoilt.
uint16_t put_opx_near_miss(uint8_t* out, uint16_t at, uint16_t length, uint8_t lsb, bool spoil) {
    uint8_t h[5] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x1F,
                    lsb, 0};
    h[4] = calc_checksum(h, 4);
    if (spoil) h[4] ^= 0x5A;
    at = put(out, at, {OPX_SFANION0, OPX_SFANION1});
    return put(out, at, {h[0], h[1], h[2], h[3], h[4]});
}

uint16_t put_near_miss(uint8_t* out, uint16_t at, uint8_t which) {
    switch (which % 6) {
        case 0:  // a repeated first marker byte, then a header with a bad checksum
            out[at++] = OPX_SFANION0;
            return put_opx_near_miss(out, at, 0x20, 0x20, true);
        case 1:  // a right checksum over a length whose copy differs
            return put_opx_near_miss(out, at, 0x20, 0x21, false);
        case 2:  // shorter than a frame without payload
            return put_opx_near_miss(out, at, 3, 3, false);
        case 3:  // more payload than a frame may carry
            return put_opx_near_miss(out, at, 0x0910, 0x10, false);
        case 4:  // the link marker before a type no station sends
            return put(out, at, {0x02, 0x01, 0x55});
        default: {  // the link marker twice, a text frame header with a bad check
            uint8_t h[4] = {0xC7, 0, 5, 0};
            h[1] = static_cast<uint8_t>(calc_checksum(h, 4) ^ 0x33);
            return put(out, at, {0x02, 0x02, 0x01, h[0], h[1], h[2], h[3]});
        }
    }
}

uint16_t put_random(uint8_t* out, uint16_t at, uint16_t n, uint32_t& state) {
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = next_byte(state);
        if (starts_frame(b)) b = static_cast<uint8_t>(b ^ 0x40);
        out[at++] = b;
    }
    return at;
}

}  // namespace

uint16_t frame_size(uint16_t k) {
    return FRAME_SIZES[k % SIZE_COUNT];
}

bool frame_is_broadcast(uint16_t k) {
    return k >= SIZE_COUNT;
}

void fill_payload(uint16_t seed, uint8_t source, uint16_t k, uint8_t* out, uint16_t n) {
    uint32_t x = payload_state(seed, source, k);
    for (uint16_t i = 0; i < n; ++i) out[i] = next_byte(x);
}

bool payload_matches(uint16_t seed, uint8_t source, uint16_t k, const uint8_t* p, uint16_t n) {
    uint32_t x = payload_state(seed, source, k);
    for (uint16_t i = 0; i < n; ++i)
        if (p[i] != next_byte(x)) return false;
    return true;
}

void make_ready(uint8_t heard, uint8_t out[READY_SIZE]) {
    std::memcpy(out, kReady, sizeof kReady);
    out[4] = heard ? 1 : 0;
}

int16_t ready_heard(const uint8_t* p, uint16_t n) {
    if (n != READY_SIZE || std::memcmp(p, kReady, sizeof kReady) != 0 || p[4] > 1) return -1;
    return p[4];
}

uint16_t make_noise(uint32_t& state, uint8_t out[NOISE_MAX]) {
    // Three runs of random bytes (at most 64 each) around two near misses (at
    // most 8 bytes each): always within NOISE_MAX.
    uint16_t at = 0;
    at = put_random(out, at, static_cast<uint16_t>(8 + next_byte(state) % 57), state);
    at = put_near_miss(out, at, next_byte(state));
    at = put_random(out, at, static_cast<uint16_t>(next_byte(state) % 65), state);
    at = put_near_miss(out, at, next_byte(state));
    return put_random(out, at, static_cast<uint16_t>(1 + next_byte(state) % 64), state);
}

}  // namespace opxpeer
