#include "client/lobby/default_event.h"

#include "client/terminal/term_keys.h"

void default_event(const Event* e) {
    // The lobby lists take their events first once they exist; a key nobody
    // took goes to the line.
    if (e->type == EV_KEY) key_to_line(static_cast<int16_t>(e->key()));
}
