// The main window's button table and what its buttons do.
#pragma once

#include "client/gui/buttons.h"

// The table, with room behind its entries for the buttons the server adds.
BUTTON* main_button_table();
// Installs the table as the button bar, with an invisible focus frame.
void install_main_button_bar();
// The games panel shows another list: its third button removes from the
// personal list and adds from any other; the bar is installed again.
void follow_games_list(bool personal);
