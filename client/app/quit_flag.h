// Ends the main loop after the current pass.
#pragma once

void set_quit_flag();
// The flag as the program loads it: the main loop goes on.
void clear_quit_flag();
