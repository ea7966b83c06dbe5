/*
 * Runs a PC serial port by interrupt through two ring buffers and builds timed reads on top.
 * com_put_byte queues into g_tx, which transmit empties into the UART; serial_isr fills g_rx,
 * which com_get_byte empties. The blocking reads take their bytes from the event queue instead, so
 * they also notice Escape and the countdown. Code outside the handler touches the rings with
 * interrupts disabled once the port is open.
 */
#include "client/serial/serial.h"

#include <cstring>

#include "client/core/countdown.h"
#include "client/core/events.h"
#include "client/terminal/terminal.h"
#include "lib/uart_regs.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"

namespace {

constexpr uint16_t kRingSize = 8192;

// Equal head and tail mean empty, so one slot stays unused and a ring holds at most 8191 bytes.
struct Ring {
    uint8_t data[kRingSize];
    volatile uint16_t head;
    volatile uint16_t tail;
};

uint16_t g_base = 0;
uint8_t g_irq = 0;
uint8_t g_pic_bit = 0;
dos::FarPtr g_saved_vector;
// Last modem status read. Reading the register clears its change bits, so transmit and carrier use
// this copy.
volatile uint8_t g_msr = 0;
// What the interrupt enable register holds while the port is open: reading an
// ISA port costs a bus cycle, and only this driver writes the register then.
volatile uint8_t g_ier = 0;
uint16_t g_burst = 1;
bool g_open = false;
Ring g_rx;
Ring g_tx;
int16_t g_echo = 0;

// A full ring drops its oldest byte, never the newest.
void ring_put(Ring& r, uint8_t b) {
    r.data[r.head] = b;
    r.head = static_cast<uint16_t>((r.head + 1) % kRingSize);
    if (r.head == r.tail) r.tail = static_cast<uint16_t>((r.tail + 1) % kRingSize);
}

// IRQ 4 gives vector 0x0C, IRQ 10 gives 0x72.
uint8_t vector_of(uint8_t irq) {
    return static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
}
uint16_t mask_port(uint8_t irq) {
    return irq < 8 ? 0x21 : 0xA1;
}

uint8_t in(uint16_t reg) {
    return dos::inportb(static_cast<uint16_t>(g_base + reg));
}
void out(uint16_t reg, uint8_t v) {
    dos::outportb(static_cast<uint16_t>(g_base + reg), v);
}

void set_ier(uint8_t v) {
    g_ier = v;
    out(uart::IER, v);
}

// Sends up to g_burst bytes. An empty ring switches the transmit interrupt off, and com_put_byte
// switches it on again.
void transmit() {
    for (uint16_t i = 0; i < g_burst; ++i) {
        if (g_tx.head == g_tx.tail) {
            set_ier(static_cast<uint8_t>(g_ier & ~uart::IER_TX));
            return;
        }
        if (!(g_msr & uart::MSR_CTS)) return;  // the modem-status interrupt restarts us
        // The receive and transmit registers share one address: a write there sends.
        out(uart::RBR, g_tx.data[g_tx.tail]);
        g_tx.tail = static_cast<uint16_t>((g_tx.tail + 1) % kRingSize);
    }
    // Catches a ring emptied by the last byte of the burst, which the test inside the loop does
    // not see.
    if (g_tx.head == g_tx.tail) set_ier(static_cast<uint8_t>(g_ier & ~uart::IER_TX));
}

// Masks its own IRQ before acknowledging it, so the handler cannot be re-entered, then serves
// causes until the UART reports none pending.
void serial_isr(dos::Regs&) {
    uint16_t mport = mask_port(g_irq);
    dos::outportb(mport, static_cast<uint8_t>(dos::inportb(mport) | g_pic_bit));
    if (g_irq >= 8) dos::outportb(0xA0, 0x20);
    dos::outportb(0x20, 0x20);
    for (;;) {
        uint8_t iir = in(uart::IIR);
        if (iir & 0x01) break;
        // Bit 3 is ignored, so the FIFO timeout cause 0x0C is handled as received data, 0x04.
        switch (iir & 0x06) {
            case 0x00:
                g_msr = in(uart::MSR);
                if ((g_msr & uart::MSR_CTS) && (g_msr & uart::MSR_DELTA_CTS)) transmit();
                break;
            case 0x02:
                transmit();
                break;
            case 0x04: {
                uint8_t lsr;
                do {
                    ring_put(g_rx, in(uart::RBR));
                    lsr = in(uart::LSR);
                } while (lsr & uart::LSR_DATA_READY);
                if (lsr & uart::LSR_THR_EMPTY) transmit();
                break;
            }
            default:
                // Reading the line status clears this cause; otherwise the loop would never end.
                in(uart::LSR);
                break;
        }
    }
    dos::disable();
    dos::outportb(mport, static_cast<uint8_t>(dos::inportb(mport) & ~g_pic_bit));
    dos::enable();
}

}  // namespace

