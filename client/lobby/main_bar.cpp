/*
 * Holds the main window's buttons, each with its place, label and action, and installs them as the
 * button bar. The refresh and connect actions are defined here and the others come from other
 * lobby units. When the games panel changes list, one entry is rewritten in place and the bar
 * installed again.
 */
#include "client/lobby/main_bar.h"

#include "client/core/events.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/dial.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/refresh.h"
#include "client/terminal/term_keys.h"
#include "pc/cp437.h"

namespace {

// The frames ask for the lobby state, while the videotex repetition key asks the service to show
// its current page again.
void refresh() {
    hold_clear();
    send_refresh_requests();
    send_videotex_key(videotex_key::repetition);
}

void connect() {
    connect_to_service();
}

constexpr const char* kUp = "\x1E";
constexpr const char* kDown = "\x1F";
// The games panel's third button, which follows the list the panel shows.
constexpr int16_t kThirdButtonX = 526, kThirdButtonY = 418;

BUTTON entry(int16_t x, int16_t y, const char* label, void (*action)()) {
    return BUTTON{x, 0, y, 0, 1, label, action};
}

// Places without an entry are zero, and a zero kind ends the walk in follow_games_list. The extra
// place keeps that end mark behind a full table.
BUTTON g_table[MAX_BUTTONS + 1] = {
    entry(532, 24, "Rafraîchir"_cp, refresh),
    entry(338, 24, "Connexion ", connect),
    entry(435, 24, "Raccrocher", hang_up),
    entry(294, 44, kUp, players_scroll_up),
    entry(294, 226, kDown, players_scroll_down),
    entry(24, 254, "Dialogue", private_message),
    entry(120, 254, "Inviter ", invite_player),
    entry(216, 254, "  Infos  ", player_info),
    entry(24, 279, "  Tous  ", show_all_players),
    entry(120, 279, "Adversaires possibles", show_possible_opponents),
    entry(326, 338, kUp, arenas_scroll_up),
    entry(326, 390, kDown, arenas_scroll_down),
    entry(24, 418, " Entrer  ", enter_arena),
    entry(120, 418, " Sortir  ", leave_arena),
    entry(216, 418, "  Créer  "_cp, create_arena),
    entry(24, 443, "  Infos  ", arena_info),
    entry(216, 443, "Démarrer "_cp, start_arena),
    entry(608, 338, kUp, games_scroll_up),
    entry(608, 390, kDown, games_scroll_down),
    entry(366, 418, " Qui ? ", show_game_owners),
    entry(446, 418, "Préféré"_cp, mark_preferred_game),
    entry(kThirdButtonX, kThirdButtonY, "Ajouter", add_game),
    entry(366, 443, "Vos jeux", show_own_games),
    entry(446, 443, "Jeux supportés"_cp, show_supported_games),
};

}  // namespace

BUTTON* main_button_table() {
    return g_table;
}

void install_main_button_bar() {
    set_button_bar(g_table, 0);
}

void follow_games_list(bool personal) {
    for (BUTTON* b = g_table; b->kind != 0; ++b) {
        // Found by its place, since its label and action are what change. The table uses the same
        // two constants, so moving the button there keeps this test true.
        if (b->x != kThirdButtonX || b->y != kThirdButtonY) continue;
        b->label = personal ? "Supprim" : "Ajouter";
        b->action = personal ? remove_game : add_game;
    }
    install_main_button_bar();
}
