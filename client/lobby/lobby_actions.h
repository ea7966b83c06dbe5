// What the main window's buttons and the "Jeux" menu do to the lobby.
#pragma once

#include <cstdint>

#include "client/gui/listbox.h"

// Empties the lists the actions build (the invitable games, a player's
// games), drawing nothing: the unit as the program loads it.
void lobby_actions_reset();

// Players panel.
void players_scroll_up();
void players_scroll_down();
void show_all_players();
void show_possible_opponents();
void show_game_owners();

// Arenas panel.
void arenas_scroll_up();
void arenas_scroll_down();

// Invitations, arenas and private messages.
void private_message();
void invite_player();
void player_info();
void enter_arena();
void leave_arena();
void create_arena();
void arena_info();
void start_arena();
// Lets the player write to a player and sends it (C4h) unless abandoned.
void write_private_message(uint16_t addressee, const char* pseudo);
// The games of the player last asked about with "  Infos  ".
LISTBOX* player_games_list();

// Games panel.
void games_scroll_up();
void games_scroll_down();
void mark_preferred_game();
void add_game();
void show_own_games();
void show_supported_games();
