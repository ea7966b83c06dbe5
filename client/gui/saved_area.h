// Screen rectangles saved under windows: in far memory when a block is free,
// else in strips on a stack of temporary files, else not at all.
#pragma once

#include <cstdint>

struct SavedArea {
    enum class Kind : uint8_t { nothing, memory, disk };
    Kind kind = Kind::nothing;
    void* image = nullptr;  // the far block of a memory image
};

// Levels of the disk stack; windows nest no deeper than this.
constexpr int16_t MAX_DISK_LEVELS = 20;

SavedArea save_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Puts the rectangle back with its top left corner at (x, y) and frees what
// the handle holds. Disk levels come back in the reverse order of saving.
void restore_area(int16_t x, int16_t y, SavedArea& area);
// Levels in use now.
int16_t disk_levels_in_use();
