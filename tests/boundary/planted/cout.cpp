// A system unit that writes to the host's terminal.
#include <iostream>

void planted_say(const char* text) {
    std::cout << text << '\n';
}
