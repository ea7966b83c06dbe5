/*
 * Gives modal windows a common opening, closing and event loop. A window calls modal_open, draws
 * itself, shows the mouse, loops on modal_next_event and ends with modal_close on the same frame.
 * Server commands pass through g_dispatch inside that loop, and a close command is dispatched
 * before the window learns of it.
 */
#include "client/gui/modal.h"

#include "client/gui/menus.h"

namespace {
EventSource g_source = nullptr;
ServerCommandHandler g_dispatch = nullptr;
}  // namespace

void modal_open(ModalFrame& frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    hold_raise();
    mouse_hide();
    grey_menu_titles();
    frame.area = save_area(x1, y1, x2, y2);
    frame.x = x1;
    frame.y = y1;
}

void modal_close(ModalFrame& frame) {
    mouse_hide();
    restore_area(frame.x, frame.y, frame.area);
    draw_menu_titles();
    mouse_show();
    hold_lower();
}

int16_t modal_wait_event(Event* e) {
    return g_source ? g_source(e) : wait_event(e);
}

void set_modal_event_source(EventSource source) {
    g_source = source;
}

void set_modal_dispatcher(ServerCommandHandler handler) {
    g_dispatch = handler;
}

ModalStep modal_next_event(Event* e) {
    modal_wait_event(e);
    if (e->type != EV_SERVER_COMMAND) return ModalStep::input;
    ServerCommand c = e->command();
    if (g_dispatch) g_dispatch(&c);
    return c.type == SERVER_CLOSE_WINDOW ? ModalStep::closed : ModalStep::handled;
}
