// The panel in the lower right corner that stands for a whole modem or
// transfer phase, with the way out by Escape.
#pragma once

void busy_panel_show(const char* text);
void busy_panel_close();
// 1 while a panel is shown.
int busy_panel_open();
// Forgets a panel left open, putting nothing back: for a fresh machine, whose
// screen never held it.
void busy_panel_reset();
