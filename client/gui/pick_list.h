// The modal list: shows any number of lines, lets the player scroll and pick
// one. Without an initial selection it is a read-only text viewer.
#pragma once

#include <cstdint>

#include "client/gui/listbox.h"

// The chosen line number, or 0 (Fin, Esc, 'F', a close by the server, and
// always in viewer mode).
int16_t pick_list(int16_t x, int16_t y, int16_t visible, int16_t width, int16_t selected,
                  int16_t total, LineFn line);
