// The client's one event source: mouse, keyboard, server commands and serial
// bytes, polled in a fixed order; the serial receive path and its hold counter.
#pragma once

#include <cstdint>

#include "lib/le.h"
#include "pc/api/memory.h"

enum : uint16_t {
    EV_LEFT_HELD = 1,
    EV_LEFT_PRESS = 2,
    EV_RIGHT_PRESS = 3,
    EV_LEFT_RELEASE = 4,
    EV_RIGHT_RELEASE = 5,
    EV_BOTH_BUTTONS = 6,
    EV_RIGHT_UP_LEFT_DOWN = 7,
    EV_KEY = 8,
    EV_SERIAL_BYTE = 9,
    EV_SERVER_COMMAND = 10,
};

// A complete server frame: its type byte and its payload (a far block the
// receiver of the command frees; null when the frame had no data).
struct ServerCommand {
    uint8_t type = 0;
    dos::FarPtr payload;
};

// 8 bytes: the type and a 6-byte payload whose meaning depends on the type.
struct Event {
    uint16_t type = 0;
    uint8_t payload[6] = {};

    uint16_t word(int i) const { return le::get16(payload + 2 * i); }
    void set_word(int i, uint16_t v) { le::put16(payload + 2 * i, v); }
    int16_t x() const { return static_cast<int16_t>(word(0)); }
    int16_t y() const { return static_cast<int16_t>(word(1)); }
    uint16_t key() const { return word(0); }
    uint16_t value() const { return word(0); }
    ServerCommand command() const;
    void set_command(const ServerCommand& c);
};

// Key codes: the character, or 256 + scan code for keys whose character is 0.
enum : uint16_t {
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_SHIFT_TAB = 256 + 0x0F,
    KEY_UP = 256 + 0x48,
    KEY_LEFT = 256 + 0x4B,
    KEY_RIGHT = 256 + 0x4D,
    KEY_DOWN = 256 + 0x50,
    KEY_F9 = 256 + 0x43,
    KEY_F10 = 256 + 0x44,
    KEY_SHIFT_F9 = 256 + 0x5C,
};

int16_t wait_event(Event* e);
int16_t poll_event(Event* e);
// poll_event for the synchronous reads, which drop the commands they meet: a
// server command comes only once the bytes that came before it on the line
// are taken, so the frames behind the awaited text stay for the lobby.
int16_t poll_event_in_line_order(Event* e);
// What a loop does when a poll found nothing: the machine may sleep until
// input, line data or the next tick.
void event_idle();

int16_t mouse_reset();
void mouse_show();
void mouse_hide();
// 1 while the pointer is shown.
int16_t mouse_visible();
int16_t mouse_state(uint16_t* buttons, uint16_t* x, uint16_t* y);
int16_t mouse_info(uint16_t* type, uint16_t* irq);
// The mouse-present flag, as the start-up's reset left it.
int16_t mouse_present();

// The four port fields of the configuration record, in their stored order.
struct PortSettings {
    uint16_t port;   // 1..9, COM1 = 1
    uint16_t speed;  // bits per second; 0 means 115200
    uint16_t irq;    // 0: (port AND 1) + 3
    uint16_t base;   // 0: the address the BIOS lists for the port
};

// What the event source asks of the serial driver and of the lobby above it,
// set at start-up; without them there is no line (no carrier, no byte).
struct LineLinks {
    void (*com_open)(uint16_t speed, uint16_t base, uint8_t irq, uint8_t data_bits, uint8_t parity,
                     uint8_t stop_bits);
    void (*com_close)();
    int16_t (*com_get_byte)();
    uint16_t (*com_bios_base)(uint16_t port);
    int16_t (*carrier)();
    // Cuts the bytes into server frames: above 0 a frame's type, 0 a byte it
    // took, below 0 a byte outside any frame.
    int16_t (*frame_receive_byte)(uint8_t b, dos::FarPtr* payload);
    // The main window's on-line indicator.
    int16_t (*indicator_on_line)();
    void (*show_on_line)();
    void (*show_local)();
};
void set_line_links(const LineLinks& links);

void link_open(const PortSettings* settings);
void link_close();
int16_t link_is_open();
void receive_pump();
// Puts a complete frame into the command queue, as the pump does; 0 (and the
// payload freed) when the queue is full or the link is closed.
int16_t command_queue_put(const ServerCommand* c);
int16_t next_server_command(ServerCommand* dst);
int16_t next_serial_byte();
void hold_raise();
void hold_lower();
void hold_clear();
uint16_t hold_count();
void set_frame_mode(int16_t on);
int16_t frame_mode();

// The line mode chosen on the command line: 0 modem, 8 or 7 direct line.
void set_line_mode(int16_t mode);
int16_t line_mode();
