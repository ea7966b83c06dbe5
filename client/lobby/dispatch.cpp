/*
 * Carries out the commands the server sends to the lobby. dispatch_server_command uses the
 * command's type to pick an entry of server_command_table, hands it a PayloadReader over the
 * payload, and frees the payload block when the handler returns. Handlers take their fields in the
 * order they were sent, so a skipped field would shift all that follow, and what they read must
 * not be used after they return. Some only change the lists, the catalogue or the screen; others
 * answer with a frame, which they build in a buffer of their own.
 */
#include "client/lobby/dispatch.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/gui/draw.h"
#include "client/gui/form.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_file.h"
#include "client/lobby/frames.h"
#include "client/lobby/game_report.h"
#include "client/lobby/identification.h"
#include "client/lobby/launch.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/lobby_lists.h"
#include "client/lobby/payload_reader.h"
#include "client/lobby/transfer.h"
#include "client/terminal/terminal.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/cp437.h"

namespace {

constexpr const char* kOk = "   OK  ";
// Values of the answer byte in a dialog command: with 0 nothing is sent back, with C4h the first
// button opens a private message instead. Any other value is returned to the server with the
// button.
constexpr uint8_t kAnswerNone = 0;
constexpr uint8_t kAnswerPrivate = 0xC4;
// Takes the place of the button number when the box gives a negative result.
constexpr uint8_t kAnswerClosed = 0xFF;
constexpr uint16_t kCrcBlock = 8192;
// One byte of kind and four bytes of data; the name follows.
constexpr uint16_t kFileQueryHead = 5;
// Kind (1), file length (4), CRC (4) and data from the query (4) make 13; the path follows.
constexpr uint16_t kFileReportHead = 13;

// A record shorter than its layout is not a record: the command is dropped.

void receive_files_command(PayloadReader&) {
    run_file_reception(0);
}

void players_clear_command(PayloadReader&) {
    players_clear();
}

void player_command(PayloadReader& in) {
    if (const uint8_t* record = in.take(PLAYER_RECORD_SIZE)) players_put(record);
}

void player_gone_command(PayloadReader& in) {
    if (!in.empty()) players_remove(in.text());
}

void players_refresh_command(PayloadReader&) {
    refresh_players();
}

void catalogue_row_command(PayloadReader& in) {
    const uint8_t* row = in.take(CATALOGUE_ROW_SIZE);
    if (!row) return;
    catalogue_put_row(row);
    // Saved at once, so the row is still there at the next start even if nothing else is saved in
    // this session.
    config_save();
}

void catalogue_remove_command(PayloadReader& in) {
    if (!in.empty()) catalogue_remove(in.byte());
}

void catalogue_show_command(PayloadReader&) {
    show_catalogue();
}

void player_id_command(PayloadReader& in) {
    if (in.has(2)) config_set_word(CFG_PLAYER_NUMBER, in.word());
}

// Its effect is the closing of the open modal window, done by the window.
void close_window_command(PayloadReader&) {}

void identify_command(PayloadReader&) {
    send_game_report();
    send_identification();
    const char* card = config_text(CFG_CARD);
    const size_t n = std::strlen(card);
    // The length counts the closing zero: a card of 20 characters goes out as 21 bytes. An empty
    // card is not sent at all.
    if (n != 0) send_frame(FRAME_CARD, card, static_cast<uint16_t>(n + 1));
}

void launch_command(PayloadReader& in) {
    launch_game(in.rest(), in.left());
}

void arenas_clear_command(PayloadReader&) {
    arenas_clear();
}

void arena_command(PayloadReader& in) {
    const uint8_t* record = in.take(ARENA_RECORD_SIZE);
    if (!record) return;
    arenas_put(record);
    arenas_redraw();
}

void arena_gone_command(PayloadReader& in) {
    if (in.empty()) return;
    arenas_remove(in.byte());
    arenas_redraw();
}

void arenas_redraw_command(PayloadReader&) {
    arenas_redraw();
}

void message_command(PayloadReader& in) {
    if (!in.empty()) message_box(1, 1, in.text(), kOk);
}

void private_reply(uint16_t reference) {
    // The player may have left while the dialog stood open, so the reference is looked up only
    // now.
    const uint8_t* player = find_player(reference);
    if (!player) {
        message_box(1, 1, "Ce joueur n'est plus connecté"_cp, kOk);
        return;
    }
    write_private_message(reference, reinterpret_cast<const char*>(player + PLAYER_PSEUDO));
}

// Only the first n entries were allocated; dialog_command passes the count it has reached, which
// also fits a list cut short by a failed allocation.
void free_lines(char** lines, int16_t n) {
    for (int16_t k = 0; k < n; ++k) dos::farfree(lines[k]);
}

void dialog_command(PayloadReader& in) {
    // Two bytes of reference and five single bytes: the answer code, the number of lines, the
    // number of values, the width of a value and the number of buttons.
    if (!in.has(7)) return;
    const uint16_t reference = in.word();
    const uint8_t answer = in.byte();
    const uint8_t n = in.byte();
    const uint8_t v = in.byte();
    const uint8_t w = in.byte();
    const uint8_t b = in.byte();

    // Lines and buttons beyond the box's room are left out; a value longer
    // than the width is cut, a missing one is empty.
    const char* lines[MAX_BOX_LINES] = {};
    const char* labels[MAX_BOX_BUTTONS] = {};
    char* values[MAX_BOX_LINES] = {};
    int16_t nlines = 0;
    // All n texts are read even when the box is full, because the values and labels come after
    // them in the payload.
    for (uint8_t i = 0; i < n; ++i) {
        const char* line = in.text();
        if (nlines < MAX_BOX_LINES) lines[nlines++] = line;
    }
    int16_t nvalues = 0;
    // The values arrive as one text split at newlines. With v = 3 and "12\n7" they are "12", "7"
    // and an empty one, since value then rests on the closing zero.
    if (v > 0) {
        const char* value = in.text();
        for (uint8_t i = 0; i < v && nlines < MAX_BOX_LINES; ++i) {
            const char* end = std::strchr(value, '\n');
            const size_t len = end ? static_cast<size_t>(end - value) : std::strlen(value);
            // Room for the BOXED_LINE mark, w characters and the closing zero.
            auto* line = static_cast<char*>(dos::farmalloc(uint32_t{w} + 2));
            if (!line) {
                free_lines(values, nvalues);
                return;
            }
            const int shown = static_cast<int>(len < w ? len : w);
            // Pads to w and copies at most shown characters, which also stops the copy at the
            // newline: with w = 5, "12" becomes the mark, "12" and three spaces.
            std::snprintf(line, size_t{w} + 2, "%c%-*.*s", BOXED_LINE, w, shown, value);
            values[nvalues++] = line;
            lines[nlines++] = line;
            value = end ? end + 1 : value + len;
        }
    }
    int16_t nbuttons = 0;
    for (uint8_t i = 0; i < b; ++i) {
        const char* label = in.text();
        if (nbuttons < MAX_BOX_BUTTONS) labels[nbuttons++] = label;
    }

    const int16_t chosen = message_box_lists(nlines, nbuttons, lines, labels);
    // Only now, since the box was drawing from these lines until it closed.
    free_lines(values, nvalues);

    if (answer == kAnswerNone) return;
    // Any other button, or a closed box, goes on to the ordinary answer below, with C4h as its
    // code.
    if (answer == kAnswerPrivate && chosen == 1) {
        private_reply(reference);
        return;
    }
    uint8_t frame[4];
    le::put16(frame, reference);
    frame[2] = answer;
    frame[3] = chosen < 0 ? kAnswerClosed : static_cast<uint8_t>(chosen);
    send_frame(FRAME_DIALOG_ANSWER, frame, sizeof frame);
}

void text_request_command(PayloadReader& in) {
    if (!in.has(3)) return;
    const uint8_t tag = in.byte();
    const uint8_t rows = in.byte();
    const uint8_t columns = in.byte();
    const char* title = in.text();
    // The tag, the text and its closing zero share this buffer: 3 rows of 40 columns need 3 * 41 +
    // 2 = 125 bytes.
    const uint32_t size = text_request_size(rows, columns);
    if (size > TEXT_REQUEST_MAX) return;
    auto* buffer = static_cast<char*>(dos::farmalloc(size));
    if (!buffer) return;
    // The editor works on this buffer, so it starts from an empty text.
    std::memset(buffer, 0, size);
    buffer[0] = static_cast<char>(tag);
    if (text_editor(title, rows, columns, buffer + 1)) {
        // The tag and the closing zero are added to the text's length: "abc" is sent as 5 bytes.
        // When the editor returns false, nothing is sent.
        send_frame(FRAME_TEXT_ANSWER, buffer, static_cast<uint16_t>(std::strlen(buffer + 1) + 2));
    }
    dos::farfree(buffer);
}

void send_file_command(PayloadReader& in) {
    if (in.empty()) return;
    const char* source = in.text();
    const char* directory = in.text();
    run_file_sending(source, directory);
}

void file_query_command(PayloadReader& in) {
    const uint8_t* query = in.take(kFileQueryHead);
    if (!query) return;
    // The name follows the head: file_report_build finds it there.
    const char* name = in.text();
    // Counts both directories although a report uses one at most, so the room is enough for each
    // kind; the last 2 are the backslash and the closing zero.
    const uint32_t room = kFileReportHead + std::strlen(program_directory()) + ROW_DIRECTORY_SIZE +
                          std::strlen(name) + 2;
    // The size must fit the 16 bits that file_report_build and send_frame take.
    if (room > 0xFFF0) return;
    auto* report = static_cast<uint8_t*>(dos::farmalloc(room));
    if (!report) return;
    const uint16_t n = file_report_build(query, report, static_cast<uint16_t>(room));
    if (n) send_frame(FRAME_FILE_REPORT, report, n);
    dos::farfree(report);
}

void picture_quiet_command(PayloadReader&) {
    run_file_reception(1);
}

void picture_command(PayloadReader& in) {
    // The pointer comes back whatever the payload holds.
    const int16_t x = in.has(2) ? static_cast<int16_t>(in.word()) : 0;
    const int16_t y = in.has(2) ? static_cast<int16_t>(in.word()) : 0;
    show_picture(x, y, in.text());
}

void videotex_command(PayloadReader& in) {
    if (!in.has(2)) return;
    uint16_t n = in.word();
    // The count in the payload may be larger than what came with it; only the bytes present are
    // played.
    if (n > in.left()) n = in.left();
    const uint8_t* bytes = in.rest();
    for (uint16_t i = 0; i < n; ++i) {
        // A byte that inband_feed accepts is not shown; the rest go to the terminal in order.
        if (!inband_feed(bytes[i])) term_put(bytes[i]);
    }
}

}  // namespace

