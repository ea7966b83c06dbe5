/*
 * Merges mouse, keyboard and serial line into one stream of events. receive_pump draws bytes from
 * the driver and passes them through the frame receiver: complete frames go to the command queue,
 * bytes outside any frame to the byte queue. Each poll first brings the on-line indicator into
 * step with the carrier, then tries mouse, keyboard, commands and bytes, and returns the first
 * event found. The hold counter stops bytes and all but two command types, without stopping the
 * pump. Driver and lobby are reached only through g_links, which must be set before link_open.
 */
#include "client/core/events.h"

#include <cstring>

#include "client/core/queue.h"
#include "lib/le.h"
#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"

namespace {

constexpr uint16_t kByteQueueCapacity = 4096;
constexpr uint16_t kCommandQueueCapacity = 200;
constexpr uint16_t kCommandRecordSize = 5;
// These two types still get through while a hold is up.
constexpr uint8_t kCloseWindow = 0xE9;
constexpr uint8_t kLaunch = 0xEB;

int16_t g_mouse_present = 0;
uint16_t g_previous_buttons = 0;
int16_t g_pointer_hidden = 1;

int16_t g_link_open = 0;
RingQueue* g_bytes = nullptr;
RingQueue* g_commands = nullptr;
// Beside each command, the count of ordinary bytes queued before it: where it
// stood on the line among the bytes.
RingQueue* g_command_places = nullptr;
uint16_t g_bytes_queued = 0;
uint16_t g_bytes_taken = 0;
// A byte already read from the driver that found the byte queue full; -1 when there is none.
int16_t g_pending = -1;
uint16_t g_hold = 0;
// Only the value 1 sends bytes through the frame receiver; with any other they go straight to the
// byte queue.
int16_t g_frame_mode = 1;
LineLinks g_links = {};
int16_t g_line_mode = 0;

// Index (previous & 3) * 4 + (current & 3); 0 is "no event".
constexpr uint16_t kMouseEvents[16] = {
    0,
    EV_LEFT_PRESS,
    EV_RIGHT_PRESS,
    EV_BOTH_BUTTONS,
    EV_LEFT_RELEASE,
    EV_LEFT_HELD,
    EV_LEFT_RELEASE,
    EV_BOTH_BUTTONS,
    EV_RIGHT_RELEASE,
    EV_RIGHT_UP_LEFT_DOWN,
    EV_RIGHT_PRESS,
    EV_BOTH_BUTTONS,
    EV_LEFT_RELEASE,
    EV_RIGHT_UP_LEFT_DOWN,
    EV_LEFT_RELEASE,
    EV_BOTH_BUTTONS,
};

// Byte 0 holds the type, bytes 1-2 the offset and 3-4 the segment of the payload. Queue records
// and event payloads share this layout, so an event's sixth byte stays unused.
void pack_command(const ServerCommand& c, uint8_t rec[kCommandRecordSize]) {
    rec[0] = c.type;
    le::put16(rec + 1, c.payload.off);
    le::put16(rec + 3, c.payload.seg);
}

ServerCommand unpack_command(const uint8_t rec[kCommandRecordSize]) {
    ServerCommand c;
    c.type = rec[0];
    c.payload.off = le::get16(rec + 1);
    c.payload.seg = le::get16(rec + 3);
    return c;
}

void free_payload(dos::FarPtr p) {
    if (!p.is_null()) dos::farfree(dos::MK_FP(p.seg, p.off));
}

// One byte into the queues; 0 when its queue is full.
int16_t pump_step(uint8_t b) {
    if (g_frame_mode == 1) {
        dos::FarPtr payload;
        int16_t r = g_links.frame_receive_byte ? g_links.frame_receive_byte(b, &payload) : -1;
        if (r > 0) {
            ServerCommand c{static_cast<uint8_t>(r), payload};
            // The result is not needed: when the command queue is full the frame is dropped and
            // its payload freed, and the byte counts as taken either way.
            command_queue_put(&c);
            return 1;
        }
        if (r == 0) return 1;
    }
    uint16_t v = b;
    if (!queue_put(g_bytes, &v)) return 0;
    ++g_bytes_queued;
    return 1;
}

// Combines the last and the present button state: 0 then 1 gives index 1, a left press; 1 then 1
// gives index 5, left held. Only index 0 is no event, so with a button down every poll yields a
// mouse event, and keyboard and line wait for a later one.
int16_t poll_mouse(Event* e) {
    uint16_t buttons = 0, x = 0, y = 0;
    mouse_state(&buttons, &x, &y);
    uint16_t type = kMouseEvents[(g_previous_buttons & 3) * 4 + (buttons & 3)];
    if (type == 0) return 0;
    e->type = type;
    e->set_word(0, x);
    e->set_word(1, y);
    g_previous_buttons = buttons;
    return 1;
}

// The BIOS is asked first whether a key waits, so getch never blocks. An extended key arrives as 0
// and then its scan code: F10 gives 0 and 44h, hence 256 + 68 = 324.
int16_t poll_keyboard(Event* e) {
    for (;;) {
        dos::Regs r;
        r.ax = 0x0100;
        dos::int86(0x16, r);
        if (r.zero()) return 0;
        if (r.ax == 0x0000 || r.al() == 0x03) {
            // Ctrl+Break and Ctrl+C never become events.
            dos::Regs take;
            take.ax = 0x0000;
            dos::int86(0x16, take);
            continue;
        }
        int c = conio::getch();
        uint16_t code = static_cast<uint16_t>(c & 0xFF);
        if (code == 0) code = static_cast<uint16_t>(256 + (conio::getch() & 0xFF));
        e->type = EV_KEY;
        e->set_word(0, code);
        return 1;
    }
}

// Returns the type, 0 for an empty mark, or -1 when there is nothing to take. The payload passes
// to the caller.
int16_t take_server_command(ServerCommand* dst) {
    if (!g_link_open) return -1;
    uint8_t rec[kCommandRecordSize];
    if (g_hold == 0) {
        // Interrupts stay off while the record and its place leave together, so the two queues
        // keep matching entry for entry.
        dos::disable();
        int16_t got = queue_get(g_commands, rec);
        uint8_t place[2];
        if (got) queue_get(g_command_places, place);
        dos::enable();
        if (!got) return -1;
        *dst = unpack_command(rec);
        return dst->type;
    }
    uint16_t n = queue_count(g_commands);
    // Under a hold the queue is searched past its head. The slot found is blanked rather than
    // removed, which keeps the order of the others and their places.
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t* slot = queue_peek(g_commands, i);
        if (slot[0] == kCloseWindow || slot[0] == kLaunch) {
            *dst = unpack_command(slot);
            std::memset(slot, 0, kCommandRecordSize);  // the empty mark
            return dst->type;
        }
    }
    return -1;
}

