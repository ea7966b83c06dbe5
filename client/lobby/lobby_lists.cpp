/*
 * Holds the connected players and the arenas as fixed-size records in list boxes and turns a
 * record into a coloured text line when its box asks for it. Records from the server are copied
 * and their counts bounded before they are stored, so the later loops over games and members stay
 * inside the record. refresh_players copies the matching players from the connected list into the
 * filtered one and points g_current at the list the panel shows; scrolling and selection go
 * through that pointer. A change to the connected players therefore reaches the filtered list when
 * refresh_players runs again.
 */
#include "client/lobby/lobby_lists.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/gui/draw.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/frames.h"
#include "client/lobby/on_line.h"
#include "lib/le.h"
#include "pc/api/bgi.h"
#include "pc/cp437.h"

namespace {

// Colour prefixes of the list lines: ESC 'E' and the colour plus 32.
constexpr char kGrey[] =
    "\x1b"
    "E'";
// ',' is 44, less 32 gives colour 12.
constexpr char kRed[] =
    "\x1b"
    "E,";
constexpr char kGreen[] =
    "\x1b"
    "E*";
constexpr char kWhite[] =
    "\x1b"
    "E/";
constexpr char kBlack[] =
    "\x1b"
    "E ";

// The 35 columns are 15 of pseudonym, a space and 19 of game name.
constexpr int16_t kPlayersX = 12, kPlayersY = 46, kPlayersLines = 20, kPlayersWidth = 35;
// Names never pass their fields: 15 characters of pseudonym, 19 of short name.
constexpr int kPseudoColumns = 15, kGameColumns = 19;
// The 39 columns are 19 of game name, a space, 15 of pseudonym, a space and 3 for a count such as
// 2/8.
constexpr int16_t kArenasX = 12, kArenasY = 340, kArenasLines = 7, kArenasWidth = 39;

// The pseudonym sits at offset 0 of the record, so a bare NUL-terminated key and a whole record
// compare alike.
int match_pseudo(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Reads one byte, the id at offset 0, so the address of a lone id works as a key. 0 means equal,
// as with strcmp.
int match_arena(const void* a, const void* b) {
    return *static_cast<const uint8_t*>(a) == *static_cast<const uint8_t*>(b) ? 0 : 1;
}

// Declared ahead because the boxes below take these functions' addresses.
void connected_line(char* buffer, int16_t n);
void filtered_line(char* buffer, int16_t n);
void arena_line(char* buffer, int16_t n);
void scratch_arena_line(char* buffer, int16_t n);

uint8_t g_connected_entries[MAX_PLAYERS][PLAYER_RECORD_SIZE];
uint8_t g_filtered_entries[MAX_PLAYERS][PLAYER_RECORD_SIZE];
uint8_t g_arena_entries[MAX_ARENAS][ARENA_RECORD_SIZE];
uint8_t g_scratch_entries[MAX_ARENAS][ARENA_RECORD_SIZE];

// The values follow LISTBOX's field order, so a change to that struct must be carried here. Both
// player boxes get the same place, which lets one replace the other in the panel.
LISTBOX players_box(uint8_t (*entries)[PLAYER_RECORD_SIZE], LineFn line) {
    return LISTBOX{0,
                   1,
                   0,
                   &entries[0][0],
                   PLAYER_RECORD_SIZE,
                   match_pseudo,
                   kPlayersX,
                   kPlayersY,
                   kPlayersLines,
                   kPlayersWidth,
                   line,
                   MAX_PLAYERS};
}

LISTBOX arenas_box(uint8_t (*entries)[ARENA_RECORD_SIZE], LineFn line) {
    return LISTBOX{0,           1,         0,        &entries[0][0], ARENA_RECORD_SIZE,
                   match_arena, kArenasX,  kArenasY, kArenasLines,   kArenasWidth,
                   line,        MAX_ARENAS};
}

LISTBOX g_connected = players_box(g_connected_entries, connected_line);
LISTBOX g_filtered = players_box(g_filtered_entries, filtered_line);
LISTBOX g_arenas = arenas_box(g_arena_entries, arena_line);
LISTBOX g_scratch = arenas_box(g_scratch_entries, scratch_arena_line);

// Points at g_connected or g_filtered, whichever the panel shows.
LISTBOX* g_current = &g_connected;
// FILTER_ALL, FILTER_OPPONENTS or a positive game id.
int16_t g_filter = FILTER_ALL;
int16_t g_previous_filter = FILTER_ALL;

// Numbers start at 1, and 0 or a number past the count gives null. Entry 3 of a players list
// starts at byte 2 * 51 = 102.
const uint8_t* entry(const LISTBOX* list, int16_t n) {
    if (n < 1 || n > static_cast<int16_t>(list->count)) return nullptr;
    return list->entries + static_cast<size_t>(n - 1) * list->entry_size;
}

const char* short_name(uint8_t game) {
    const uint8_t* row = catalogue_row(game);
    return row ? reinterpret_cast<const char*>(row + ROW_SHORT_NAME) : "";
}

// The game a player's line names under the current filter.
uint8_t displayed_game(const uint8_t* player) {
    // players_put has moved the preferred game to the front, so the first id is the preferred one.
    const uint8_t preferred = player[PLAYER_GAMES];
    if (g_filter > 0) return static_cast<uint8_t>(g_filter);
    if (g_filter == FILTER_ALL || personal_has(preferred)) return preferred;
    uint8_t shown = preferred;
    const uint8_t* ids = personal_ids();
    // The loop runs on after a match, so the last shared game wins: with personal games 4, 9, 12
    // and a player who prefers 7 and owns 4 and 12, the line names 12. With nothing in common the
    // preferred game stands.
    for (uint8_t i = 0; ids && i < personal_count(); ++i) {
        if (player_owns(player, ids[i])) shown = ids[i];
    }
    return shown;
}

void player_line(const LISTBOX* list, char* buffer, int16_t n) {
    buffer[0] = 0;
    const uint8_t* p = entry(list, n);
    if (!p) return;
    const uint8_t game = displayed_game(p);
    const char* a = "";
    const char* b = "";
    // In state 1 the game is red when it is the player's preferred one and green otherwise. In
    // other states grey is set at the line's start and no second prefix follows, so it covers both
    // fields.
    if (p[PLAYER_STATE] == 1) {
        b = game == p[PLAYER_GAMES] ? kRed : kGreen;
    } else {
        a = kGrey;
    }
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s%-*.*s %s%-*.*s", a, kPseudoColumns, kPseudoColumns,
                  reinterpret_cast<const char*>(p + PLAYER_PSEUDO), b, kGameColumns, kGameColumns,
                  short_name(game));
}

void connected_line(char* buffer, int16_t n) {
    player_line(&g_connected, buffer, n);
}

void filtered_line(char* buffer, int16_t n) {
    player_line(&g_filtered, buffer, n);
}

void arena_line_of(const LISTBOX* list, char* buffer, int16_t n) {
    buffer[0] = 0;
    const uint8_t* r = entry(list, n);
    if (!r) return;
    const char* a = kGrey;
    const char* b = "";
    if (r[ARENA_STATE] == 0) {
        a = kRed;
        if (r[ARENA_ACCESS] == 1) {
            b = kGreen;
        } else {
            // White on the selected line, black on the others.
            b = n == list->selected ? kWhite : kBlack;
        }
    }
    // A master who is not connected has no name to show.
    const uint8_t* master =
        r[ARENA_MEMBER_COUNT] > 0 ? find_player(le::get16(r + ARENA_MEMBERS)) : nullptr;
    const char* name = master ? reinterpret_cast<const char*>(master + PLAYER_PSEUDO) : "";
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s%-*.*s %s%-*.*s %d/%d", a, kGameColumns,
                  kGameColumns, short_name(r[ARENA_GAME]), b, kPseudoColumns, kPseudoColumns, name,
                  r[ARENA_MEMBER_COUNT], r[ARENA_MAX_PLAYERS]);
}

