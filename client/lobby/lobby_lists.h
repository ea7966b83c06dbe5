// The connected players and the game arenas: the records the server sends,
// the lists that hold them, the players filter, and the current selections.
#pragma once

#include <cstdint>

#include "client/gui/listbox.h"

constexpr uint16_t PLAYER_RECORD_SIZE = 51;
constexpr uint16_t ARENA_RECORD_SIZE = 22;
constexpr uint16_t MAX_PLAYERS = 100;
constexpr uint16_t MAX_ARENAS = 32;

// Offsets inside a player record.
enum : uint16_t {
    PLAYER_PSEUDO = 0,       // 16, NUL-terminated
    PLAYER_ID = 16,          // word
    PLAYER_GAME_COUNT = 18,  // 1, at most 30
    PLAYER_PREFERRED = 19,   // 1, position in the game ids
    PLAYER_GAMES = 20,       // 30
    PLAYER_STATE = 50,       // 1: 1 normal, other values grey
};
constexpr uint16_t PLAYER_PSEUDO_SIZE = 16;
constexpr uint16_t PLAYER_GAMES_MAX = 30;

// Offsets inside an arena record.
enum : uint16_t {
    ARENA_ID = 0,
    ARENA_GAME = 1,
    ARENA_MAX_PLAYERS = 2,
    ARENA_MEMBER_COUNT = 3,  // at most 8
    ARENA_ACCESS = 4,        // 0 public, 1 private
    ARENA_STATE = 5,         // non-zero: grey
    ARENA_MEMBERS = 6,       // 8 words, the first is the master
};
constexpr uint16_t ARENA_MEMBERS_MAX = 8;

// Players filter values besides a game id.
constexpr int16_t FILTER_ALL = 0;
constexpr int16_t FILTER_OPPONENTS = -1;

// Empties every list and sets the filter to all players.
void lobby_lists_reset();

// A new call: the players (the connected list and what the filter found) and
// the arenas are emptied, and both panels drawn empty. The filter stays.
void lobby_lists_clear();

// The server's commands.
void players_clear();
// 1 when stored, 0 when the list is full.
int16_t players_put(const uint8_t* record);
void players_remove(const char* pseudo);
void arenas_clear();
int16_t arenas_put(const uint8_t* record);
void arenas_remove(uint8_t id);
void arenas_redraw();

// Rebuilds the current players list from the filter and draws it; the number
// of players the filter found. When it found none, the filter and the list
// shown before come back.
int16_t refresh_players();
// The filter and the value it had before the last change.
int16_t players_filter();
int16_t players_previous_filter();
void set_players_filter(int16_t filter);

// Whether a player record lists the game; whether the personal list does.
bool player_owns(const uint8_t* player, uint8_t game);
bool personal_has(uint8_t game);

// The connected player of that id, or null.
const uint8_t* find_player(uint16_t id);
// The selected player or arena to act on, or null once the player was told why.
const uint8_t* selected_player();
const uint8_t* selected_arena();

LISTBOX* connected_list();
LISTBOX* filtered_list();
// The players list shown in the panel: the connected or the filtered list.
LISTBOX* players_list();
LISTBOX* arenas_list();
// The list the arena actions work on (built by them).
LISTBOX* scratch_arenas_list();
// Hands the shown lists to the list boxes' Tab order.
void attach_lobby_lists();

// What the players panel's buttons and the "Jeux" menu do to it.
void players_scroll_up();
void players_scroll_down();
void show_all_players();
void show_possible_opponents();
void show_game_owners();

// The arenas panel's buttons.
void arenas_scroll_up();
void arenas_scroll_down();
