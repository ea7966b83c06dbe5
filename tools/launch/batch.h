// Reading the player's batch file as the launchers do: lines of at most 199
// bytes, upper-cased, so that the game's command is found in any case.
#pragma once

#include "pc/api/dos.h"

constexpr int kBatchLineRoom = 201;

// Opens the batch file for reading; null when it is missing, after telling
// the player and waiting for a key.
dos::File* open_batch(const char* name);
// The next line (its line end kept) into line, zero-terminated. False at the end.
bool read_batch_line(dos::File* f, char line[kBatchLineRoom]);
bool line_begins_with(const char* line, const char* prefix);
