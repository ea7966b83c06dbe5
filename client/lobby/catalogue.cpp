/*
 * Keeps the games the client knows and shows them, or the player's own choice of them, in the
 * lobby's games panel. Rows sit in a fixed table indexed by game id, while a separate far block
 * lists the ids on show, sorted by short name. The two list boxes hold only ids and look the names
 * up in the table as they draw. The catalogue box mirrors the far block and its count, so a change
 * to either must be followed by sync_catalogue_box; the personal box works straight on the array
 * given to personal_attach.
 */
#include "client/lobby/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/buttons.h"
#include "client/gui/draw.h"
#include "pc/api/bgi.h"
#include "pc/api/memory.h"
#include "pc/cp437.h"

namespace {

struct BuiltinGame {
    uint8_t id;
    const char* short_name;
    const char* long_name;
    uint8_t max_players;
    uint8_t server_mark;
};

// The games the service supported when this client was made; the server adds
// and withdraws rows from there on.
constexpr BuiltinGame kBuiltin[CATALOGUE_BUILTIN_ROWS] = {
    {1, "Command & Conq 1.07", "Command & Conquer 1.07", 2, 2},
    {2, "Warcraft II  v1.0", "Warcraft II  version 1.0", 8, 4},
    {3, "Doom 2", "Doom 2", 4, 1},
    {4, "Hexen", "Hexen", 4, 1},
    {5, "Descent", "Descent", 8, 3},
    {6, "Terminal Veloc. 1.0", "Terminal Velocity Sharewar 1.0", 4, 3},
    {7, "Terminal Veloc.S1.2", "Terminal Velocity Sharewar 1.2", 4, 3},
    {8, "Heretic", "Heretic", 4, 1},
    {9, "Rise of the Triad", "Rise of the Triad", 2, 1},
    {10, "Duke Nukem 3D 1.1", "Duke Nukem 3D shareware  1.1", 4, 1},
    {11, "Doom (The Ultimate)", "Doom (The Ultimate)", 4, 1},
    {12, "Duke Nukem 3D 1.3D", "Duke Nukem 3D commercial 1.3D", 8, 2},
    {13, "Duke Nukem 3D 1.3", "Duke Nukem 3D shareware  1.3", 4, 3},
    {14, "Terminal Veloc.C1.2", "Terminal Velocity Commerce 1.2", 8, 3},
    {15, "Need For Speed", "Need For Speed", 2, 2},
    {16, "Warcraft II  v1.1&2", "Warcraft II  v1.1 & 1.2", 8, 3},
    {17, "Command & Conq 1.20", "Command & Conquer 1.20", 2, 2},
    {18, "Grand Prix 2", "Grand Prix 2", 2, 1},
    {19, "Quake", "Quake", 4, 3},
    {20, "Z", "Z", 2, 1},
    {21, "FIFA soccer 96", "FIFA soccer 96", 2, 2},
    {22, "Need For Speed S.Ed", "Need For Speed Special Edition", 2, 1},
    {23, "Descent 2", "Descent 2", 8, 1},
    {24, "Descent   shareware", "Descent   shareware", 8, 3},
    {25, "Descent 2 shareware", "Descent 2 shareware", 8, 2},
    {26, "C&C Alerte Rouge", "C&C Alerte Rouge", 2, 1},
    {27, "Duke Nukem 3D 1.4", "Duke Nukem Plutonium PAK 1.4", 8, 2},
    {28, "Duke Nukem 3D 1.5", "Duke Nukem Plutonium PAK 1.5", 8, 1},
    {29, "FIFA 97", "FIFA 97", 2, 1},
    {30, "Blood demo 0.99c", "Blood demo 0.99c", 4, 1},
    {31, "Redneck Rampage", "Redneck Rampage", 4, 1},
};

// Indexed by id, so a row never moves when the list is sorted or grows. A slot may hold a row
// whose id is not listed.
uint8_t slots[CATALOGUE_SLOTS][CATALOGUE_ROW_SIZE];
// Owned here and null until the first id is listed. Growing replaces the block, so its address
// does not last.
uint8_t* listed = nullptr;  // far block, one id a byte
uint16_t listed_count = 0;
GamesListShown g_list_shown = nullptr;

// Follows the rule of LISTBOX::match: 0 means the same entry.
int match_id(const void* a, const void* b) {
    return *static_cast<const uint8_t*>(a) == *static_cast<const uint8_t*>(b) ? 0 : 1;
}

// Panel geometry.
constexpr int16_t kListX = 366, kListY = 340, kListRows = 7, kListWidth = 30;
constexpr int16_t kTitleX = 390, kTitleY = 328, kTitleWidth = 29;
// ESC 'E' ',': the preferred game in colour 12.
constexpr char kPreferredColour[] =
    "\x1b"
    "E,";

void long_name_line(char* buffer, uint8_t id, bool preferred) {
    // A player's record or a damaged file may name 255, which has no slot.
    const char* name =
        id < CATALOGUE_SLOTS ? reinterpret_cast<const char*>(slots[id] + ROW_LONG_NAME) : "";
    // The escape adds three bytes but no column, so the name is still padded to the full 30
    // columns.
    const char* prefix = preferred ? kPreferredColour : "";
    std::snprintf(buffer, LINE_BUFFER_SIZE, "%s%-*s", prefix, kListWidth, name);
}

// Declared ahead because the boxes below need their addresses, while personal_line itself reads
// personal_box.
void catalogue_line(char* buffer, int16_t n);
void personal_line(char* buffer, int16_t n);

LISTBOX catalogue_box = {0,      1,         0,          nullptr,        1, match_id, kListX,
                         kListY, kListRows, kListWidth, catalogue_line, 0};
LISTBOX personal_box = {0,
                        1,
                        0,
                        nullptr,
                        1,
                        match_id,
                        kListX,
                        kListY,
                        kListRows,
                        kListWidth,
                        personal_line,
                        CFG_PERSONAL_MAX};
// The list now in the panel, null until show_games_list first runs.
LISTBOX* shown = nullptr;

void catalogue_line(char* buffer, int16_t n) {
    // Emptied first, so a line outside the list comes back as the empty string LineFn promises.
    buffer[0] = 0;
    if (n < 1 || n > listed_count) return;
    long_name_line(buffer, listed[n - 1], false);
}

void personal_line(char* buffer, int16_t n) {
    buffer[0] = 0;
    if (n < 1 || n > personal_box.count || !personal_box.entries) return;
    const uint8_t id = personal_box.entries[n - 1];
    // CFG_PREFERRED is a position in the personal list counted from 0, not a game id: 2 marks the
    // third line.
    long_name_line(buffer, id, n - 1 == config_byte(CFG_PREFERRED));
}

// The list box works on the same block as the catalogue.
void sync_catalogue_box() {
    // The box has its own copies of pointer and count. Without this step after grow_listed it
    // would go on reading the freed block.
    catalogue_box.entries = listed;
    catalogue_box.count = listed_count;
    catalogue_box.capacity = listed_count;
    // A selection past the new end is dropped; top is left to the caller.
    if (catalogue_box.selected > listed_count) catalogue_box.selected = 0;
}

void copy_text(uint8_t* row, uint16_t offset, uint16_t size, const char* text) {
    // At most size - 1 characters are copied into a zeroed field, so a text that is too long is
    // cut and still ends in a zero. The size must be at least 1, or the subtraction wraps.
    size_t n = std::min<size_t>(std::strlen(text), size - 1u);
    std::memset(row + offset, 0, size);
    std::memcpy(row + offset, text, n);
}

// A reader takes a text up to its first NUL; a row from a file or the line
// must not send it past its field.
void terminate_texts(uint8_t* row) {
    row[ROW_SHORT_NAME + ROW_SHORT_NAME_SIZE - 1] = 0;
    row[ROW_LONG_NAME + ROW_LONG_NAME_SIZE - 1] = 0;
    row[ROW_DIRECTORY + ROW_DIRECTORY_SIZE - 1] = 0;
}

// The ids are in order of name, not of number, so the search has to go through them one by one.
int find_listed(uint8_t id) {
    for (uint16_t i = 0; i < listed_count; ++i) {
        if (listed[i] == id) return i;
    }
    return -1;
}

// A bigger block by one byte; the old one stays when there is no memory.
bool grow_listed() {
    // Widened before the addition, so the size cannot wrap at 16 bits.
    auto* bigger = static_cast<uint8_t*>(dos::farmalloc(uint32_t{listed_count} + 1));
    if (!bigger) return false;
    if (listed) {
        // Copied before the old block is freed. The count is not raised here: the caller fills the
        // new last byte and counts it.
        std::memcpy(bigger, listed, listed_count);
        dos::farfree(listed);
    }
    listed = bigger;
    return true;
}

// Compares bytes, so "Doom (The Ultimate)" comes before "Doom 2". Equal names fall back on the id,
// which keeps their order the same from one sort to the next. The ids must be below
// CATALOGUE_SLOTS and the names terminated, as catalogue_put_row ensures.
void sort_listed() {
    auto by_short_name = [](uint8_t a, uint8_t b) {
        int c = std::strcmp(reinterpret_cast<const char*>(slots[a] + ROW_SHORT_NAME),
                            reinterpret_cast<const char*>(slots[b] + ROW_SHORT_NAME));
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(listed, listed + listed_count, by_short_name);
}

}  // namespace

void catalogue_reset() {
    std::memset(slots, 0, sizeof slots);
    dos::farfree(listed);
    listed = nullptr;
    listed_count = 0;
    // sync_catalogue_box does not touch top, so the scroll position is reset here. The sync comes
    // last, once the block is gone, to clear the box's pointer.
    catalogue_box.top = 1;
    catalogue_box.selected = 0;
    sync_catalogue_box();
}

// Fills the caller's buffer of CATALOGUE_ROW_SIZE bytes and leaves the catalogue alone. i is a
// position, not an id: 0 gives game 1. Past the table the row stays all zero, and
// catalogue_put_row refuses its id 0.
void catalogue_builtin_row(uint16_t i, uint8_t* row) {
    std::memset(row, 0, CATALOGUE_ROW_SIZE);
    if (i >= CATALOGUE_BUILTIN_ROWS) return;
    const BuiltinGame& g = kBuiltin[i];
    row[ROW_ID] = g.id;
    copy_text(row, ROW_SHORT_NAME, ROW_SHORT_NAME_SIZE, g.short_name);
    copy_text(row, ROW_LONG_NAME, ROW_LONG_NAME_SIZE, g.long_name);
    row[ROW_MAX_PLAYERS] = g.max_players;
    row[ROW_SERVER_MARK] = g.server_mark;
}

// Adds a game or replaces its row; 1 when the row was taken, 0 when the id is out of range or
// there is no memory to list it. The texts are terminated before the sort, which reads the names
// as strings.
int16_t catalogue_put_row(const uint8_t* row) {
    const uint8_t id = row[ROW_ID];
    // Slot 0 is the empty name and there is no slot for 255.
    if (id == 0 || id >= CATALOGUE_SLOTS) return 0;
    uint8_t* slot = slots[id];
    // Saved before the new row overwrites the slot; needed only when the id is already listed.
    uint8_t kept_directory[ROW_DIRECTORY_SIZE];
    std::memcpy(kept_directory, slot + ROW_DIRECTORY, ROW_DIRECTORY_SIZE);
    std::memcpy(slot, row, CATALOGUE_ROW_SIZE);
    terminate_texts(slot);
    if (find_listed(id) >= 0) {
        // The server sends rows again without the player's directory.
        std::memcpy(slot + ROW_DIRECTORY, kept_directory, ROW_DIRECTORY_SIZE);
    } else {
        // The slot already holds the new row at this point, but the id stays unlisted.
        if (!grow_listed()) {
            sync_catalogue_box();
            return 0;
        }
        listed[listed_count++] = id;
    }
    // Sorted for a replaced row too, since its short name may have changed.
    sort_listed();
    sync_catalogue_box();
    return 1;
}

// Points into the table itself, so writing through it changes the catalogue. An id that is not
// listed still gets its slot; null is only for an id without one.
uint8_t* catalogue_row(uint8_t id) {
    return id < CATALOGUE_SLOTS ? slots[id] : nullptr;
}

uint16_t catalogue_count() {
    return listed_count;
}

// Past the end the answer is 0, which no listed game has.
uint8_t catalogue_id(uint16_t index) {
    return index < listed_count ? listed[index] : 0;
}

// Good only until the next new row or reset, which free the block.
uint8_t* catalogue_ids() {
    return listed;
}

// The ids are not copied: the array must outlive its use by the box and have room for
// CFG_PERSONAL_MAX entries, the capacity the box is set up with.
void personal_attach(uint8_t count, uint8_t* ids) {
    personal_box.entries = ids;
    personal_box.count = count > CFG_PERSONAL_MAX ? CFG_PERSONAL_MAX : count;
    personal_box.top = 1;
    personal_box.selected = 0;
}

uint8_t personal_count() {
    return static_cast<uint8_t>(personal_box.count);
}

uint8_t* personal_ids() {
    return personal_box.entries;
}

LISTBOX* catalogue_list() {
    return &catalogue_box;
}

LISTBOX* personal_list() {
    return &personal_box;
}

LISTBOX* shown_games_list() {
    return shown;
}

// The hook is told true for the personal list and false for the catalogue, after the list has been
// drawn.
void set_games_list_shown(GamesListShown hook) {
    g_list_shown = hook;
}

void show_games_list(const char* title, LISTBOX* list) {
    mouse_hide();
    bgi::setfillstyle(bgi::SOLID_FILL, 9);
    // The title is padded to 29 columns of 8 pixels, 390 to 621, exactly the width of this bar.
    bgi::bar(kTitleX, kTitleY, 621, kTitleY + 7);
    bgi::setfillstyle(bgi::SOLID_FILL, 15);
    bgi::bar(kListX, kListY, 606, 410);
    bgi::setcolor(15);
    print_at(kTitleX, kTitleY, "%-*s", kTitleWidth, title);
    // Clicks and keys on the panel go to the list it now shows.
    if (shown && active_list() == shown) set_active_list(list);
    shown = list;
    set_lobby_games_list(list);
    list_draw(list);
    if (g_list_shown) g_list_shown(list == &personal_box);
    mouse_show();
}

void show_catalogue() {
    show_games_list("Liste des jeux supportés"_cp, &catalogue_box);
}

void show_personal_list() {
    show_games_list("Liste de vos jeux", &personal_box);
}

// Takes the game out of both lists and turns the panel to the catalogue, whichever list it showed.
// list_remove works on the box, so the lowered count is copied back to listed_count first;
// otherwise the sync would bring the old count back. The far block itself is not shrunk.
void catalogue_remove(uint8_t id) {
    // The slot keeps its row: a row sent again later finds its directory.
    if (list_remove(&catalogue_box, &id) >= 0) listed_count = catalogue_box.count;
    sync_catalogue_box();
    personal_remove(id);
    show_catalogue();
}
