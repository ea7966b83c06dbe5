#include "client/gui/modal.h"

#include "client/gui/menus.h"
#include "client/gui/saved_area.h"

namespace {

EventSource g_source = nullptr;
ServerCommandHandler g_dispatch = nullptr;

// What is put back when the window ends.
struct ModalFrame {
    SavedArea area;
    int16_t x = 0, y = 0;
};

ModalFrame modal_open(ModalRect r) {
    hold_raise();
    mouse_hide();
    grey_menu_titles();
    return ModalFrame{save_area(r.x1, r.y1, r.x2, r.y2), r.x1, r.y1};
}

void modal_close(ModalFrame& frame) {
    mouse_hide();
    restore_area(frame.x, frame.y, frame.area);
    draw_menu_titles();
    mouse_show();
    hold_lower();
}

enum class ModalStep : int16_t {
    input,    // e holds an event for the window
    handled,  // a server command was dispatched; nothing for the window
    closed,   // the server closed the window (E9h)
};

// The next event, with the server's commands handed to the dispatcher on the way.
ModalStep modal_next_event(Event* e) {
    modal_wait_event(e);
    if (e->type != EV_SERVER_COMMAND) return ModalStep::input;
    ServerCommand c = e->command();
    if (g_dispatch) g_dispatch(&c);
    return c.type == SERVER_CLOSE_WINDOW ? ModalStep::closed : ModalStep::handled;
}

}  // namespace

int16_t modal_wait_event(Event* e) {
    return g_source ? g_source(e) : wait_event(e);
}

void set_modal_event_source(EventSource source) {
    g_source = source;
}

void set_modal_dispatcher(ServerCommandHandler handler) {
    g_dispatch = handler;
}

int16_t modal_run(ModalWindow& window, ModalRect rect, int16_t closed) {
    ModalFrame frame = modal_open(rect);
    window.draw();
    mouse_show();
    int16_t result = closed;
    for (;;) {
        Event e;
        const ModalStep step = modal_next_event(&e);
        window.take_caret();
        if (step == ModalStep::closed) break;
        if (step == ModalStep::input) {
            if (std::optional<int16_t> answer = window.handle(e)) {
                result = *answer;
                break;
            }
        }
        window.put_caret(e);
    }
    modal_close(frame);
    window.restore();
    return result;
}
