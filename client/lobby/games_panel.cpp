// What the games panel's buttons do to the personal list.
#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/gui/fields.h"
#include "client/gui/form.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_file.h"
#include "client/lobby/frames.h"
#include "client/lobby/game_report.h"
#include "client/serial/serial.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"

namespace {

constexpr int16_t kDirectoryWidth = ROW_DIRECTORY_SIZE - 1;
constexpr uint16_t kPathRoom = 80;

void ok_box(const char* text) {
    message_box(1, 1, text, "   OK  ");
}

// The id on the selected line of the shown list; false (and the player told)
// when no line is selected.
bool selected_title(uint8_t* id) {
    const LISTBOX* games = shown_games_list();
    if (!games || !games->entries || games->selected < 1 ||
        games->selected > static_cast<int16_t>(games->count)) {
        ok_box("Sélectionnez un titre de jeu auparavant"_cp);
        return false;
    }
    *id = games->entries[static_cast<size_t>(games->selected - 1) * games->entry_size];
    return true;
}

int16_t personal_position(uint8_t id) {
    const uint8_t* ids = personal_ids();
    for (uint8_t i = 0; ids && i < personal_count(); ++i) {
        if (ids[i] == id) return i;
    }
    return -1;
}

// The directory exists when the current one can be left for it; the current
// one is put back.
bool directory_exists(const char* directory) {
    char here[kPathRoom];
    if (!dos::getcwd(here, sizeof here)) return true;
    if (dos::chdir(directory) != 0) return false;
    dos::chdir(here);
    return true;
}

}  // namespace

int16_t personal_remove(uint8_t id) {
    const int16_t r = list_remove(personal_list(), &id);
    if (r < 0) return -1;
    // The preferred game keeps its place when a game before it goes, and
    // stays inside the list when it goes itself from the end.
    uint8_t p = config_byte(CFG_PREFERRED);
    if (p > 0 && (r < p || p >= personal_count())) --p;
    config_set_byte(CFG_PREFERRED, p);
    config_save();
    if (carrier()) send_game_report();
    return r;
}

int16_t ask_game_directory(uint8_t* row) {
    char label[64];
    std::snprintf(label, sizeof label, "Lecteur:répertoire de %s:"_cp,
                  reinterpret_cast<const char*>(row + ROW_SHORT_NAME));
    char directory[ROW_DIRECTORY_SIZE];
    std::memcpy(directory, row + ROW_DIRECTORY, ROW_DIRECTORY_SIZE);
    directory[ROW_DIRECTORY_SIZE - 1] = 0;
    FIELD field{label, kDirectoryWidth, directory, 0, 1, FIELD_PRINTABLE, 0, 0};
    if (!form_dialog(1, &field)) return 0;
    if (!directory_exists(directory)) {
        char text[80];
        std::snprintf(text, sizeof text, "Le répertoire %s n'existe pas"_cp, directory);
        ok_box(text);
        return 0;
    }
    std::memset(row + ROW_DIRECTORY, 0, ROW_DIRECTORY_SIZE);
    std::memcpy(row + ROW_DIRECTORY, directory, std::strlen(directory));
    return 1;
}

void add_game() {
    uint8_t id = 0;
    if (!selected_title(&id)) return;
    if (personal_count() >= CFG_PERSONAL_MAX) {
        ok_box("Ajout impossible: liste pleine");
        return;
    }
    // Id 0 is the empty entry and 255 has no row: neither is a game.
    uint8_t* row = id != 0 ? catalogue_row(id) : nullptr;
    if (!row || !ask_game_directory(row)) return;
    const int16_t added = list_put(personal_list(), &id);
    config_save();
    if (added == 1 && carrier()) send_game_report();
}

void remove_game() {
    uint8_t id = 0;
    if (shown_games_list() != personal_list() || !selected_title(&id)) return;
    if (personal_remove(id) != -1) show_personal_list();
}

void mark_preferred_game() {
    uint8_t id = 0;
    if (!selected_title(&id)) return;
    const int16_t position = personal_position(id);
    if (position < 0) {
        ok_box("Ajoutez d'abord ce jeu à votre liste"_cp);
        return;
    }
    if (carrier()) send_frame(FRAME_PREFERRED, &id, 1);
    config_set_byte(CFG_PREFERRED, static_cast<uint8_t>(position));
    config_save();
    show_personal_list();
}

void show_own_games() {
    show_personal_list();
}

void show_supported_games() {
    show_catalogue();
}

void games_scroll_up() {
    if (shown_games_list()) list_scroll_up(shown_games_list());
}

void games_scroll_down() {
    if (shown_games_list()) list_scroll_down(shown_games_list());
}
