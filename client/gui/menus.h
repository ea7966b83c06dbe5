// The menu bar at the top of the main window and its pull-down menus.
#pragma once

#include <cstdint>

#include "client/core/events.h"
#include "client/gui/saved_area.h"

constexpr int16_t MAX_MENU_ITEMS = 20;
constexpr int16_t MAX_MENUS = 8;

struct MENU;

struct MENUITEM {
    const char* text;  // empty text ends the list
    uint8_t hot;       // index of the underlined letter
    void (*action)(MENU* menu);
    uint8_t enabled;
    uint16_t key;  // computed: the hot letter in upper case
};

struct MENU {
    int16_t x, y;
    const char* title;
    uint8_t hot;
    MENUITEM items[MAX_MENU_ITEMS];
    uint16_t key;  // computed: Alt + the hot letter
    uint8_t open;
    uint8_t count;
    uint8_t current;
    int16_t x1, y1, x2, y2;
    SavedArea area;
};

// The same with the menus in an array.
void set_menu_bar_list(int16_t n, MENU* const* menus);
template <class... Menus>
void set_menu_bar(int16_t n, Menus... menus) {
    MENU* all[] = {static_cast<MENU*>(menus)..., nullptr};
    set_menu_bar_list(
        n < static_cast<int16_t>(sizeof...(Menus)) ? n : static_cast<int16_t>(sizeof...(Menus)),
        all);
}
void prepare_menu(MENU* menu);
void draw_menu_titles();
void grey_menu_titles();
void close_menus();
void open_menu(MENU* menu);
int16_t menu_bar_event(const Event* e);
int16_t menu_event(const Event* e);

// Alt + letter for 'A'..'Z' (either case); 0 for anything else.
uint16_t alt_key_of(char letter);
