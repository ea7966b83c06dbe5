#include "client/lobby/lobby.h"

#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/terminal/terminal.h"
#include "pc/api/bgi.h"
#include "pc/cp437.h"

namespace {

int16_t g_on_line = 0;

struct ListFrame {
    int16_t x, y, visible, width;
};

// Players, arenas, games.
constexpr ListFrame kLobbyLists[] = {{12, 46, 20, 35}, {12, 340, 7, 39}, {366, 340, 7, 30}};
constexpr int16_t kScrollButtonWidth = 22;

void filled(int colour, int x1, int y1, int x2, int y2) {
    bgi::setfillstyle(bgi::SOLID_FILL, colour);
    bgi::bar(x1, y1, x2, y2);
}

void outlined(int colour, int x1, int y1, int x2, int y2) {
    filled(colour, x1, y1, x2, y2);
    bgi::setcolor(0);
    bgi::rectangle(x1, y1, x2, y2);
}

// Text cells are 8 by 10 pixels. For {12, 46, 20, 35} right is 292, so the white box runs from
// (10, 44) to (293, 247) and the scroll strip from 294 to 315.
void draw_list_frame(const ListFrame& f) {
    const int b = kScrollButtonWidth;
    const int right = f.x + 8 * f.width;
    set_panel_colour(9);
    draw_panel(f.x - 8, f.y - 21, right + 2 + b + 6, f.y + 10 * (f.visible + 5) + 13);
    outlined(15, f.x - 2, f.y - 2, right + 1, f.y + 10 * f.visible + 1);
    outlined(7, right + 2, f.y - 2, right + 1 + b, f.y + 10 * f.visible + 1);
}

void draw_indicator(const char* label, int light, int dark, int face) {
    // Draw with the pointer hidden only when it was visible.
    bool was_visible = mouse_visible();
    mouse_hide();
    set_button_colours(light, dark, face, 0);
    draw_button_face(435, 1, label);
    reset_button_colours();
    if (was_visible) mouse_show();
}

}  // namespace

void draw_lobby() {
    // The panel colour is shared drawing state that the steps below change, so it is put back at
    // the end.
    uint16_t saved = get_panel_colour();
    filled(7, 0, 0, 639, 479);
    set_panel_colour(0);
    draw_panel(330, 73, 633, 309);
    set_panel_colour(8);
    draw_panel(330, 50, 633, 72);
    for (const ListFrame& f : kLobbyLists) draw_list_frame(f);
    bgi::setcolor(15);
    bgi::outtextxy(76, 34, "Liste des connectés"_cp);
    bgi::outtextxy(124, 328, "Arènes de jeu"_cp);
    set_panel_colour(saved);
}

void show_on_line() {
    draw_indicator(" ON LINE ", 13, 4, 12);
    scroll_mode = 0;
    g_on_line = 1;
}

void show_local() {
    draw_indicator("  LOCAL  ", 14, 2, 10);
    scroll_mode = 1;
    g_on_line = 0;
}

int16_t indicator_on_line() {
    return g_on_line;
}

void lobby_reset() {
    g_on_line = 0;
}
