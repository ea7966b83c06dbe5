/*
 * Saves a screen rectangle and hands back a handle that says where the pixels went. save_area
 * tries one memory block, then falls back to strips in a temporary file pushed on g_levels. A disk
 * handle does not name its level: restore_area pops the newest one, so disk saves must be restored
 * last first. When both ways fail the handle is of kind nothing, and restoring it draws nothing.
 */
#include "client/gui/saved_area.h"

#include "pc/api/bgi.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"

namespace {

constexpr unsigned kOverflow = 0xFFFF;
constexpr uint32_t kOneSegment = 65535;

struct DiskLevel {
    dos::File* file;
    int16_t rows_per_strip;
    unsigned strip_bytes;
};

DiskLevel g_levels[MAX_DISK_LEVELS];
int16_t g_depth = 0;

SavedArea nothing() {
    return SavedArea{};
}

SavedArea save_to_disk(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (g_depth >= MAX_DISK_LEVELS) return nothing();
    dos::File* file = dos::tmpfile();
    if (!file) return nothing();
    // The largest strip, halving from the whole height, that fits in one
    // image and in the memory left.
    int16_t h = static_cast<int16_t>(y2 - y1);
    // h is the strip's height less one: a 200-row area tries 199, then 99, 49 and so on down to 0,
    // a single row.
    unsigned size = 0;
    for (;;) {
        size = bgi::imagesize(x1, y1, x2, y1 + h);
        uint32_t left = dos::farcoreleft();
        if (size != kOverflow && (left > kOneSegment || size <= left)) break;
        if (h == 0) {
            dos::fclose(file);
            return nothing();
        }
        h = static_cast<int16_t>(h / 2);
    }
    void* buffer = dos::farmalloc(size);
    if (!buffer) {
        dos::fclose(file);
        return nothing();
    }
    for (int16_t y = y1; y <= y2;) {
        int16_t end = static_cast<int16_t>(y + h < y2 ? y + h : y2);
        bgi::getimage(x1, y, x2, end, buffer);
        // A shorter last strip is still written as size bytes, so the reader can count on records
        // of equal length; the image itself carries its true height.
        if (dos::fwrite(buffer, size, 1, file) != 1) {
            dos::fclose(file);
            dos::farfree(buffer);
            return nothing();
        }
        y = static_cast<int16_t>(end + 1);
    }
    dos::farfree(buffer);
    g_levels[g_depth++] = DiskLevel{file, static_cast<int16_t>(h + 1), size};
    SavedArea area;
    area.kind = SavedArea::Kind::disk;
    return area;
}

void restore_from_disk(int16_t x, int16_t y) {
    if (g_depth == 0) return;
    DiskLevel level = g_levels[--g_depth];
    dos::rewind(level.file);
    void* buffer = dos::farmalloc(level.strip_bytes);
    // The level is already popped: without a buffer nothing is drawn, but the file is still closed
    // and the stack stays in step.
    if (buffer) {
        while (dos::fread(buffer, level.strip_bytes, 1, level.file) == 1) {
            bgi::putimage(x, y, buffer, bgi::COPY_PUT);
            y = static_cast<int16_t>(y + level.rows_per_strip);
        }
        dos::farfree(buffer);
    }
    dos::fclose(level.file);
}

}  // namespace

SavedArea save_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    unsigned size = bgi::imagesize(x1, y1, x2, y2);
    if (size != kOverflow) {
        void* block = dos::farmalloc(size);
        if (block) {
            bgi::getimage(x1, y1, x2, y2, block);
            SavedArea area;
            area.kind = SavedArea::Kind::memory;
            area.image = block;
            return area;
        }
    }
    return save_to_disk(x1, y1, x2, y2);
}

void restore_area(int16_t x, int16_t y, SavedArea& area) {
    switch (area.kind) {
        case SavedArea::Kind::memory:
            bgi::putimage(x, y, area.image, bgi::COPY_PUT);
            dos::farfree(area.image);
            break;
        case SavedArea::Kind::disk:
            restore_from_disk(x, y);
            break;
        case SavedArea::Kind::nothing:
            break;
    }
    // Clearing the handle makes a second restore do nothing, instead of freeing the block again or
    // popping another window's level.
    area = SavedArea{};
}

int16_t disk_levels_in_use() {
    return g_depth;
}
