// The client's interrupt-driven driver of an 8250-family UART, and the
// synchronous reads built on the event source.
#pragma once

#include <cstdint>

void com_open(uint16_t speed, uint16_t base, uint8_t irq, uint8_t data_bits, uint8_t parity,
              uint8_t stop_bits);
void com_close();
void com_put_byte(uint8_t b);
void com_write(const void* buffer, uint16_t n);
void com_write_string(const char* text);
// 1 while written bytes have not all left the UART (in the ring, or in its
// transmitter), 0 once they have or when the port is closed.
int16_t com_tx_pending();
int16_t com_get_byte();
uint16_t com_bios_base(uint16_t port);
// Bit 7 of the last modem status: the modem is connected.
int16_t carrier();

// What the blocking reads return when the player pressed Escape: the caller
// resumes where it would have resumed at its abort point.
constexpr int16_t SERIAL_ABORTED = -2;

// The next serial byte 0..255; SERIAL_ABORTED on Escape; -1 when an armed
// countdown ran out.
int16_t read_byte_blocking();
// 1 ended with the terminator, 0 max bytes without it, -1 time-out, SERIAL_ABORTED.
int16_t read_line_timed(char* buffer, uint8_t terminator, uint16_t max, int16_t t);
// 1-based index of the first text received whole, 0 on time-out, SERIAL_ABORTED.
int16_t wait_for_strings_list(int16_t t, int16_t n, const char* const* texts);
template <class... Texts>
int16_t wait_for_strings(int16_t t, int16_t n, Texts... texts) {
    const char* all[] = {static_cast<const char*>(texts)..., nullptr};
    return wait_for_strings_list(
        t, n < static_cast<int16_t>(sizeof...(Texts)) ? n : static_cast<int16_t>(sizeof...(Texts)),
        all);
}

void set_echo_flag(int16_t on);
int16_t echo_flag();
