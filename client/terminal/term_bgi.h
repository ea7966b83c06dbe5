// Shows the terminal through the graphics library.
#pragma once

// Installs the graphics library as the terminal's drawing surface. The two
// functions hide and show the mouse pointer around what is painted; null
// leaves the pointer alone.
void term_use_bgi(void (*pointer_hide)(), void (*pointer_show)());
