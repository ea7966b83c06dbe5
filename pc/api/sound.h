// The PC speaker and timed waits, as the C runtime offers them.
#pragma once

#include <cstdint>

namespace dos {

// Starts a tone on the speaker (programs PIT channel 2 and port 61h).
void sound(unsigned hz);
void nosound();
// Waits ms milliseconds, interrupts enabled, without burning the host CPU.
void delay(unsigned ms);
// The BIOS tick count at 0040:006C.
uint32_t bios_ticks();

}  // namespace dos