// The position is the command: entry i answers type E0h + i, so an entry moved or left out changes
// the meaning of those after it.
CommandHandler server_command_table[SERVER_COMMAND_COUNT] = {
    receive_files_command,     // E0
    players_clear_command,     // E1
    player_command,            // E2
    player_gone_command,       // E3
    players_refresh_command,   // E4
    catalogue_row_command,     // E5
    catalogue_remove_command,  // E6
    catalogue_show_command,    // E7
    player_id_command,         // E8
    close_window_command,      // E9
    identify_command,          // EA
    launch_command,            // EB
    arenas_clear_command,      // EC
    arena_command,             // ED
    arena_gone_command,        // EE
    arenas_redraw_command,     // EF
    message_command,           // F0
    dialog_command,            // F1
    text_request_command,      // F2
    send_file_command,         // F3
    file_query_command,        // F4
    picture_quiet_command,     // F5
    picture_command,           // F6
    videotex_command,          // F7
};

void dispatch_server_command(const ServerCommand* command) {
    auto* block =
        command->payload.is_null()
            ? nullptr
            : static_cast<uint8_t*>(dos::MK_FP(command->payload.seg, command->payload.off));
    // The low five bits give the index: E5h gives 5. The top three are tested as well, or 25h
    // would reach the same entry; F8h to FFh give 24 to 31, past the end of the table.
    const unsigned index = command->type & 0x1F;
    // Only E0h..F7h come out of the frame parser; nothing else has an entry.
    if (index < SERVER_COMMAND_COUNT && (command->type & 0xE0) == 0xE0) {
        PayloadReader in(payload_data(block), payload_length(block));
        server_command_table[index](in);
    }
    // Freed for an unknown command too. Handlers must neither free the block nor keep a pointer
    // into it.
    if (block) dos::farfree(block);
}

