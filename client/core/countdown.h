// The timer-tick countdown that bounds every wait for the modem or the server.
#pragma once

#include <cstdint>

// ticks > 0 arms (or re-arms) the countdown; 0 disarms it.
void timeout_arm(uint16_t ticks);
int16_t timeout_armed();
// 1 once the armed countdown has run out (then it is disarmed); reading clears it.
int16_t timeout_take_expiry();