// Whether the oldest waiting command came off the line after the oldest
// waiting byte.
bool command_behind_a_byte() {
    if (!g_link_open || g_hold > 0 || queue_count(g_bytes) == 0 || queue_count(g_commands) == 0) {
        return false;
    }
    uint16_t place = le::get16(queue_peek(g_command_places, 0));
    // The signed difference survives the wrap of the 16-bit counts: place 2 with 65534 bytes taken
    // gives 4, so four earlier bytes are still waiting. The byte queue's capacity of 4096 keeps it
    // far from the sign bit.
    return static_cast<int16_t>(place - g_bytes_taken) > 0;
}

int16_t poll(Event* e, bool in_line_order) {
    // Only these two links are tested, so whoever sets them must set show_on_line and show_local
    // as well.
    if (g_links.carrier && g_links.indicator_on_line) {
        int16_t on_line = g_links.carrier();
        if (on_line && !g_links.indicator_on_line()) {
            g_links.show_on_line();
        } else if (!on_line && g_links.indicator_on_line()) {
            g_links.show_local();
        }
    }
    if (g_mouse_present && poll_mouse(e)) return 1;
    if (poll_keyboard(e)) return 1;
    // The order is known once the pump has run, and holds until it runs again.
    receive_pump();
    ServerCommand c;
    if (!(in_line_order && command_behind_a_byte()) && take_server_command(&c) > 0) {
        e->type = EV_SERVER_COMMAND;
        e->set_command(c);
        return 1;
    }
    int16_t b = next_serial_byte();
    if (b >= 0) {
        e->type = EV_SERIAL_BYTE;
        e->set_word(0, static_cast<uint16_t>(b));
        return 1;
    }
    return 0;
}

}  // namespace

ServerCommand Event::command() const {
    return unpack_command(payload);
}

void Event::set_command(const ServerCommand& c) {
    pack_command(c, payload);
}

int16_t poll_event(Event* e) {
    return poll(e, false);
}

int16_t poll_event_in_line_order(Event* e) {
    return poll(e, true);
}

void event_idle() {
    // Give the time slice back, as a polite DOS program does under a
    // multitasker; the machine sleeps until something can happen.
    dos::Regs r;
    r.ax = 0x1680;
    dos::int86(0x2F, r);
}

int16_t wait_event(Event* e) {
    e->type = 0;
    while (!poll_event(e)) event_idle();
    return static_cast<int16_t>(e->type);
}

int16_t mouse_reset() {
    dos::Regs r;
    r.ax = 0;
    dos::int86(0x33, r);
    // The driver returns FFFFh when present and 0 when not, so the flag holds -1 or 0.
    g_mouse_present = static_cast<int16_t>(r.ax);
    g_previous_buttons = 0;
    g_pointer_hidden = 1;
    return static_cast<int16_t>(r.ax);
}

int16_t mouse_present() {
    return g_mouse_present;
}

int16_t mouse_visible() {
    return g_pointer_hidden == 0;
}

void mouse_show() {
    // The mouse driver counts hide calls, and two hides would need two shows. The flag here and in
    // mouse_hide lets only real changes through, so repeated calls do no harm.
    if (g_pointer_hidden != 1) return;
    dos::Regs r;
    r.ax = 1;
    dos::int86(0x33, r);
    g_pointer_hidden = 0;
}

void mouse_hide() {
    if (g_pointer_hidden != 0) return;
    dos::Regs r;
    r.ax = 2;
    dos::int86(0x33, r);
    g_pointer_hidden = 1;
}

