// Files the server pushes to the client or asks of it, carried by the
// transfer protocol on the bare line.
#pragma once

#include <cstdint>

// The server's push (quiet: no panel and no messages).
void run_file_reception(int16_t quiet);
// One file to the server's directory.
void run_file_sending(const char* path, const char* directory);
