// Finding out what UART sits at an I/O base and which interrupt line it
// drives, through port reads and writes alone.
#pragma once

#include <cstdint>

enum : int16_t {
    UART_ABSENT = 0,
    UART_8250 = 1,
    UART_16450 = 2,
    UART_16550 = 3,
    UART_16550A = 4,
    UART_16650 = 5,
    UART_UNKNOWN = 6,
};

// UART_ABSENT ... UART_UNKNOWN. Leaves the FIFO of a 16550A enabled.
int16_t detect_uart_type(uint16_t base);
// 0..15, or -1. Only for a base where detect_uart_type found a UART: it waits
// for the transmitter without limit.
int16_t detect_uart_irq(uint16_t base);
// The name of a type in the reports ("absent" ... "type inconnu").
const char* uart_type_name(int16_t type);
// COM1..COM4 for the four standard bases; 0 for any other.
uint16_t standard_port_of(uint16_t base);
