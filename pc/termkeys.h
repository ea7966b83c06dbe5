// Keys from the bytes a host terminal sends (xterm and Linux console
// sequences for function and cursor keys, ESC-prefixed Alt keys, UTF-8 text).
#pragma once

#include <string_view>
#include <vector>

#include "pc/keymap.h"

namespace pc {

// One read's worth of terminal input. An ESC at the very end is the Escape
// key; unknown sequences give nothing.
void parse_terminal_input(std::string_view bytes, std::vector<keymap::Key>& out);

}  // namespace pc