void com_open(uint16_t speed, uint16_t base, uint8_t irq, uint8_t data_bits, uint8_t parity,
              uint8_t stop_bits) {
    g_rx.head = 0;
    g_rx.tail = 0;
    g_tx.head = 0;
    g_tx.tail = 0;
    // Base 0 would program the DMA controller's ports: no UART is there.
    if (base == 0 || irq > 15) return;
    g_irq = irq;
    g_pic_bit = static_cast<uint8_t>(1u << (irq & 7));
    g_saved_vector = dos::getvect(vector_of(irq));
    dos::setvect(vector_of(irq), dos::far_address(serial_isr));
    g_base = base;
    g_open = true;

    // Writing the IIR address sets the FIFO control. If the top two bits then read back as set,
    // the FIFO works and 16 bytes can go out per interrupt.
    out(uart::IIR, 0x01);
    if ((in(uart::IIR)&0xC0) == 0xC0) {
        g_burst = 16;
        out(uart::IIR, 0x07);
    } else {
        g_burst = 1;
        out(uart::IIR, 0x00);
    }
    for (int i = 0; i < 16; ++i) in(uart::RBR);

    // Bit 7 maps the divisor onto the first two registers until LCR is rewritten below. Speed 9600
    // gives divisor 12; speed 0 gives 1, which is 115200 baud, too large for the 16-bit parameter.
    out(uart::LCR, 0x80);
    // A speed below 300 from a damaged file would overflow the divisor: clamp.
    uint16_t divisor = speed == 0 ? 1 : static_cast<uint16_t>(115200u / (speed < 2 ? 2 : speed));
    out(uart::RBR, static_cast<uint8_t>(divisor & 0xFF));
    out(uart::IER, static_cast<uint8_t>(divisor >> 8));
    // Eight data bits, no parity and one stop bit give 0x03; seven bits with parity 2 give 0x1A,
    // even parity. An odd parity value selects odd parity.
    uint8_t lcr = static_cast<uint8_t>(((data_bits - 5) & 3) | (((stop_bits - 1) * 4) & 4));
    if (parity != 0) lcr = static_cast<uint8_t>(lcr | 0x08 | (((~parity) & 1) * 0x10));
    out(uart::LCR, lcr);
    // OUT2 connects the UART's interrupt line to the bus on a PC.
    out(uart::MCR, uart::MCR_DTR_RTS | uart::MCR_OUT2);
    set_ier(uart::IER_RX | uart::IER_MODEM);

    // These reads clear causes left from before, and give transmit a CTS state before any change
    // is signalled.
    in(uart::LSR);
    g_msr = in(uart::MSR);
    in(uart::RBR);
    in(uart::IIR);

    dos::disable();
    if (irq >= 8) {
        dos::outportb(0xA1, static_cast<uint8_t>(dos::inportb(0xA1) & ~g_pic_bit));
        dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) & ~0x04));
    } else {
        dos::outportb(0x21, static_cast<uint8_t>(dos::inportb(0x21) & ~g_pic_bit));
    }
    dos::enable();
}

// Silences the interrupt sources before giving the old vector back. Bytes still queued are not
// sent.
void com_close() {
    if (!g_open) return;
    dos::disable();
    uint16_t mport = mask_port(g_irq);
    dos::outportb(mport, static_cast<uint8_t>(dos::inportb(mport) | g_pic_bit));
    // DTR and RTS stay up: the modem keeps the call.
    out(uart::MCR, static_cast<uint8_t>(in(uart::MCR) & ~uart::MCR_OUT2));
    set_ier(0x00);
    out(uart::IIR, 0x00);
    dos::setvect(vector_of(g_irq), g_saved_vector);
    g_open = false;
    dos::enable();
}

void com_put_byte(uint8_t b) {
    if (!g_open) return;
    dos::disable();
    ring_put(g_tx, b);
    set_ier(static_cast<uint8_t>(g_ier | uart::IER_TX));
    dos::enable();
    dos::disable();
    // Starts an idle transmitter directly; when it is busy, the interrupt enabled above carries
    // on.
    if (in(uart::LSR)&uart::LSR_TX_EMPTY) transmit();
    dos::enable();
}

void com_write(const void* buffer, uint16_t n) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (uint16_t i = 0; i < n; ++i) com_put_byte(p[i]);
}

// Stays 1 until the last byte has left the shift register, not merely the ring.
int16_t com_tx_pending() {
    if (!g_open) return 0;
    dos::disable();
    const bool queued = g_tx.head != g_tx.tail;
    dos::enable();
    return queued || !(in(uart::LSR)&uart::LSR_TX_EMPTY) ? 1 : 0;
}

void com_write_string(const char* text) {
    com_write(text, static_cast<uint16_t>(std::strlen(text)));
}

