/*
 * Shows a help topic without loading its text: the table of line offsets at the start of the file
 * goes into memory, and the pick list calls back for each line it wants, which is then found by a
 * seek. The callback takes just a buffer and a line number, so the open file, the table and the
 * count reach it through module variables. They hold values only while the pick list runs.
 */
#include "client/gui/help.h"

#include <cstdio>
#include <cstring>

#include "client/gui/message_box.h"
#include "client/gui/pick_list.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/cp437.h"

namespace {

constexpr int LINE_BUFFER = 100;

dos::File* g_text = nullptr;
uint8_t* g_offsets = nullptr;
uint32_t g_count = 0;

int16_t unreadable(const char* name) {
    char boxed[LINE_BUFFER + 2];
    // A longer name is cut to the box.
    std::snprintf(boxed, sizeof boxed, "%c%.*s", BOXED_LINE, static_cast<int>(sizeof boxed - 2),
                  name);
    message_box(3, 1, "Le fichier d'aide", boxed, "est absent ou endommagé."_cp, "   OK  ");
    return 0;
}

}  // namespace

void help_line(char* buffer, int16_t n) {
    buffer[0] = '\0';
    if (n < 1 || static_cast<uint32_t>(n) > g_count || !g_text) return;
    uint32_t offset = le::get32(g_offsets + 4 * (n - 1));
    // The seek takes a signed 32-bit offset; a larger value would turn negative.
    if (offset > 0x7FFFFFFF) return;
    if (dos::fseek(g_text, static_cast<int32_t>(offset), dos::seek_set) != 0) return;
    if (!dos::fgets(buffer, 100, g_text)) buffer[0] = '\0';
}

int16_t show_help(int16_t x, int16_t y, int16_t visible, int16_t width, const char* path) {
    char name[LINE_BUFFER + 3];
    if (std::snprintf(name, sizeof name, "%s.T", path) >= static_cast<int>(sizeof name)) {
        return unreadable(path);
    }
    dos::File* file = dos::fopen(name, "rb");
    if (!file) return unreadable(name);
    uint8_t head[4];
    if (dos::fread(head, 1, 4, file) != 4) {
        dos::fclose(file);
        return unreadable(name);
    }
    uint32_t count = le::get32(head);
    // Checked before the multiplication below: 4 x 16383 is 65532 bytes, and the count also fits
    // the int16_t given to the pick list.
    if (count > MAX_HELP_LINES) {
        dos::fclose(file);
        return unreadable(name);
    }
    uint8_t* offsets = nullptr;
    if (count > 0) {
        offsets = static_cast<uint8_t*>(dos::farmalloc(4 * count));
        if (!offsets || dos::fread(offsets, 1, 4 * count, file) != 4 * count) {
            if (offsets) dos::farfree(offsets);
            dos::fclose(file);
            return unreadable(name);
        }
    }
    // Text mode whatever the program's default: it takes the CR off each CR LF.
    dos::File* text = dos::fopen(name, "rt");
    if (!text) {
        if (offsets) dos::farfree(offsets);
        dos::fclose(file);
        return unreadable(name);
    }
    g_text = text;
    g_offsets = offsets;
    g_count = count;
    pick_list(x, y, visible, width, 0, static_cast<int16_t>(count), help_line);
    // Cleared before the file is closed and the table freed, so that a late call to help_line
    // gives an empty line.
    g_text = nullptr;
    g_offsets = nullptr;
    g_count = 0;
    dos::fclose(text);
    if (offsets) dos::farfree(offsets);
    dos::fclose(file);
    return 1;
}
