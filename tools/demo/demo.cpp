// A small DOS program that shows the machine at work: graphics, keyboard,
// mouse and speaker. Arrows move the square, a click leaves a dot, the space
// bar beeps, Escape ends.
#include <cstdio>

#include "pc/api/bgi.h"
#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/program.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

// Top left corner of the square, which covers 40 by 40 pixels because bar includes both its
// corners.
int g_x = 300, g_y = 260;

void draw_square(int colour) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(g_x, g_y, g_x + 39, g_y + 39);
}

// Calls the mouse driver with fn in AX; the answers come back in the same r, overwriting its
// registers.
void mouse(uint16_t fn, dos::Regs& r) {
    r.ax = fn;
    dos::int86(0x33, r);
}

void draw_screen() {
    bgi::setfillstyle(bgi::SOLID_FILL, bgi::BLUE);
    bgi::bar(0, 0, 639, 479);
    bgi::setcolor(bgi::WHITE);
    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, 2);
    bgi::outtextxy(40, 20, "Korvanelle - le PC virtuel"_cp);
    bgi::settextstyle(bgi::DEFAULT_FONT, bgi::HORIZ_DIR, 1);
    bgi::outtextxy(40, 60, "Flèches: déplacer   Clic: point   Espace: bip   Echap: fin"_cp);
    for (int c = 0; c < 16; ++c) {
        bgi::setfillstyle(bgi::SOLID_FILL, c);
        // Each swatch is 31 pixels wide in steps of 35, so the last one spans 565 to 595.
        bgi::bar(40 + c * 35, 90, 70 + c * 35, 120);
    }
    bgi::setcolor(bgi::YELLOW);
    // The pattern 0x3333 gives two pixels on, two off; the solid style is set again before the
    // diagonals.
    bgi::setlinestyle(bgi::USERBIT_LINE, 0x3333, bgi::NORM_WIDTH);
    bgi::rectangle(30, 140, 609, 459);
    bgi::setlinestyle(bgi::SOLID_LINE, 0, bgi::NORM_WIDTH);
    bgi::line(30, 140, 609, 459);
    bgi::line(30, 459, 609, 140);
    draw_square(bgi::LIGHTRED);
}

}  // namespace

int program_main(int, char*[]) {
    int driver = bgi::VGA, mode = bgi::VGAHI;
    // Registering the linked driver lets initgraph run without loading a driver file from disk.
    bgi::registerfarbgidriver(&bgi::egavga_driver);
    bgi::initgraph(&driver, &mode, "");
    if (bgi::graphresult() != bgi::grOk) {
        conio::cputs("Pas de carte VGA.\r\n");
        return 1;
    }
    // The mouse first: a reset puts the pointer back in the middle.
    dos::Regs r;
    mouse(0, r);
    // The reset answers 0xFFFF when a mouse driver is present; otherwise the loop runs on the
    // keyboard alone.
    bool have_mouse = r.ax == 0xFFFF;
    draw_screen();
    if (have_mouse) mouse(1, r);
    uint16_t last_buttons = 0;
    for (;;) {
        if (have_mouse) {
            mouse(3, r);
            uint16_t buttons = r.bx, x = r.cx, y = r.dx;
            // Only the change from up to down counts, so a button held across many passes leaves
            // one dot.
            if ((buttons & 1) && !(last_buttons & 1)) {
                // The pointer is hidden while the dot is drawn, or moving it later would restore
                // the old pixels over the dot.
                mouse(2, r);
                bgi::setfillstyle(bgi::SOLID_FILL, bgi::WHITE);
                bgi::bar(x - 2, y - 2, x + 2, y + 2);
                mouse(1, r);
            }
            last_buttons = buttons;
        }
        if (!conio::kbhit()) {
            // Gives up the rest of the time slice while no key waits, so that polling does not
            // keep the processor busy.
            r.ax = 0x1680;
            dos::int86(0x2F, r);
            continue;
        }
        int c = conio::getch();
        if (c == 27) break;
        if (c == ' ') {
            dos::sound(880);
            dos::delay(100);
            dos::nosound();
            continue;
        }
        // Arrow keys arrive as a 0 followed by a scan code, which the second getch fetches.
        if (c != 0) continue;
        int scan = conio::getch();
        draw_square(bgi::BLUE);
        // Steps of 10 from (300, 260) keep x within 40 to 560 and y within 150 to 410, so the
        // square never touches the frame.
        if (scan == 0x48 && g_y > 150) g_y -= 10;
        if (scan == 0x50 && g_y < 410) g_y += 10;
        if (scan == 0x4B && g_x > 40) g_x -= 10;
        if (scan == 0x4D && g_x < 560) g_x += 10;
        draw_square(bgi::LIGHTRED);
    }
    bgi::closegraph();
    return 0;
}