// Each row counts one character more than its columns, and 2 bytes go to the tag and the closing
// zero. The largest result, for 255 rows of 255 columns, is 65282.
uint32_t text_request_size(uint8_t rows, uint8_t columns) {
    return uint32_t{rows} * (uint32_t{columns} + 1) + 2;
}

uint32_t crc32_file(const char* path) {
    auto* block = static_cast<uint8_t*>(dos::farmalloc(kCrcBlock));
    if (!block) return 0xFFFFFFFFu;
    // The register starts with all bits set and is returned as it stands, with no final inversion
    // here. An empty file therefore gives FFFFFFFFh, as does one that cannot be opened.
    uint32_t crc = 0xFFFFFFFFu;
    const int h = dos::open(path, dos::of::rdonly | dos::of::binary);
    if (h >= 0) {
        for (int got; (got = dos::read(h, block, kCrcBlock)) > 0;) {
            crc = crc32_register(crc, block, static_cast<uint32_t>(got));
        }
        dos::close(h);
    }
    dos::farfree(block);
    return crc;
}

// Builds the report in out and returns its length, or 0 when room is too small. The path is put
// together in its final place behind the head, so the same bytes serve to open the file and to
// tell the server which one was meant. Kind 1 looks in the program's directory, kind 2 in that of
// the catalogue row numbered data[0]; for other kinds the name is the whole path.
uint16_t file_report_build(const uint8_t* query, uint8_t* out, uint16_t room) {
    const uint8_t kind = query[0];
    const uint8_t* data = query + 1;
    const char* name = reinterpret_cast<const char*>(query + kFileQueryHead);
    const char* dir = "";
    if (kind == 1) dir = program_directory();
    if (kind == 2) {
        const uint8_t* row = catalogue_row(data[0]);
        if (row) dir = reinterpret_cast<const char*>(row + ROW_DIRECTORY);
    }
    // Includes the backslash: "C:\GAME" counts 8, and with the name "A.DAT" the path has 13
    // characters and the report 13 + 13 + 1 = 27 bytes.
    const size_t dir_length = kind == 1 || kind == 2 ? std::strlen(dir) + 1 : 0;
    const size_t name_length = std::strlen(name);
    const size_t length = dir_length + name_length;
    if (length + kFileReportHead + 1 > room) return 0;
    char* path = reinterpret_cast<char*>(out + kFileReportHead);
    if (dir_length) {
        std::memcpy(path, dir, dir_length - 1);
        path[dir_length - 1] = '\\';
    }
    std::memcpy(path + dir_length, name, name_length + 1);

    // The bytes the report does not name stay 0.
    std::memset(out, 0, kFileReportHead);
    out[0] = kind;
    const int h = dos::open(path, dos::of::rdonly | dos::of::binary);
    if (h >= 0) {
        le::put32(out + 1, static_cast<uint32_t>(dos::filelength(h)));
        dos::close(h);
        // The file is closed first because crc32_file opens it again by its path.
        le::put32(out + 5, crc32_file(path));
    } else {
        // This length marks a file that could not be opened; its CRC stays 0.
        le::put32(out + 1, 0xFFFFFFFFu);
    }
    // The query's data goes back unchanged, so the server can match the report to its question.
    // Kind 2 returns three bytes and leaves the fourth 0.
    if (kind == 1) std::memcpy(out + 9, data, 4);
    if (kind == 2) std::memcpy(out + 9, data, 3);
    return static_cast<uint16_t>(length + kFileReportHead + 1);
}
