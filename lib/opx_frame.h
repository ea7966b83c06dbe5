// OPX frames on the serial line between a station and the server: marker (2),
// header (5), payload (n), 16-bit sum of the payload (2). No stuffing, no
// acknowledgement; a damaged frame is dropped. The client sends them too.
#pragma once

#include <cstdint>

constexpr uint8_t OPX_SFANION0 = 0x8D;  // the marker of frames sent to the server
constexpr uint8_t OPX_SFANION1 = 0xD1;
constexpr uint8_t OPX_BROADCAST = 15;
constexpr uint8_t OPX_SERVER = 14;
constexpr uint16_t OPX_HEADER_SIZE = 5;
constexpr uint16_t OPX_MIN_LENGTH = 7;  // header and sum: a frame without payload
constexpr uint16_t OPX_MAX_PAYLOAD = 2048;
// The frame buffer of the frame-buffer receiver: header, payload, sum.
constexpr uint16_t OPX_FRAME_SIZE = OPX_MAX_PAYLOAD + OPX_MIN_LENGTH;

// Header as it travels, offsets 2..6 of the frame.
struct OPXHEADER {
    uint16_t length;  // n + 7
    uint8_t dest;     // 4 bits; 15 is every station
    uint8_t source;   // 4 bits
    uint8_t length_lsb;
    uint8_t checksum;
};

// The header's check byte over its first four bytes (lib/checksum8.h).
uint8_t calc_checksum(const uint8_t* p, uint16_t n);
void encode_OPXheader(const OPXHEADER& h, uint8_t out[OPX_HEADER_SIZE]);
OPXHEADER decode_OPXheader(const uint8_t in[OPX_HEADER_SIZE]);
// 1 when the checksum and the length_lsb copy agree and length is at least 7.
int16_t OPXheader_ok(const uint8_t in[OPX_HEADER_SIZE]);
uint16_t OPX_data_sum(const uint8_t* p, uint16_t n);

// Sending. The frame leaves in four writes (marker, header, payload, sum):
// the drivers plug in txnstring, the client its own serial write.
using OPXWRITE = void (*)(const void* p, uint16_t n);
void set_OPXoutput(OPXWRITE write);
// The marker in front of sent frames: sfanion (8Dh D1h) unless changed.
void set_OPXsend_marker(uint8_t m0, uint8_t m1);
void send_OPXpacket(uint8_t dest, uint8_t source, const void* data, uint16_t n);
// Bytes through the same output, for senders that gather a frame from pieces;
// nothing happens without an output.
void OPX_write(const void* p, uint16_t n);
