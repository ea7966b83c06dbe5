/*
 * Paints a framed window on the graphics screen and passes bytes to the terminal one at a time,
 * from memory or from a file in chunks; the window is opened first, since that connects and resets
 * the terminal.
 */
#include "client/terminal/viewer/vdt_view.h"

#include "client/terminal/term_bgi.h"
#include "client/terminal/terminal.h"
#include "pc/api/bgi.h"
#include "pc/api/dos.h"

namespace {

constexpr int kScreenColour = 7;
constexpr int kPageColour = 0;
constexpr int kTitleColour = 8;
constexpr int kEdgeColour = 15;
constexpr unsigned kChunk = 512;

void framed_bar(int x1, int y1, int x2, int y2, int colour) {
    // The fill comes before the outline, which it would otherwise paint over.
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
    bgi::setlinestyle(bgi::SOLID_LINE, 0, bgi::NORM_WIDTH);
    bgi::setcolor(kEdgeColour);
    bgi::rectangle(x1, y1, x2, y2);
}

}  // namespace

void vdt_open_window() {
    bgi::setfillstyle(bgi::SOLID_FILL, kScreenColour);
    bgi::bar(0, 0, 639, 479);
    framed_bar(330, 73, 633, 309, kPageColour);
    framed_bar(330, 50, 633, 72, kTitleColour);
    // The viewer has no mouse pointer to keep out of the way.
    term_use_bgi(nullptr, nullptr);
    // This also turns scroll mode on, so a caller that wants page mode sets scroll_mode after
    // opening the window.
    term_reset();
    term_clear();
}

void vdt_feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) term_put(bytes[i]);
}

int16_t vdt_feed_file(const char* path) {
    int handle = dos::open(path, dos::of::rdonly | dos::of::binary);
    if (handle < 0) return 0;
    uint8_t buffer[kChunk];
    int16_t result = 1;
    for (;;) {
        // A file of 1000 bytes comes as 512, 488 and then 0, which ends the loop.
        int n = dos::read(handle, buffer, kChunk);
        if (n < 0) result = 0;
        if (n <= 0) break;
        vdt_feed(buffer, static_cast<size_t>(n));
    }
    dos::close(handle);
    return result;
}
