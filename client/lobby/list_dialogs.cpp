/*
 * Runs four dialogs that change the dialling settings in the configuration. The two list dialogs
 * open a table file, let pick_list fetch its lines through a callback, then read the chosen row
 * again and copy texts from it into the configuration. The two form dialogs edit local copies and
 * store them only when the form is accepted. config_save comes after the new texts are set, so a
 * cancelled dialog leaves the configuration as it was.
 */
#include "client/lobby/list_dialogs.h"

#include <cstring>

#include "client/core/config.h"
#include "client/core/lists.h"
#include "client/gui/form.h"
#include "client/gui/message_box.h"
#include "client/gui/pick_list.h"
#include "client/lobby/config_file.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t kPathRoom = 128;

// The table the open pick list reads its lines from.
int list_handle = -1;

int open_list(const char* name) {
    char path[kPathRoom];
    // A path that cannot be made gives -1, which the callers treat like a file that did not open.
    if (!data_file_path(path, sizeof path, name)) return -1;
    return dos::open(path, dos::of::rdonly | dos::of::binary);
}

void copy_line(char* buffer, const char* text) {
    std::strncpy(buffer, text, LINE_BUFFER_SIZE - 1);
    buffer[LINE_BUFFER_SIZE - 1] = 0;
}

void modem_line(char* buffer, int16_t n) {
    char row[MODEM_ROW_SIZE];
    // Emptied first, so a row number below 1 or a failed read shows as a blank line.
    buffer[0] = 0;
    if (n > 0 && read_modem_row(list_handle, static_cast<uint16_t>(n), row)) {
        copy_line(buffer, row + MODEM_NAME);
    }
}

void server_line(char* buffer, int16_t n) {
    char row[SERVER_ROW_SIZE];
    buffer[0] = 0;
    if (n > 0 && read_server_row(list_handle, static_cast<uint16_t>(n), row)) {
        copy_line(buffer, row + SERVER_NAME);
    }
}

// pick_list takes a signed count: 40000 rows are cut to 32767, where a plain cast would give
// -25536.
int16_t rows_for_pick_list(int handle, uint16_t row_size) {
    const uint16_t rows = list_file_rows(handle, row_size);
    return static_cast<int16_t>(rows > 0x7FFF ? 0x7FFF : rows);
}

// The caller's array must hold config_text_size(offset) bytes, as the whole field is copied and
// not just the text up to its NUL.
void copy_field(char* to, uint16_t offset) {
    std::memcpy(to, config_text(offset), config_text_size(offset));
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

void modem_list_dialog() {
    list_handle = open_list(MODEM_LIST_FILE);
    if (list_handle < 0) {
        message_box(1, 1, "Fichier des modems absent", "   OK  ");
        return;
    }
    const int16_t rows = rows_for_pick_list(list_handle, MODEM_ROW_SIZE);
    const int16_t k = pick_list(270, 200, 21, 40, 1, rows, modem_line);
    char row[MODEM_ROW_SIZE];
    // The callback kept only the name, so the row is read again for its init text, and this must
    // happen before the close.
    if (k > 0 && read_modem_row(list_handle, static_cast<uint16_t>(k), row)) {
        config_set_text(CFG_INIT, row + MODEM_INIT);
        config_save();
    }
    dos::close(list_handle);
    list_handle = -1;
}

int16_t server_list_dialog() {
    list_handle = open_list(SERVER_LIST_FILE);
    if (list_handle < 0) {
        message_box(1, 1, "Fichier des serveurs absent", "   OK  ");
        return 0;
    }
    const int16_t rows = rows_for_pick_list(list_handle, SERVER_ROW_SIZE);
    const int16_t k = pick_list(283, 312, 10, 40, 1, rows, server_line);
    char row[SERVER_ROW_SIZE];
    // Read while the file is still open. The row counts as filled only when chosen is true, so the
    // return below must come before its use.
    const bool chosen = k > 0 && read_server_row(list_handle, static_cast<uint16_t>(k), row);
    dos::close(list_handle);
    list_handle = -1;
    if (!chosen) return 0;
    config_set_text(CFG_PHONE1, row + SERVER_PHONE1);
    config_set_text(CFG_PHONE2, row + SERVER_PHONE2);
    config_save();
    return 1;
}

int16_t modem_settings_dialog() {
    char init[41], method[2], escape[4], hangup[11];
    copy_field(init, CFG_INIT);
    copy_field(method, CFG_DIAL_METHOD);
    copy_field(escape, CFG_ESCAPE);
    copy_field(hangup, CFG_HANGUP);
    // Each width is one less than its array, leaving a byte for the NUL.
    FIELD fields[4] = {
        {"Initialisation     :", 40, init, 0, 1, FIELD_ANY, 0, 0},
        {"Numérotation par impulsions (P) ou freq. vocales (T) : "_cp, 1, method, 0, 0,
         FIELD_LETTERS, 0, 0},
        {"Retour au mode commande :  ", 3, escape, 0, 0, FIELD_ANY, 0, 0},
        {"Raccrocher la ligne:", 10, hangup, 0, 0, FIELD_ANY, 0, 0},
    };
    // A refused dial method shows the form again with the entries still in the arrays: x becomes X
    // and is refused, t becomes T and is stored. Cancelling ends the loop with nothing stored.
    while (form_dialog(4, fields)) {
        method[0] = upper(method[0]);
        // No letter at all is accepted: the dial command then carries none.
        if (method[0] != 0 && std::strcmp(method, "P") != 0 && std::strcmp(method, "T") != 0) {
            continue;
        }
        config_set_text(CFG_INIT, init);
        config_set_text(CFG_DIAL_METHOD, method);
        config_set_text(CFG_ESCAPE, escape);
        config_set_text(CFG_HANGUP, hangup);
        config_save();
        return 1;
    }
    return 0;
}

int16_t service_access_dialog() {
    char prefix[9], first[21], second[21];
    copy_field(prefix, CFG_DIAL_PREFIX);
    copy_field(first, CFG_PHONE1);
    copy_field(second, CFG_PHONE2);
    FIELD fields[3] = {
        {"Préfixe numerotation "_cp, 8, prefix, 0, 1, FIELD_ANY, 0, 0},
        {"1° numéro du serveur "_cp, 20, first, 0, 1, FIELD_ANY, 0, 0},
        {"2° numéro du serveur "_cp, 20, second, 0, 1, FIELD_ANY, 0, 0},
    };
    if (!form_dialog(3, fields)) return 0;
    config_set_text(CFG_DIAL_PREFIX, prefix);
    config_set_text(CFG_PHONE1, first);
    config_set_text(CFG_PHONE2, second);
    config_save();
    return 1;
}
