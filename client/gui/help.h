// The help text viewer: a topic file of line offsets and lines, shown page by
// page in the read-only pick list.
#pragma once

#include <cstdint>

// Lines in a topic file at most (the offset table fits in 64 KiB).
constexpr uint32_t MAX_HELP_LINES = 16383;

// Shows path + ".T" at (x, y). 1 when the file was shown; 0 when it is
// missing or damaged, which a message box tells the player.
int16_t show_help(int16_t x, int16_t y, int16_t visible, int16_t width, const char* path);
// The line function of the open help page.
void help_line(char* buffer, int16_t n);
