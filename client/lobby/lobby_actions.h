// What the main window's buttons and the "Jeux" menu do to the lobby.
#pragma once

#include <cstdint>

#include "client/gui/listbox.h"

// Empties the lists the actions build (the invitable games, a player's
// games), drawing nothing: the unit as the program loads it.
void lobby_actions_reset();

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
