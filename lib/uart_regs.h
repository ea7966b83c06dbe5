// Register offsets and bits of the 8250 family and the 8259 pair, as the
// drivers' serial module and the client's driver use them.
#pragma once

#include <cstdint>

namespace uart {

constexpr uint16_t RBR = 0;  // receive / transmit; divisor low while DLAB
constexpr uint16_t IER = 1;  // divisor high while DLAB
constexpr uint16_t IIR = 2;  // FIFO control on write
constexpr uint16_t LCR = 3;
constexpr uint16_t MCR = 4;
constexpr uint16_t LSR = 5;
constexpr uint16_t MSR = 6;

constexpr uint8_t IER_RX = 0x01;
constexpr uint8_t IER_TX = 0x02;
constexpr uint8_t IER_MODEM = 0x08;
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_ERRORS = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint8_t LSR_TX_EMPTY = 0x40;  // holding and shift registers both
constexpr uint8_t MSR_DELTA_CTS = 0x01;
constexpr uint8_t MSR_DELTA_DCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MCR_DTR_RTS = 0x03;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t IER_RX_MODEM = 0x09;
constexpr uint8_t IER_RX_TX_MODEM = 0x0B;
constexpr uint8_t IER_NO_TX = 0x0D;
constexpr uint8_t FCR_PROBE = 0x01;
constexpr uint8_t FCR_ON_CLEAR_TRIGGER1 = 0x07;
constexpr uint8_t IIR_FIFO_ON = 0xC0;
constexpr uint8_t IIR_NONE_PENDING = 0x01;
constexpr uint8_t IIR_CAUSE = 0x07;

enum class Cause : uint8_t { modem = 0, transmit = 2, receive = 4, line = 6 };

}  // namespace uart

namespace pic8259 {

constexpr uint16_t MASTER_CMD = 0x20;
constexpr uint16_t MASTER_MASK = 0x21;
constexpr uint16_t SLAVE_CMD = 0xA0;
constexpr uint16_t SLAVE_MASK = 0xA1;
constexpr uint8_t EOI = 0x20;
constexpr uint8_t CASCADE_BIT = 0x04;

}  // namespace pic8259
