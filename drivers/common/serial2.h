// Polled access to the drivers' 8250-family UART: one byte out, one value in,
// the BIOS list of ports, line set-up and carrier. One port per program.
#pragma once

#include <cstdint>

// What rxCOM gives when nothing was waiting. A line error gives the line
// status in the high byte (always 256 or more, low byte 0).
constexpr uint16_t RX_NOTHING = 0x0100;

// When non-zero, every byte written waits for CTS. Drivers set it before initsio.
void set_hw_flow_ctrl(uint8_t on);
// Bytes written per transmit interrupt: 1, or 16 once initsio found a 16550A FIFO.
uint8_t get_FIFO_size();
uint16_t get_sio_base();
void set_sio_base(uint16_t base);

// 0 when written, 1 when the transmitter (or CTS) did not become ready in time.
uint16_t txCOM(uint8_t c);
uint16_t rxCOM();
uint16_t nbCOM();
// Base address of COMn (1..4) from the BIOS data area; 0 when absent.
uint16_t adrCOM(uint16_t n);
// parity: 0 none, odd value odd parity, non-zero even value even parity.
// rate 0 stands for 115200. Raises DTR and RTS, leaves UART interrupts off.
uint16_t initsio(uint16_t base, uint16_t rate, uint8_t bits, uint8_t parity, uint8_t stop);
uint16_t testDCD();
