// The dispatcher of the server's commands.
#pragma once

#include <cstdint>

#include "client/core/events.h"

class PayloadReader;

// One handler per server command, at index type & 1Fh (types E0h..F7h); each
// reads its payload through the reader, which knows where the data end.
using CommandHandler = void (*)(PayloadReader& payload);
constexpr uint16_t SERVER_COMMAND_COUNT = 24;
extern CommandHandler server_command_table[SERVER_COMMAND_COUNT];

// Runs the command's handler, then frees its payload.
void dispatch_server_command(const ServerCommand* command);

// The size the text request F2h asks for (tag, r lines of c characters with
// their line feeds, NUL); above TEXT_REQUEST_MAX the request is ignored.
constexpr uint32_t TEXT_REQUEST_MAX = 10000;
uint32_t text_request_size(uint8_t rows, uint8_t columns);

// The file report D1h for a file query F4h (kind, four data bytes, name and
// its NUL) into out (room bytes); its length, 0 when it does not fit.
uint16_t file_report_build(const uint8_t* query, uint8_t* out, uint16_t room);
// CRC-32 register of a whole file, FFFFFFFFh when it cannot be read.
uint32_t crc32_file(const char* path);
