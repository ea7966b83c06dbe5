// The lobby screen: its background, the frames of its three lists, and the
// indicator that tells whether the client is on line.
#pragma once

#include <cstdint>

void draw_lobby();
void show_on_line();
void show_local();
// 1 while " ON LINE " is shown, 0 while "  LOCAL  " is.
int16_t indicator_on_line();
// The indicator as the program loads it (local), drawing nothing.
void lobby_reset();
