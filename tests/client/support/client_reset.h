// The client's module state as a freshly loaded program has it, for every
// fixture that runs the whole client: each starts from here, then sets what
// its tests need.
//
// Every unit of the client with mutable file-scope state is in one of these
// lists (check_state_units.sh holds it to that):
//
// reset: startup countdown events windows_indicator draw listbox menus modal
//   lobby_lists lobby_actions page_buttons opx_messages dial inband lobby
//   busy_panel terminal term_keys
// kept: config (every fixture loads or sets its own settings record)
//   buttons main_bar main_menus (installed afresh by the fixtures that use them)
//   term_bgi term_draw (the drawing surface, given by each fixture)
//   help list_dialogs (a file open only while its window is)
//   saved_area (back to no level when every window is closed, which the
//     fixtures check)
//   catalogue frames (hold far blocks of the machine they ran on: their own
//     resets free them, which a fresh machine must not do)
//   launch transfer (set afresh at each use)
//   serial (the UART driver's port: com_open sets it, com_close ends it)
//   dispatch (its table is changed only through CommandSwap, which puts it back)
#pragma once

#include "client/app/links.h"
#include "client/app/quit_flag.h"
#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/core/windows_indicator.h"
#include "client/gui/draw.h"
#include "client/gui/listbox.h"
#include "client/gui/menus.h"
#include "client/gui/modal.h"
#include "client/lobby/dial.h"
#include "client/lobby/frames.h"
#include "client/lobby/lobby.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/opx_messages.h"
#include "client/lobby/page_buttons.h"
#include "client/serial/busy_panel.h"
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
    set_lobby_lists(nullptr, nullptr, nullptr);
    set_active_list(nullptr);
    lobby_actions_reset();
    page_buttons_reset();
    opx_messages_reset();
    dial_reset();
    lobby_reset();
    inband_reset();
    busy_panel_reset();
    timeout_arm(0);
    timeout_take_expiry();
    set_windows_indicator(0);
    clear_quit_flag();
}
