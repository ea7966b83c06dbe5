// The client's module state as a freshly loaded program has it, for every
// fixture that runs the whole client: each starts from here, then sets what
// its tests need.
#pragma once

#include "client/app/links.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/menus.h"
#include "client/gui/modal.h"
#include "client/lobby/lobby_lists.h"
#include "client/terminal/terminal.h"

inline void reset_client_state() {
    install_client_links();
    set_modal_event_source(nullptr);
    // Menus of an earlier test would otherwise be greyed by every window.
    set_menu_bar_list(0, nullptr);
    set_focus_pattern(0);
    set_saved_focus_pattern(0);
    reset_button_colours();
    hold_clear();
    set_frame_mode(1);
    set_line_mode(0);
    term_reset();
    lobby_lists_reset();
}