void arena_line(char* buffer, int16_t n) {
    arena_line_of(&g_arenas, buffer, n);
}

void scratch_arena_line(char* buffer, int16_t n) {
    arena_line_of(&g_scratch, buffer, n);
}

// A character cell is 8 by 10 pixels and bar includes its far corner, hence the -1: the players
// area runs from 12 to 291 across and from 46 to 245 down.
void clear_area(int16_t x, int16_t y, int16_t lines, int16_t width) {
    bgi::setfillstyle(bgi::SOLID_FILL, 15);
    bgi::bar(x, y, x + 8 * width - 1, y + 10 * lines - 1);
}

void ok_box(const char* text) {
    message_box(1, 1, text, "   OK  ");
}

}  // namespace

// Trusts the record's game count, which players_put has cut to 30.
bool player_owns(const uint8_t* player, uint8_t game) {
    for (uint8_t i = 0; i < player[PLAYER_GAME_COUNT]; ++i) {
        if (player[PLAYER_GAMES + i] == game) return true;
    }
    return false;
}

bool personal_has(uint8_t game) {
    const uint8_t* ids = personal_ids();
    for (uint8_t i = 0; ids && i < personal_count(); ++i) {
        if (ids[i] == game) return true;
    }
    return false;
}

void lobby_lists_reset() {
    list_init(&g_connected);
    list_init(&g_filtered);
    list_init(&g_arenas);
    list_init(&g_scratch);
    g_current = &g_connected;
    g_filter = FILTER_ALL;
    g_previous_filter = FILTER_ALL;
}

