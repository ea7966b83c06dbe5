// Files the server pushes to the client or asks of it, carried by the
// transfer protocol on the bare line.
#pragma once

#include <cstdint>

// The server's push (quiet: no panel and no messages).
void run_file_reception(int16_t quiet);
// One file to the server's directory.
void run_file_sending(const char* path, const char* directory);

// Packet types.
enum : uint8_t {
    PACKET_START = 'S',
    PACKET_FILE = 'F',
    PACKET_DATA = 'D',
    PACKET_END_OF_FILE = 'Z',
    PACKET_END = 'B',
    PACKET_ACK = 'Y',
    PACKET_NAK = 'N',
    PACKET_ABANDON = 'E',
};

constexpr uint16_t PACKET_MAX_DATA = 1012;
constexpr uint16_t BLOCK_MAX_BYTES = 1008;
// What receive_packet returns when the player pressed Escape.
constexpr int16_t PACKET_ABORTED = -2;

// The L + 5 bytes of one packet, written to the line.
void send_packet(uint8_t type, int16_t sequence, const uint8_t* data, uint16_t length);
// The type letter, 0 when no valid packet came within the wait, or
// PACKET_ABORTED. data must hold PACKET_MAX_DATA + 1 bytes: the data end with
// a NUL.
int16_t receive_packet(int16_t* sequence, uint8_t* data, uint16_t* length);

// 0 when the sender ended with 'B', -1 otherwise. Names are taken relative to
// the current directory and never leave it.
int16_t receive_files();
// 0 on success, -1 otherwise.
int16_t send_files(int16_t count, const char* const* paths, const char* directory);

// Whether a name the server sends may be created: relative, no drive, no "."
// or ".." part, no empty part.
int16_t download_name_safe(const char* name);
