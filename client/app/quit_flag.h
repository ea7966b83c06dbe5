// Ends the main loop after the current pass.
#pragma once

void set_quit_flag();