// Returns 0 to 255, or -1 when empty, so a received 0xFF remains distinct.
int16_t com_get_byte() {
    dos::disable();
    int16_t r = -1;
    if (g_rx.head != g_rx.tail) {
        r = g_rx.data[g_rx.tail];
        g_rx.tail = static_cast<uint16_t>((g_rx.tail + 1) % kRingSize);
    }
    dos::enable();
    return r;
}

// Reads the BIOS table of port addresses: port 1 is at offset 0, port 3 at offset 4.
uint16_t com_bios_base(uint16_t port) {
    return dos::peek(0x0040, static_cast<uint16_t>(((port - 1) & 3) * 2));
}

int16_t carrier() {
    return (g_msr & uart::MSR_DCD) ? 1 : 0;
}

static void release_command(const Event& e) {
    dos::FarPtr p = e.command().payload;
    if (!p.is_null()) dos::farfree(dos::MK_FP(p.seg, p.off));
}

// Returns a byte, -1 on expiry or SERIAL_ABORTED on Escape. Other events are consumed and lost,
// and a server command's memory must be freed here.
int16_t read_byte_blocking() {
    Event e;
    for (;;) {
        // The countdown's expiry ends the read where the tick handler would
        // have resumed the timed operation.
        if (timeout_take_expiry()) return -1;
        e.type = 0;
        if (!poll_event_in_line_order(&e)) {
            event_idle();
            continue;
        }
        if (e.type == EV_KEY && e.key() == KEY_ESCAPE) return SERIAL_ABORTED;
        if (e.type == EV_SERIAL_BYTE) {
            auto b = static_cast<uint8_t>(e.value());
            if (g_echo == 1) term_put(b);
            return b;
        }
        if (e.type == EV_SERVER_COMMAND) release_command(e);
    }
}

// The countdown covers the whole line, at 50 ticks per unit of t; 0 arms none. buffer needs max +
// 1 bytes. Returns 1 when the terminator came and 0 when max was reached first; expiry empties the
// buffer, while Escape keeps the partial text.
int16_t read_line_timed(char* buffer, uint8_t terminator, uint16_t max, int16_t t) {
    if (t != 0) timeout_arm(static_cast<uint16_t>(50 * t));
    uint16_t n = 0;
    while (n < max) {
        int16_t b = read_byte_blocking();
        if (b == -1) {
            buffer[0] = 0;
            return -1;
        }
        if (b == SERIAL_ABORTED) {
            timeout_arm(0);
            buffer[n] = 0;
            return SERIAL_ABORTED;
        }
        buffer[n++] = static_cast<char>(b);
        if (b == terminator) break;
    }
    buffer[n] = 0;
    timeout_arm(0);
    return (n > 0 && static_cast<uint8_t>(buffer[n - 1]) == terminator) ? 1 : 0;
}

// Matches all texts in parallel and returns the 1-based position of the first completed, or 0 on
// expiry, an empty list or failed allocation.
int16_t wait_for_strings_list(int16_t t, int16_t n, const char* const* texts) {
    struct Entry {
        const char* text;
        uint16_t length;
        uint16_t matched;
    };
    if (n <= 0) return 0;
    auto* table = static_cast<Entry*>(dos::farmalloc(sizeof(Entry) * static_cast<uint32_t>(n)));
    if (!table) return 0;
    for (int16_t j = 0; j < n; ++j) {
        table[j] = Entry{texts[j], static_cast<uint16_t>(std::strlen(texts[j])), 0};
    }
    // Positive t counts units of 50 ticks, negative t single ticks: 2 gives 100, -30 gives 30.
    // From 1311 upwards the product exceeds 16 bits and is capped.
    int32_t ticks = t > 0 ? 50 * int32_t{t} : -int32_t{t};
    if (ticks > 0xFFFF) ticks = 0xFFFF;
    if (ticks > 0) timeout_arm(static_cast<uint16_t>(ticks));
    int16_t result = 0;
    for (;;) {
        int16_t b = read_byte_blocking();
        if (b == -1) break;
        if (b == SERIAL_ABORTED) {
            timeout_arm(0);
            result = SERIAL_ABORTED;
            break;
        }
        bool done = false;
        for (int16_t j = 0; j < n && !done; ++j) {
            Entry& en = table[j];
            // The length test keeps an empty text from ever matching.
            if (en.length > 0 && static_cast<uint8_t>(en.text[en.matched]) == b) {
                if (++en.matched == en.length) {
                    timeout_arm(0);
                    result = static_cast<int16_t>(j + 1);
                    done = true;
                }
            } else {
                en.matched = 0;
            }
        }
        if (done) break;
    }
    dos::farfree(table);
    return result;
}

// Only the value 1 makes read_byte_blocking echo to the terminal.
void set_echo_flag(int16_t on) {
    g_echo = on;
}
int16_t echo_flag() {
    return g_echo;
}
