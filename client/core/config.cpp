#include "client/core/config.h"

#include <cstring>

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
constexpr uint16_t kDirRoom = 80;

struct TextField {
    uint16_t offset;
    uint16_t size;
};
constexpr TextField kTexts[] = {
    {CFG_PHONE1, 21},  {CFG_PHONE2, 21}, {CFG_PSEUDO, 16}, {CFG_DIAL_PREFIX, 9},
    {CFG_PASSWORD, 9}, {CFG_CARD, 297},  {CFG_INIT, 41},   {CFG_DIAL_METHOD, 2},
    {CFG_ESCAPE, 4},   {CFG_HANGUP, 11},
};

uint8_t record[CONFIG_SIZE];
char program_dir[kDirRoom];

void put_word(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get_word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// What a file brings must not carry a reader past a field or the personal
// list past its 30 places.
void make_record_sound() {
    for (const TextField& f : kTexts) record[f.offset + f.size - 1] = 0;
    if (record[CFG_GAME_COUNT] > CFG_PERSONAL_MAX) record[CFG_GAME_COUNT] = CFG_PERSONAL_MAX;
    if (record[CFG_PREFERRED] >= record[CFG_GAME_COUNT]) record[CFG_PREFERRED] = 0;
}

void load_builtin_catalogue() {
    uint8_t row[CATALOGUE_ROW_SIZE];
    for (uint16_t i = 0; i < CATALOGUE_BUILTIN_ROWS; ++i) {
        catalogue_builtin_row(i, row);
        catalogue_put_row(row);
    }
}

void attach_personal_list() {
    personal_attach(record[CFG_GAME_COUNT], record + CFG_GAMES);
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
    bool ok = dos::write(h, record, CONFIG_SIZE) == CONFIG_SIZE;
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

uint8_t* config_record() {
    return record;
}

uint8_t config_byte(uint16_t offset) {
    return offset < CONFIG_SIZE ? record[offset] : 0;
}

void config_set_byte(uint16_t offset, uint8_t value) {
    if (offset < CONFIG_SIZE) record[offset] = value;
}

uint16_t config_word(uint16_t offset) {
    return offset + 1u < CONFIG_SIZE ? get_word(record + offset) : 0;
}

void config_set_word(uint16_t offset, uint16_t value) {
    if (offset + 1u < CONFIG_SIZE) put_word(record + offset, value);
}

uint16_t config_text_size(uint16_t offset) {
    for (const TextField& f : kTexts) {
        if (f.offset == offset) return f.size;
    }
    return 0;
}

const char* config_text(uint16_t offset) {
    if (config_text_size(offset) == 0) return "";
    return reinterpret_cast<const char*>(record + offset);
}

void config_set_text(uint16_t offset, const char* text) {
    const uint16_t size = config_text_size(offset);
    if (size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1u) n = size - 1u;
    std::memset(record + offset, 0, size);
    if (n) std::memcpy(record + offset, text, n);
}

void config_get_port(PortSettings* out) {
    out->port = config_word(CFG_PORT);
    out->speed = config_word(CFG_SPEED);
    out->irq = config_word(CFG_IRQ);
    out->base = config_word(CFG_BASE);
}

void config_set_port(const PortSettings* in) {
    config_set_word(CFG_PORT, in->port);
    config_set_word(CFG_SPEED, in->speed);
    config_set_word(CFG_IRQ, in->irq);
    config_set_word(CFG_BASE, in->base);
}

void config_defaults() {
    std::memset(record, 0, sizeof record);
    record[CFG_VERSION] = CONFIG_VERSION;
    record[CFG_STARTED] = 1;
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
    std::memcpy(record, file, CONFIG_SIZE);
    make_record_sound();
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
    record[CFG_GAME_COUNT] = personal_count();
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

void set_program_directory(const char* dir) {
    size_t n = dir ? std::strlen(dir) : 0;
    if (n >= sizeof program_dir) n = sizeof program_dir - 1;
    std::memcpy(program_dir, dir ? dir : "", n);
    program_dir[n] = 0;
}

const char* program_directory() {
    return program_dir;
}

int16_t data_file_path(char* out, uint16_t room, const char* name) {
    const size_t d = std::strlen(program_dir);
    const size_t n = std::strlen(name);
    if (d + 1 + n + 1 > room) return 0;
    std::memcpy(out, program_dir, d);
    out[d] = '\\';
    std::memcpy(out + d + 1, name, n + 1);
    return 1;
}

uint8_t* read_whole_file(const char* path, uint16_t* length) {
    int h = dos::open(path, dos::of::rdonly | dos::of::binary);
    if (h < 0) return nullptr;
    const int32_t size = dos::filelength(h);
    uint8_t* buffer = nullptr;
    if (size >= 0 && size < 65536) {
        // A zero-length file still gets a block, so that success is not null.
        buffer = static_cast<uint8_t*>(dos::farmalloc(size > 0 ? static_cast<uint32_t>(size) : 1));
    }
    if (buffer) {
        const auto n = static_cast<unsigned>(size);
        if (n > 0 && dos::read(h, buffer, n) != static_cast<int>(n)) {
            dos::farfree(buffer);
            buffer = nullptr;
        } else if (length) {
            *length = static_cast<uint16_t>(n);
        }
    }
    dos::close(h);
    return buffer;
}

int16_t write_whole_file(const char* path, const void* buffer, uint16_t n) {
    int h = dos::open(path, dos::of::wronly | dos::of::creat | dos::of::trunc | dos::of::binary);
    if (h < 0) return 0;
    bool ok = dos::write(h, buffer, n) == n;
    if (dos::close(h) != 0) ok = false;
    return ok ? 1 : 0;
}

int16_t append_to_file(const char* path, const void* buffer, uint16_t n) {
    int h = dos::open(path, dos::of::wronly | dos::of::append | dos::of::binary);
    if (h < 0) return 0;
    bool ok = dos::write(h, buffer, n) == n;
    if (dos::close(h) != 0) ok = false;
    return ok ? 1 : 0;
}
