/*
 * Offers an event to the lobby lists one after another until one takes it; a key that none of them
 * wants goes to key_to_line.
 */
#include "client/lobby/default_event.h"

#include "client/gui/listbox.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/lobby_lists.h"
#include "client/terminal/term_keys.h"

void default_event(const Event* e) {
    // Players, arenas, then games.
    if (list_event(e, players_list())) return;
    if (list_event(e, arenas_list())) return;
    LISTBOX* games = shown_games_list();
    if (games && list_event(e, games)) return;
    if (e->type == EV_KEY) key_to_line(static_cast<int16_t>(e->key()));
}
