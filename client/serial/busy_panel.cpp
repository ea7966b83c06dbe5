/*
 * Puts a text panel on screen and later restores what lay beneath. Showing saves the covered
 * rectangle before drawing, and closing writes it back, so both rely on one saved area and one
 * open flag.
 */
#include "client/serial/busy_panel.h"

#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/menus.h"
#include "client/gui/saved_area.h"
#include "pc/api/bgi.h"

namespace {

constexpr int16_t kX1 = 320, kY1 = 360, kX2 = 631, kY2 = 471;

SavedArea g_area;
bool g_open = false;

}  // namespace

void busy_panel_show(const char* text) {
    // One panel at a time: a second show replaces the first.
    if (g_open) busy_panel_close();
    // The pointer is hidden first so that it is not saved as part of the background.
    mouse_hide();
    grey_menu_titles();
    g_area = save_area(kX1, kY1, kX2, kY2);
    draw_panel(kX1, kY1, kX2, kY2);
    bgi::setcolor(15);
    bgi::setfillstyle(bgi::SOLID_FILL, get_panel_colour());
    print_at(339, 371, "%s", text);
    print_at(359, 385, "%s", "Tapez ESC pour interrompre");
    mouse_show();
    g_open = true;
}

void busy_panel_close() {
    // Without an open panel g_area holds nothing current to restore.
    if (!g_open) return;
    mouse_hide();
    restore_area(kX1, kY1, g_area);
    draw_menu_titles();
    mouse_show();
    g_open = false;
}

int busy_panel_open() {
    return g_open ? 1 : 0;
}

void busy_panel_reset() {
    g_area = SavedArea{};
    g_open = false;
}
