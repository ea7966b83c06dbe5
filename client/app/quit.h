// The two questions of the start-up and the main loop: how to quit, and
// whether to go on under Windows.
#pragma once

#include <cstdint>

// With the carrier present, asks whether to hang up or stay on line; without
// it, quits at once.
void quit_dialog();
// The Windows warning; 1 when the player chose to continue.
int16_t windows_warning();