// g_current may be either box. Both are emptied before it is drawn, so the panel comes out blank
// whichever one it shows.
void lobby_lists_clear() {
    players_clear();
    list_init(&g_filtered);
    clear_area(kPlayersX, kPlayersY, kPlayersLines, kPlayersWidth);
    list_draw(g_current);
    arenas_clear();
    arenas_redraw();
}

void players_clear() {
    list_init(&g_connected);
}

int16_t players_put(const uint8_t* record) {
    uint8_t r[PLAYER_RECORD_SIZE];
    std::memcpy(r, record, PLAYER_RECORD_SIZE);
    // The line and the list key take the text up to its NUL, within the field.
    r[PLAYER_PSEUDO + PLAYER_PSEUDO_SIZE - 1] = 0;
    if (r[PLAYER_GAME_COUNT] > PLAYER_GAMES_MAX) r[PLAYER_GAME_COUNT] = PLAYER_GAMES_MAX;
    // A preferred position outside the games names no game to bring forward.
    const uint8_t at = r[PLAYER_PREFERRED];
    // The count was cut to 30 first, so a position that passes is at most 29. Games 7, 3, 9 with
    // position 2 become 9, 3, 7.
    if (at < r[PLAYER_GAME_COUNT]) {
        const uint8_t first = r[PLAYER_GAMES];
        r[PLAYER_GAMES] = r[PLAYER_GAMES + at];
        r[PLAYER_GAMES + at] = first;
    }
    // The preferred game is now first, and the stored position must agree with the new order.
    r[PLAYER_PREFERRED] = 0;
    return list_put(&g_connected, r) >= 0 ? 1 : 0;
}

// The key is cut to 15 characters and ends in a NUL, like the pseudonyms players_put stores, so an
// overlong name still matches its entry.
void players_remove(const char* pseudo) {
    char key[PLAYER_PSEUDO_SIZE] = {};
    std::strncpy(key, pseudo, PLAYER_PSEUDO_SIZE - 1);
    list_remove(&g_connected, key);
}

void arenas_clear() {
    list_init(&g_arenas);
}

int16_t arenas_put(const uint8_t* record) {
    uint8_t r[ARENA_RECORD_SIZE];
    std::memcpy(r, record, ARENA_RECORD_SIZE);
    // Eight member words from offset 6 fill the 22 bytes; a larger count would read past the
    // record.
    if (r[ARENA_MEMBER_COUNT] > ARENA_MEMBERS_MAX) r[ARENA_MEMBER_COUNT] = ARENA_MEMBERS_MAX;
    return list_put(&g_arenas, r) >= 0 ? 1 : 0;
}

void arenas_remove(uint8_t id) {
    list_remove(&g_arenas, &id);
}

void arenas_redraw() {
    clear_area(kArenasX, kArenasY, kArenasLines, kArenasWidth);
    list_draw(&g_arenas);
    attach_lobby_lists();
}

int16_t refresh_players() {
    // This copies the box's fields, such as its count and selection, not the records, which stay
    // in their array.
    const LISTBOX saved = *g_current;
    LISTBOX* const saved_choice = g_current;
    if (g_filter == FILTER_ALL) {
        g_current = &g_connected;
    } else {
        list_init(&g_filtered);
        for (uint16_t i = 0; i < g_connected.count; ++i) {
            const uint8_t* p = g_connected_entries[i];
            bool take = false;
            // Stops at the first match, so a player with several matching games is put once.
            for (uint8_t k = 0; k < p[PLAYER_GAME_COUNT] && !take; ++k) {
                const uint8_t game = p[PLAYER_GAMES + k];
                take = g_filter == FILTER_OPPONENTS ? personal_has(game) : game == g_filter;
            }
            if (take) list_put(&g_filtered, p);
        }
        g_current = &g_filtered;
    }
    // What the filter found, even when the panel goes back to what it showed:
    // the filter buttons tell the player when it found nobody.
    const auto found = static_cast<int16_t>(g_current->count);
    if (found == 0) {
        // Depends on the previous filter having been saved before the change. If game 5 finds
        // nobody after FILTER_ALL, the filter returns to 0 and the connected list is drawn again,
        // yet the result is still 0.
        g_filter = g_previous_filter;
        g_current = saved_choice;
        *g_current = saved;
    } else {
        clear_area(kPlayersX, kPlayersY, kPlayersLines, kPlayersWidth);
    }
    list_draw(g_current);
    attach_lobby_lists();
    return found;
}

