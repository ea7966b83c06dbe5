// The interrupt side of the drivers' serial port: the IRQ hook, a 4096-byte
// transmit ring drained by transmit interrupts, and the receive hook.
#pragma once

#include <cstdint>

#include "pc/api/cpu.h"

constexpr uint16_t BUFOUT_SIZE = 4096;

// Hooks that the driver program provides; both run inside the serial interrupt
// with interrupts disabled. v is what rxCOM returned.
void recv_byte(uint16_t v);
void change_DCD();

// False for an IRQ the revision cannot serve, and for the timer's and the
// keyboard's lines (0 and 1): hooking one of those stops the clock or the
// keyboard for the whole game.
bool sio_irq_usable(uint16_t irq);
// Hooks the port's IRQ and turns on receive and modem-status interrupts. An
// IRQ that is not usable leaves everything untouched.
void init_sioint(uint16_t irq, uint16_t base);
// Unhooks; DTR and RTS stay up so the modem keeps the call. Bytes still queued
// are not sent.
void fin_sioint();
// Queue bytes; what does not fit in the ring is dropped.
void txchar(uint8_t c);
void txnstring(const void* p, uint16_t n);
void txstring(const char* s);
// Bytes waiting in the transmit ring.
uint16_t out_pending();
// The interrupt entry (what init_sioint puts on the vector).
void sioint(dos::Regs& r);