int16_t mouse_state(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    dos::Regs r;
    r.ax = 3;
    dos::int86(0x33, r);
    *buttons = r.bx;
    *x = r.cx;
    *y = r.dx;
    return static_cast<int16_t>(r.bx & 3);
}

// Returns -1 without a mouse or when the driver reports an error, and then leaves both outputs
// untouched.
int16_t mouse_info(uint16_t* type, uint16_t* irq) {
    if (g_mouse_present == 0) return -1;
    dos::Regs r;
    r.ax = 0x24;
    dos::int86(0x33, r);
    if (r.ax == 0xFFFF) return -1;
    *type = r.ch();
    *irq = r.cl();
    return 0;
}

void set_line_links(const LineLinks& links) {
    g_links = links;
}

// Any earlier link is closed first, so reopening with new settings needs no separate link_close.
// Without memory for the queues the program ends.
void link_open(const PortSettings* s) {
    link_close();
    g_bytes = queue_create(kByteQueueCapacity, 2);
    g_commands = queue_create(kCommandQueueCapacity, kCommandRecordSize);
    g_command_places = queue_create(kCommandQueueCapacity, 2);
    if (!g_bytes || !g_commands || !g_command_places) dos::exit(0);
    g_bytes_queued = 0;
    g_bytes_taken = 0;
    uint16_t base = s->base ? s->base : g_links.com_bios_base ? g_links.com_bios_base(s->port) : 0;
    // An odd port gets IRQ 4 and an even one IRQ 3: COM1 gives 1 + 3, COM2 gives 0 + 3.
    uint8_t irq = static_cast<uint8_t>(s->irq ? s->irq : (s->port & 1) + 3);
    // Line mode 0 means 8 data bits like mode 8; only mode 7 changes the parity.
    uint8_t data_bits = static_cast<uint8_t>(g_line_mode != 0 ? g_line_mode : 8);
    uint8_t parity = g_line_mode == 7 ? 2 : 0;
    if (g_links.com_open) g_links.com_open(s->speed, base, irq, data_bits, parity, 1);
    g_link_open = 1;
}

void link_close() {
    if (!g_link_open) return;
    // The driver stops before the queues it feeds are emptied and freed. Payloads still waiting
    // are freed here, as no receiver will take them.
    if (g_links.com_close) g_links.com_close();
    uint8_t rec[kCommandRecordSize];
    while (queue_get(g_commands, rec)) {
        // An empty mark's payload went with the command it replaced.
        if (rec[0] != 0) free_payload(unpack_command(rec).payload);
    }
    queue_free(g_commands);
    queue_free(g_command_places);
    queue_free(g_bytes);
    g_commands = nullptr;
    g_command_places = nullptr;
    g_bytes = nullptr;
    g_link_open = 0;
}

int16_t link_is_open() {
    return g_link_open;
}

int16_t command_queue_put(const ServerCommand* c) {
    uint8_t rec[kCommandRecordSize];
    pack_command(*c, rec);
    // The place needs no check of its own: both queues have the same capacity and fill and empty
    // together, so where the command fits, its place does too.
    if (g_commands && queue_put(g_commands, rec)) {
        uint8_t place[2];
        le::put16(place, g_bytes_queued);
        queue_put(g_command_places, place);
        return 1;
    }
    free_payload(c->payload);
    return 0;
}

void receive_pump() {
    if (!g_link_open) return;
    // The byte left over goes first, or it would land behind later ones. While it still finds no
    // room nothing more is read from the driver.
    if (g_pending >= 0) {
        if (!pump_step(static_cast<uint8_t>(g_pending))) return;
        g_pending = -1;
    }
    for (;;) {
        int16_t b = g_links.com_get_byte ? g_links.com_get_byte() : -1;
        if (b < 0) {
            g_pending = -1;
            return;
        }
        if (!pump_step(static_cast<uint8_t>(b))) {
            g_pending = b;
            return;
        }
    }
}

int16_t next_server_command(ServerCommand* dst) {
    receive_pump();
    return take_server_command(dst);
}

int16_t next_serial_byte() {
    // The pump runs even under a hold, so frames go on reaching the command queue while the bytes
    // wait.
    receive_pump();
    if (!g_link_open || g_hold > 0) return -1;
    uint16_t v = 0;
    dos::disable();
    int16_t got = queue_get(g_bytes, &v);
    dos::enable();
    if (!got) return -1;
    ++g_bytes_taken;
    return static_cast<int16_t>(v);
}

void hold_raise() {
    ++g_hold;
}
// Stops at 0, so a surplus call cannot wrap the count into a lasting hold.
void hold_lower() {
    if (g_hold > 0) --g_hold;
}
void hold_clear() {
    g_hold = 0;
}
uint16_t hold_count() {
    return g_hold;
}
void set_frame_mode(int16_t on) {
    g_frame_mode = on;
}
int16_t frame_mode() {
    return g_frame_mode;
}
void set_line_mode(int16_t mode) {
    g_line_mode = mode;
}
int16_t line_mode() {
    return g_line_mode;
}
