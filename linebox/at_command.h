// Splitting an AT command line into commands. The line is what follows "AT",
// without the CR. Names come from one table; anything else is an error.
#pragma once

#include <string>
#include <vector>

namespace linebox {

struct AtCommand {
    std::string name;  // upper case: "E", "&C", "%C", "\N", "S", "D", "+"
    int value = -1;    // the number after the name, -1 when none
    char op = 0;       // for S: '=' (set), '?' (query) or 0 (select)
    int arg = -1;      // for S with '=': the value, -1 when none given
    std::string text;  // D: the dial string; +: the extended command
};

// False when the line holds an unknown command or a malformed number; the
// commands before it are still in `out` (a modem executes nothing then).
bool parse_at_line(const std::string& line, std::vector<AtCommand>& out);

}  // namespace linebox
