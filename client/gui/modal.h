// The frame that every modal window follows: the hold on ordinary input, the
// grey menu titles, the saved rectangle under the window, and the one loop on
// the event source that runs them all (modal_run).
#pragma once

#include <cstdint>
#include <optional>

#include "client/core/events.h"

// The lobby's dispatcher, set at start-up; without it a command is dropped.
using ServerCommandHandler = void (*)(const ServerCommand* command);
void set_modal_dispatcher(ServerCommandHandler handler);

constexpr uint8_t SERVER_CLOSE_WINDOW = 0xE9;

// The next event for a modal window. A test may put a source of its own in
// place of wait_event; null puts wait_event back.
using EventSource = int16_t (*)(Event* e);
int16_t modal_wait_event(Event* e);
void set_modal_event_source(EventSource source);

// A modal window as modal_run drives it: it draws its face once the screen
// under it is saved, answers the events meant for it, and puts back the
// settings it changed once the screen is back.
class ModalWindow {
  public:
    virtual ~ModalWindow() = default;
    virtual void draw() = 0;
    // A result ends the window and is what modal_run returns; none keeps it open.
    virtual std::optional<int16_t> handle(const Event& e) = 0;
    // A window with a caret takes it off as each event arrives (the server's
    // commands too) and puts it back after one that did not end the window.
    virtual void take_caret() {}
    virtual void put_caret(const Event& e) { (void)e; }
    virtual void restore() {}
};

struct ModalRect {
    int16_t x1, y1, x2, y2;
};

// Raises the hold, greys the menu titles and saves the rectangle, lets the
// window draw itself, and hands it every event until it answers or the server
// closes it (E9h: the result is `closed`); then puts the screen and the menu
// titles back and lowers the hold.
int16_t modal_run(ModalWindow& window, ModalRect rect, int16_t closed);

// What each window returns when the server closes it.
constexpr int16_t MESSAGE_BOX_CLOSED = -1;  // neither Escape (0) nor a button
constexpr int16_t PICK_LIST_CLOSED = 0;     // nothing picked
constexpr int16_t FORM_CLOSED = 0;          // as "Annuler": the fields are not kept
constexpr int16_t TEXT_EDITOR_CLOSED = 0;   // the text is not kept
