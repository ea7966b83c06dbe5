#include "client/lobby/config_file.h"

#include <cstring>

#include "client/core/config.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/cp437.h"

namespace {

constexpr const char* kFileName = "KORVANE.CFG";
// The next file is written whole under this name first, and the previous one
// waits under the other until the new one has taken its place.
constexpr const char* kNewName = "KORVANE.NEW";
constexpr const char* kOldName = "KORVANE.BAK";
constexpr uint16_t kPathRoom = 128;

void load_builtin_catalogue() {
    uint8_t row[CATALOGUE_ROW_SIZE];
    for (uint16_t i = 0; i < CATALOGUE_BUILTIN_ROWS; ++i) {
        catalogue_builtin_row(i, row);
        catalogue_put_row(row);
    }
}

void attach_personal_list() {
    personal_attach(config_byte(CFG_GAME_COUNT), config_record() + CFG_GAMES);
}

void report_incompatible() {
    message_box(2, 1, "Fichier de configuration incompatible"_cp,
                "La configuration par défaut sera utilisée"_cp, "   OK  ");
}

void report_save_failed() {
    message_box(2, 1, "Impossible d'enregistrer la configuration"_cp,
                "Le fichier KORVANE.CFG n'a pas été modifié"_cp, "   OK  ");
}

bool file_exists(const char* path) {
    return dos::access(path, 0) == 0;
}

// The record, then the rows in catalogue order, under a new name.
bool write_new_file(const char* path) {
    // The file holds the password: a stale copy keeps its old permissions, so
    // it goes first, and the new one is its owner's only.
    dos::unlink(path);
    int h = dos::open(path, dos::of::wronly | dos::of::creat | dos::of::trunc | dos::of::binary |
                                dos::of::owner_only);
    if (h < 0) return false;
    bool ok = dos::write(h, config_record(), CONFIG_SIZE) == CONFIG_SIZE;
    for (uint16_t i = 0; ok && i < catalogue_count(); ++i) {
        ok =
            dos::write(h, catalogue_row(catalogue_id(i)), CATALOGUE_ROW_SIZE) == CATALOGUE_ROW_SIZE;
    }
    if (dos::close(h) != 0) ok = false;
    return ok;
}

// DOS never renames onto an existing file: the old one steps aside first and
// comes back if the new one cannot take its place.
bool replace_file(const char* fresh, const char* target, const char* aside) {
    const bool had_old = file_exists(target);
    if (had_old) {
        if (file_exists(aside) && dos::unlink(aside) != 0) return false;
        if (dos::rename(target, aside) != 0) return false;
    }
    if (dos::rename(fresh, target) != 0) {
        if (had_old) dos::rename(aside, target);
        return false;
    }
    // Also what an interrupted save left aside: the new file supersedes it.
    if (file_exists(aside)) dos::unlink(aside);
    return true;
}

}  // namespace

void config_defaults() {
    std::memset(config_record(), 0, CONFIG_SIZE);
    config_set_byte(CFG_VERSION, CONFIG_VERSION);
    config_set_byte(CFG_STARTED, 1);
    config_set_word(CFG_PORT, 1);
    config_set_word(CFG_SPEED, 38400);
    config_set_text(CFG_INIT, "AT&FX4&C1&D2&K0N0%C0");
    config_set_text(CFG_DIAL_METHOD, "T");
    config_set_text(CFG_ESCAPE, "+++");
    config_set_text(CFG_HANGUP, "ATH0");
    config_set_word(CFG_ROWS, CATALOGUE_BUILTIN_ROWS);
    catalogue_reset();
    load_builtin_catalogue();
    attach_personal_list();
}

void config_load() {
    char path[kPathRoom];
    uint16_t length = 0;
    uint8_t* file = nullptr;
    if (data_file_path(path, sizeof path, kFileName)) file = read_whole_file(path, &length);
    // A save that was cut short between its two renames left the previous
    // settings aside.
    if (!file && data_file_path(path, sizeof path, kOldName)) {
        file = read_whole_file(path, &length);
    }
    if (!file) {
        config_defaults();
        return;
    }
    if (length >= CONFIG_SIZE && file[CFG_VERSION] == CONFIG_OLD_VERSION) {
        file[CFG_DIAL_PREFIX] = 0;
        file[CFG_VERSION] = CONFIG_VERSION;
    }
    // A record cut short is as unusable as one of another version.
    if (length < CONFIG_SIZE || file[CFG_VERSION] != CONFIG_VERSION) {
        dos::farfree(file);
        report_incompatible();
        config_defaults();
        return;
    }
    std::memcpy(config_record(), file, CONFIG_SIZE);
    config_make_sound();
    catalogue_reset();
    // Only the rows that are really there, whatever the count says.
    uint16_t rows = config_word(CFG_ROWS);
    const uint16_t present = static_cast<uint16_t>((length - CONFIG_SIZE) / CATALOGUE_ROW_SIZE);
    if (rows > present) rows = present;
    for (uint16_t i = 0; i < rows; ++i) {
        catalogue_put_row(file + CONFIG_SIZE + uint32_t{i} * CATALOGUE_ROW_SIZE);
    }
    dos::farfree(file);
    attach_personal_list();
}

int16_t config_save() {
    char path[kPathRoom], fresh[kPathRoom], aside[kPathRoom];
    if (!data_file_path(path, sizeof path, kFileName) ||
        !data_file_path(fresh, sizeof fresh, kNewName) ||
        !data_file_path(aside, sizeof aside, kOldName)) {
        report_save_failed();
        return 0;
    }
    config_set_byte(CFG_GAME_COUNT, personal_count());
    config_set_word(CFG_ROWS, catalogue_count());
    if (!write_new_file(fresh)) {
        dos::unlink(fresh);
        report_save_failed();
        return 0;
    }
    if (!replace_file(fresh, path, aside)) {
        dos::unlink(fresh);
        report_save_failed();
        return 0;
    }
    return 1;
}
