// KORVANE.CFG: the player's settings, held in memory for the whole run and
// written back whole after every confirmed change.
#pragma once

#include <cstdint>

#include "client/core/events.h"

constexpr uint16_t CONFIG_SIZE = 477;
constexpr uint8_t CONFIG_VERSION = 6;
constexpr uint8_t CONFIG_OLD_VERSION = 5;

// Offsets of the fields in the record (little-endian words, NUL-terminated
// texts in fixed fields).
enum : uint16_t {
    CFG_VERSION = 0,         // 1 byte
    CFG_PHONE1 = 1,          // 21: first number of the service
    CFG_PHONE2 = 22,         // 21: second number
    CFG_PSEUDO = 43,         // 16
    CFG_PLAYER_NUMBER = 59,  // word, given by the server
    CFG_GAME_COUNT = 61,     // 1: games in the personal list, 0..30
    CFG_PREFERRED = 62,      // 1: position of the preferred game in it
    CFG_GAMES = 63,          // 30: the personal list, one game id a byte
    CFG_STARTED = 93,        // 1
    CFG_DIAL_PREFIX = 94,    // 9
    CFG_PASSWORD = 103,      // 9
    CFG_CARD = 112,          // 297: 8 lines of 36 characters, each ending in LF
    CFG_PORT = 409,          // word: 1..9, COM1 = 1
    CFG_SPEED = 411,         // word: bits per second, 0 for 115200
    CFG_IRQ = 413,           // word: 0 for the port's usual IRQ
    CFG_BASE = 415,          // word: 0 for the address the BIOS lists
    CFG_INIT = 417,          // 41: modem initialisation string
    CFG_DIAL_METHOD = 458,   // 2: "P" or "T"
    CFG_ESCAPE = 460,        // 4: "+++"
    CFG_HANGUP = 464,        // 11: "ATH0"
    CFG_ROWS = 475,          // word: catalogue rows that follow the record
};

constexpr uint16_t CFG_PERSONAL_MAX = 30;
constexpr uint16_t CFG_CARD_LINES = 8;
constexpr uint16_t CFG_CARD_WIDTH = 36;

// The record: CONFIG_SIZE bytes at an address that never changes.
uint8_t* config_record();
uint8_t config_byte(uint16_t offset);
void config_set_byte(uint16_t offset, uint8_t value);
uint16_t config_word(uint16_t offset);
void config_set_word(uint16_t offset, uint16_t value);
// A text field; always NUL-terminated within the field.
const char* config_text(uint16_t offset);
// Size in bytes (NUL included) of the text field at offset, 0 if none is there.
uint16_t config_text_size(uint16_t offset);
// Stores text, cut to the field's room.
void config_set_text(uint16_t offset, const char* text);
void config_get_port(PortSettings* out);
void config_set_port(const PortSettings* in);

// What a file brings must not carry a reader past a text field or the
// personal list past its 30 places.
void config_make_sound();

// The directory the client was started from, without its last backslash;
// every data file is "dir\NAME".
void set_program_directory(const char* dir);
const char* program_directory();
// "dir\name" into out (room bytes); 0 when it does not fit.
int16_t data_file_path(char* out, uint16_t room, const char* name);

// A whole file in a far block of exactly its length (the caller frees it with
// dos::farfree); null when it cannot be opened, is 64 KiB or longer, or no
// memory is left. *length, when given, receives the length.
uint8_t* read_whole_file(const char* path, uint16_t* length = nullptr);
// Creates or truncates; 1 when all n bytes were written.
int16_t write_whole_file(const char* path, const void* buffer, uint16_t n);
// Appends to an existing file; 1 when all n bytes were written.
int16_t append_to_file(const char* path, const void* buffer, uint16_t n);
