/*
 * Draws panels, buttons and text through BGI and keeps the colours and focus pattern that the
 * windows share. open_graphics must run first, and it returns only when VGA mode is on.
 * draw_button lays the focus frame round what draw_button_face paints, while draw_button_down
 * paints the pressed look and leaves the frame alone. Drawing relies on BGI's current colour and
 * line style, so the order of calls within a function counts.
 */
#include "client/gui/draw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/core/events.h"
#include "pc/api/bgi.h"
#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

uint16_t g_panel_colour = 9;
uint16_t g_focus_pattern = 0;
uint16_t g_saved_focus_pattern = 0;

struct ButtonColours {
    int16_t light, dark, face, outline;
};
constexpr ButtonColours kDefaultButtonColours{15, 8, 7, 0};
ButtonColours g_button = kDefaultButtonColours;

constexpr uint8_t kVgaMonochrome = 7;
constexpr uint8_t kVgaColour = 8;

// BIOS video function 1A00h answers with 1Ah in AL when it is supported, so BL, the active display
// code, counts only then.
bool vga_present() {
    dos::Regs r;
    r.ax = 0x1A00;
    dos::int86(0x10, r);
    return r.al() == 0x1A && (r.bl() == kVgaMonochrome || r.bl() == kVgaColour);
}

void fill(int16_t colour, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

void line_in(int16_t colour, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    bgi::setcolor(colour);
    bgi::line(x1, y1, x2, y2);
}

// The four sides without their corner pixels, in the outline colour.
void draw_outline(int16_t x, int16_t y, int16_t w) {
    // Stays the current colour afterwards; draw_button_face prints its label in it.
    bgi::setcolor(g_button.outline);
    bgi::line(x + 1, y, x + w - 2, y);
    bgi::line(x + 1, y + 21, x + w - 2, y + 21);
    bgi::line(x, y + 1, x, y + 20);
    bgi::line(x + w - 1, y + 1, x + w - 1, y + 20);
}

}  // namespace

void open_graphics() {
    bool ok = vga_present();
    // Registered before initgraph, so that the linked-in driver is used and no driver file is
    // needed.
    if (ok && bgi::registerfarbgidriver(&bgi::egavga_driver) < 0) ok = false;
    if (ok) {
        int driver = bgi::VGA;
        int mode = bgi::VGAHI;
        bgi::initgraph(&driver, &mode, "");
        if (bgi::graphresult() != bgi::grOk) ok = false;
    }
    if (!ok) {
        conio::cputs("Ce logiciel nécessite une carte VGA.\r\n"_cp);
        dos::exit(0);
    }
}

void close_graphics() {
    bgi::closegraph();
}

uint16_t get_panel_colour() {
    return g_panel_colour;
}
void set_panel_colour(uint16_t colour) {
    g_panel_colour = colour;
}
uint16_t get_focus_pattern() {
    return g_focus_pattern;
}
void set_focus_pattern(uint16_t pattern) {
    g_focus_pattern = pattern;
}
uint16_t get_saved_focus_pattern() {
    return g_saved_focus_pattern;
}
void set_saved_focus_pattern(uint16_t pattern) {
    g_saved_focus_pattern = pattern;
}

void set_button_colours(int16_t light, int16_t dark, int16_t face, int16_t outline) {
    g_button = ButtonColours{light, dark, face, outline};
}

void reset_button_colours() {
    g_button = kDefaultButtonColours;
}

void print_at(int16_t x, int16_t y, const char* format, ...) {
    char buffer[100];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    bgi::outtextxy(x, y, buffer);
}

// Edges count as inside. The arguments run x1, y1, x2, y2, while ButtonRect's members run x1, x2,
// y1, y2.
int16_t in_rect(int16_t x, int16_t y, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return x1 <= x && x <= x2 && y1 <= y && y <= y2 ? 1 : 0;
}

void beep() {
    dos::sound(3000);
    dos::delay(100);
    dos::nosound();
}

// Draws n one-pixel rings, each inside the last: light on the left and top, dark on the bottom and
// right. Exchanging the two colours gives a sunken look.
void draw_bevel(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t light, int16_t dark,
                int16_t n) {
    bgi::setlinestyle(bgi::SOLID_LINE, 0, bgi::NORM_WIDTH);
    bgi::setcolor(light);
    for (int16_t i = 0; i < n; ++i) {
        bgi::line(x1 + i, y2 - 1 - i, x1 + i, y1 + i);
        bgi::line(x1 + i, y1 + i, x2 - i, y1 + i);
    }
    bgi::setcolor(dark);
    for (int16_t i = 0; i < n; ++i) {
        bgi::line(x1 + i, y2 - i, x2 - i, y2 - i);
        bgi::line(x2 - i, y2 - i, x2 - i, y1 + i + 1);
    }
}

void draw_panel(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    fill(static_cast<int16_t>(g_panel_colour), x1, y1, x2, y2);
    draw_bevel(x1, y1, x2, y2, 11, 1, 2);
    draw_bevel(x1 + 3, y1 + 3, x2 - 3, y2 - 3, 0, 11, 1);
}

// 8 pixels a character and 7 at each end: 8 characters make 78.
int16_t button_width(const char* label) {
    return static_cast<int16_t>(8 * std::strlen(label) + 14);
}

void draw_button_face(int16_t x, int16_t y, const char* label) {
    int16_t w = button_width(label);
    // Leaves a 3-pixel border: one for the outline, two for the bevel.
    fill(g_button.face, x + 3, y + 3, x + w - 4, y + 18);
    draw_bevel(x + 1, y + 1, x + w - 2, y + 20, g_button.light, g_button.dark, 2);
    draw_outline(x, y, w);
    bgi::outtextxy(x + 7, y + 7, label);
}

void draw_button(int16_t x, int16_t y, const char* label, int16_t focused) {
    draw_button_face(x, y, label);
    int16_t w = button_width(label);
    bgi::setlinestyle(bgi::USERBIT_LINE, g_focus_pattern, bgi::NORM_WIDTH);
    // Without focus the frame is drawn in the panel colour, which erases it. It lies one pixel
    // outside the button.
    bgi::setcolor(focused ? 15 : static_cast<int>(g_panel_colour));
    bgi::rectangle(x - 1, y - 1, x + w, y + 22);
    // draw_outline and line_in set no line style, so the pattern must not stay on.
    bgi::setlinestyle(bgi::SOLID_LINE, 0, bgi::NORM_WIDTH);
}

void draw_button_down(int16_t x, int16_t y, const char* label) {
    int16_t w = button_width(label);
    fill(7, x + 2, y + 2, x + w - 2, y + 20);
    line_in(8, x + 1, y + 20, x + 1, y + 1);
    line_in(8, x + 1, y + 1, x + w - 2, y + 1);
    draw_outline(x, y, w);
    bgi::setcolor(0);
    // One pixel right and down from the raised label, which makes the button seem to sink.
    bgi::outtextxy(x + 8, y + 8, label);
}

void show_picture(int16_t, int16_t, const char*) {
    mouse_show();
}
