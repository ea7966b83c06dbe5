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
