// What two test stations send each other: a fixed series of frames whose
// contents follow from a seed, the sending station and the frame number, so
// that the receiver can regenerate and compare them; and bursts of line noise.
#pragma once

#include <cstdint>

namespace opxpeer {

// Each size once to the other station, then once to every station.
constexpr uint16_t FRAME_SIZES[] = {0, 1, 2, 100, 546, 1024, 2047, 2048};
constexpr uint16_t SIZE_COUNT = sizeof FRAME_SIZES / sizeof FRAME_SIZES[0];
constexpr uint16_t FRAME_COUNT = 2 * SIZE_COUNT;

uint16_t frame_size(uint16_t k);
bool frame_is_broadcast(uint16_t k);
void fill_payload(uint16_t seed, uint8_t source, uint16_t k, uint8_t* out, uint16_t n);
bool payload_matches(uint16_t seed, uint8_t source, uint16_t k, const uint8_t* p, uint16_t n);

// The frames that find the other station before the exchange: "PRET" and
// whether the sender has heard the other one yet. No data frame has this size.
constexpr uint16_t READY_SIZE = 5;
void make_ready(uint8_t heard, uint8_t out[READY_SIZE]);
// 1 for a ready frame that says "heard", 0 for one that does not, -1 otherwise.
int16_t ready_heard(const uint8_t* p, uint16_t n);

// A burst of noise for the line to the server. Random bytes never start a
// frame there; near misses of both frame kinds (a marker followed by a header
// that fails its check) are mixed in, so the far end has to hunt past them.
constexpr uint16_t NOISE_MAX = 256;
// state carries the generator from one burst to the next; returns the count.
uint16_t make_noise(uint32_t& state, uint8_t out[NOISE_MAX]);

}  // namespace opxpeer
