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
// Hands a server command to the dispatcher; 1 when it was the close (E9h).
int16_t modal_server_command(const Event& e);
// The lobby's dispatcher, set at start-up; without it a command is dropped.
using ServerCommandHandler = void (*)(const ServerCommand* command);
void set_modal_dispatcher(ServerCommandHandler handler);

constexpr uint8_t SERVER_CLOSE_WINDOW = 0xE9;

// The next event for a modal window. A test may put a source of its own in
// place of wait_event; null puts wait_event back.
using EventSource = int16_t (*)(Event* e);
int16_t modal_wait_event(Event* e);
void set_modal_event_source(EventSource source);
