#include "client/lobby/lobby_actions.h"

// These arrive with the invitations, arenas and private messages.
void private_message() {}
void invite_player() {}
void player_info() {}
void enter_arena() {}
void leave_arena() {}
void create_arena() {}
void arena_info() {}
void start_arena() {}

// These arrive with the game catalogue and personal game list.
void games_scroll_up() {}
void games_scroll_down() {}
void mark_preferred_game() {}
void add_game() {}
void show_own_games() {}
void show_supported_games() {}
