// The catalogue of the games the service supports, one 85-byte row per game
// id, and the player's personal list of games (kept in the settings record).
#pragma once

#include <cstdint>

#include "client/gui/listbox.h"

constexpr uint16_t CATALOGUE_ROW_SIZE = 85;
constexpr uint16_t CATALOGUE_SLOTS = 255;  // ids 0..254; 0 is the empty entry
constexpr uint16_t CATALOGUE_BUILTIN_ROWS = 31;

// Offsets inside a row.
enum : uint16_t {
    ROW_ID = 0,            // 1
    ROW_SHORT_NAME = 1,    // 20
    ROW_LONG_NAME = 21,    // 31
    ROW_DIRECTORY = 52,    // 31
    ROW_MAX_PLAYERS = 83,  // 1
    ROW_SERVER_MARK = 84,  // 1
};
constexpr uint16_t ROW_SHORT_NAME_SIZE = 20;
constexpr uint16_t ROW_LONG_NAME_SIZE = 31;
constexpr uint16_t ROW_DIRECTORY_SIZE = 31;

// Forgets every row and listed id.
void catalogue_reset();
// The built-in row number i (0..30) into row.
void catalogue_builtin_row(uint16_t i, uint8_t* row);
// Adds or replaces a row (ids 1..254). 1 when the id is listed, 0 when the row
// was refused or no memory was left to list it (the slot keeps the row then).
int16_t catalogue_put_row(const uint8_t* row);
// The server's withdrawal of a game: out of the catalogue list and the
// personal list, then the catalogue in the games panel.
void catalogue_remove(uint8_t id);
// The slot of a game id, null for 255.
uint8_t* catalogue_row(uint8_t id);
// Listed ids, in the order of their short names.
uint16_t catalogue_count();
uint8_t catalogue_id(uint16_t index);
// Far block of catalogue_count() ids, or null while empty.
uint8_t* catalogue_ids();

// The personal list lives in the settings record: its count and its ids.
void personal_attach(uint8_t count, uint8_t* ids);
uint8_t personal_count();
uint8_t* personal_ids();

// The lists the games panel shows.
LISTBOX* catalogue_list();
LISTBOX* personal_list();
// The list now in the games panel, null before the first show_games_list.
LISTBOX* shown_games_list();

// Puts a list in the games panel under its title; the third button of the
// panel removes from the personal list and adds from any other.
void show_games_list(const char* title, LISTBOX* list);
// Where the panel tells the button bar it shows another list (whether it is
// the personal list), set at start-up; without it the bar stays as it is.
using GamesListShown = void (*)(bool personal);
void set_games_list_shown(GamesListShown hook);
// The panel as the client starts: the catalogue.
void show_catalogue();
void show_personal_list();

// Out of the personal list: the removed position, or -1 when the id was not
// there (then nothing is saved or sent).
int16_t personal_remove(uint8_t id);
// Asks the player where a game is installed; 1 when the directory exists and
// was stored in the row, 0 otherwise.
int16_t ask_game_directory(uint8_t* row);
// What the games panel's buttons and the "Jeux" menu do to it (games_panel.cpp).
// "Supprim": removes the selected game from the personal list.
void remove_game();
// "Ajouter": adds the selected game to the personal list.
void add_game();
void games_scroll_up();
void games_scroll_down();
void mark_preferred_game();
void show_own_games();
void show_supported_games();
