// The four menus of the main window: "Système", "Jeux", "Configuration", "Aide".
#pragma once

#include "client/gui/menus.h"

void install_main_menus();
// The menus in bar order, 0..3.
MENU* main_menu(int16_t i);