int16_t players_filter() {
    return g_filter;
}

int16_t players_previous_filter() {
    return g_previous_filter;
}

// Draws nothing: refresh_players must follow for the panel to change. The old value is saved first
// because refresh_players falls back on it.
void set_players_filter(int16_t filter) {
    g_previous_filter = g_filter;
    g_filter = filter;
}

// Searches the connected list whatever the filter shows. The result points into that list's array,
// so it should not be kept across a change to the list.
const uint8_t* find_player(uint16_t id) {
    for (uint16_t i = 0; i < g_connected.count; ++i) {
        if (le::get16(g_connected_entries[i] + PLAYER_ID) == id) return g_connected_entries[i];
    }
    return nullptr;
}

const uint8_t* selected_player() {
    if (!require_on_line()) return nullptr;
    // The selection counts lines of the shown list, so it must be looked up in g_current and not
    // in the connected list.
    const uint8_t* p = entry(g_current, g_current->selected);
    if (!p) {
        beep();
        ok_box("Sélectionnez un connecté auparavant"_cp);
    }
    return p;
}

const uint8_t* selected_arena() {
    if (!require_on_line()) return nullptr;
    if (g_arenas.count == 0) {
        beep();
        ok_box("Il n'y a pas d'arène de jeu"_cp);
        return nullptr;
    }
    if (const uint8_t* r = entry(&g_arenas, g_arenas.selected)) return r;
    // A lone arena needs no selection.
    if (g_arenas.count == 1) return g_arena_entries[0];
    beep();
    ok_box("Sélectionnez une arène auparavant"_cp);
    return nullptr;
}

LISTBOX* connected_list() {
    return &g_connected;
}

LISTBOX* filtered_list() {
    return &g_filtered;
}

LISTBOX* players_list() {
    return g_current;
}

LISTBOX* arenas_list() {
    return &g_arenas;
}

LISTBOX* scratch_arenas_list() {
    return &g_scratch;
}

// Passes on the pointer itself, so it must run again after g_current moves.
void attach_lobby_lists() {
    set_lobby_lists(g_current, &g_arenas, shown_games_list());
}

// The panels' buttons.

void players_scroll_up() {
    list_scroll_up(g_current);
}

void players_scroll_down() {
    list_scroll_down(g_current);
}

void arenas_scroll_up() {
    list_scroll_up(&g_arenas);
}

void arenas_scroll_down() {
    list_scroll_down(&g_arenas);
}

// Each filter button remembers the filter first, even when it then refuses.

void show_all_players() {
    g_previous_filter = g_filter;
    g_filter = FILTER_ALL;
    // No answer is awaited: the panel is rebuilt at once from the players already held.
    send_frame(FRAME_ALL_PLAYERS, nullptr, 0);
    refresh_players();
}

void show_possible_opponents() {
    g_previous_filter = g_filter;
    if (!require_on_line()) return;
    g_filter = FILTER_OPPONENTS;
    // Zero means the search found nobody, even though the former list is back in the panel.
    if (refresh_players() == 0) ok_box("Aucun connecté ne dispose de l'un de vos jeux"_cp);
}

void show_game_owners() {
    g_previous_filter = g_filter;
    if (!require_on_line()) return;
    LISTBOX* games = shown_games_list();
    if (!games || games->selected < 1 || games->selected > static_cast<int16_t>(games->count) ||
        !games->entries) {
        ok_box("Sélectionnez un titre de jeu auparavant"_cp);
        return;
    }
    // The entry's first byte is the game id. It widens from an unsigned byte, so 255 stays 255 and
    // cannot pass for FILTER_OPPONENTS.
    g_filter = games->entries[static_cast<size_t>(games->selected - 1) * games->entry_size];
    if (refresh_players() == 0) ok_box("Aucun connecté ne dispose de ce jeu"_cp);
}
