// The frame that every modal window follows: the hold on ordinary input, the
// grey menu titles, the saved rectangle under the window, and its own loop on
// the event source.
#pragma once

#include <cstdint>

#include "client/core/events.h"
#include "client/gui/saved_area.h"

struct ModalFrame {
    SavedArea area;
    int16_t x = 0, y = 0;  // where the saved rectangle goes back
};

// Raises the hold, hides the pointer, greys the menu titles and saves the
// rectangle. The window then draws itself and calls mouse_show.
void modal_open(ModalFrame& frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Puts the screen and the menu titles back and lowers the hold; the window
// restores its own settings.
void modal_close(ModalFrame& frame);
// The lobby's dispatcher, set at start-up; without it a command is dropped.
using ServerCommandHandler = void (*)(const ServerCommand* command);
void set_modal_dispatcher(ServerCommandHandler handler);

constexpr uint8_t SERVER_CLOSE_WINDOW = 0xE9;

// The next event for a modal window. A test may put a source of its own in
// place of wait_event; null puts wait_event back.
using EventSource = int16_t (*)(Event* e);
int16_t modal_wait_event(Event* e);
void set_modal_event_source(EventSource source);

// One pass of a modal window's loop: the next event, with the server's
// commands handed to the dispatcher on the way.
enum class ModalStep : int16_t {
    input,    // e holds an event for the window
    handled,  // a server command was dispatched; nothing for the window
    closed,   // the server closed the window (E9h): it ends, returning its *_CLOSED
};
ModalStep modal_next_event(Event* e);

// What each window returns when the server closes it.
constexpr int16_t MESSAGE_BOX_CLOSED = -1;  // neither Escape (0) nor a button
constexpr int16_t PICK_LIST_CLOSED = 0;     // nothing picked
constexpr int16_t FORM_CLOSED = 0;          // as "Annuler": the fields are not kept
constexpr int16_t TEXT_EDITOR_CLOSED = 0;   // the text is not kept
