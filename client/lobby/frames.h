// Link frames between the client and the server: 02h 01h, type, header
// check, 16-bit length, payload and its check.
#pragma once

#include <cstdint>

#include "pc/api/memory.h"

constexpr uint8_t FRAME_MARKER0 = 0x02;
constexpr uint8_t FRAME_MARKER1 = 0x01;
constexpr uint16_t FRAME_HEADER_SIZE = 4;

// Frames the client sends.
enum : uint8_t {
    FRAME_ALL_PLAYERS = 0xC0,
    FRAME_GAME_REPORT = 0xC1,
    FRAME_PREFERRED = 0xC2,
    FRAME_CARD = 0xC3,
    FRAME_PRIVATE_MESSAGE = 0xC4,
    FRAME_IDENTIFICATION = 0xC5,
    FRAME_INVITATION = 0xC6,
    FRAME_TEXT = 0xC7,
    FRAME_REFRESH_FIRST = 0xC8,
    FRAME_REFRESH_LAST = 0xC9,
    FRAME_CREATE_ARENA = 0xCA,
    FRAME_ENTER_ARENA = 0xCB,
    FRAME_START_ARENA = 0xCC,
    FRAME_LEAVE_ARENA = 0xCD,
    FRAME_DIALOG_ANSWER = 0xCE,
    FRAME_TEXT_ANSWER = 0xCF,
    FRAME_WITHDRAW_INVITATION = 0xD0,
    FRAME_FILE_REPORT = 0xD1,
};

// Results of frame_receive_byte below 1.
constexpr int16_t FRAME_TAKEN = 0;
constexpr int16_t FRAME_NOT_FRAME = -1;
constexpr int16_t FRAME_TIMED_OUT = -2;
constexpr int16_t FRAME_NO_MEMORY = -3;

// The frame without its marker into out (4 bytes when n is 0, n + 5
// otherwise): what send_frame writes behind 02h 01h.
void frame_build(uint8_t type, const uint8_t* payload, uint16_t n, uint8_t* out);
// Builds one frame and writes it to the line; nothing goes out when no
// memory is left for it.
void send_frame(uint8_t type, const void* payload, uint16_t n);
// Sends text, its terminating NUL included, in one text frame; 1 when sent.
int16_t send_text_command(const char* text);

// A payload block: the 16-bit length, the data, then a NUL where the check
// byte stood (so the last text of a payload always ends). The block keeps its
// length so that no handler reads past what the server sent.
constexpr uint16_t PAYLOAD_LENGTH_SIZE = 2;
constexpr uint16_t PAYLOAD_BLOCK_EXTRA = PAYLOAD_LENGTH_SIZE + 1;
// 0 for a null block.
uint16_t payload_length(const uint8_t* block);
const uint8_t* payload_data(const uint8_t* block);
// A block holding n bytes of data, as the parser makes them; null when n is 0
// or no memory is left. Freed with dos::farfree.
dos::FarPtr payload_block_new(const void* data, uint16_t n);

// Feeds one received byte to the frame parser: above 0, a complete frame of
// that type whose payload block (or null) is stored in *payload and now
// belongs to the caller; FRAME_TAKEN, the byte belongs to a frame in
// progress; below 0, the byte is not part of a frame.
int16_t frame_receive_byte(uint8_t b, dos::FarPtr* payload);
// Back to idle; a payload block in progress is freed.
void frame_parser_reset();

// Offers a byte that is not part of a frame to the in-band message reader;
// 1 when it took the byte.
int16_t inband_feed(uint8_t b);
void inband_reset();
