#include "client/lobby/launch.h"

#include <cstdio>
#include <cstring>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/message_box.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/opx_messages.h"
#include "client/serial/serial.h"
#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr const char* kOk = "   OK  ";
constexpr int kSavedLocationSize = 81;  // 80 characters, drive included
constexpr uint16_t kProgramPathSize = 128;
constexpr uint16_t kAckWaitMs = 2000;  // 16 bytes leave in 0.6 s even at 300 bps
constexpr uint16_t kAckStepMs = 10;

char g_program[kProgramPathSize];

// The order's head and where its lines begin.
struct Order {
    uint8_t game;
    uint8_t lines;
    const char* first;
};

uint16_t count_words(const char* line) {
    uint16_t n = 0;
    for (const char* p = line; *p; ++p) {
        if (*p != ' ' && (p == line || p[-1] == ' ')) ++n;
    }
    return n;
}

// The whole order is looked at before anything is given up: a line the
// payload does not hold, or one with more words than the table, refuses it.
int16_t check_order(const uint8_t* order, uint16_t n, Order* out) {
    if (n < 2) {
        message_box(1, 1, "ERREUR: ordre de lancement incomplet", kOk);
        return 0;
    }
    out->game = order[0];
    out->lines = order[1];
    out->first = reinterpret_cast<const char*>(order + 2);
    const char* p = out->first;
    uint16_t left = static_cast<uint16_t>(n - 2);
    for (uint16_t k = 1; k <= out->lines; ++k) {
        const void* end = std::memchr(p, 0, left);
        if (!end) {
            message_box(1, 1, "ERREUR: ordre de lancement incomplet", kOk);
            return 0;
        }
        if (count_words(p) > LAUNCH_MAX_WORDS) {
            char line[64];
            std::snprintf(line, sizeof line, "ERREUR: ligne %u de l'ordre de lancement", k);
            char why[64];
            std::snprintf(why, sizeof why, "trop longue (%u mots au plus)", LAUNCH_MAX_WORDS);
            message_box(2, 1, line, why, kOk);
            return 0;
        }
        const auto length = static_cast<uint16_t>(static_cast<const char*>(end) - p + 1);
        p += length;
        left = static_cast<uint16_t>(left - length);
    }
    return 1;
}

// The install directory of the game, empty when it has no row.
void game_directory(uint8_t game, char* out) {
    out[0] = 0;
    const uint8_t* row = catalogue_row(game);
    if (!row || row[ROW_ID] != game) return;
    const char* dir = reinterpret_cast<const char*>(row + ROW_DIRECTORY);
    const size_t length = strnlen(dir, ROW_DIRECTORY_SIZE - 1);
    std::memcpy(out, dir, length);
    out[length] = 0;
}

int16_t enter_directory(const char* dir, int saved_drive) {
    if (dir[0] != 0 && dir[1] == ':') {
        const char letter = dir[0];
        const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
        const int drive = upper - 'A';
        if (drive >= 0 && drive < 26) dos::setdisk(drive);
        if (drive < 0 || drive >= 26 || dos::getdisk() != drive) {
            char text[48];
            std::snprintf(text, sizeof text, "ERREUR: disque %c: invalide", letter);
            message_box(1, 1, text, kOk);
            return 0;
        }
    }
    // DOS refuses an empty directory name.
    if (dir[0] == 0 || dos::chdir(dir) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "ERREUR: répertoire %s invalide"_cp, dir);
        message_box(1, 1, text, kOk);
        dos::setdisk(saved_drive);
        return 0;
    }
    return 1;
}

void report_failure(const char* program, int error) {
    switch (error) {
        case dos::err::nofile:
            tool_printf("ERREUR: %s.EXE introuvable\nVérifiez que %s est bien dans votre PATH\n"_cp,
                        program, program_directory());
            break;
        case dos::err::nomem:
            tool_printf("Pas assez de mémoire pour %s.EXE\n"_cp, program);
            break;
        case dos::err::noexec:
            tool_printf("ERREUR format %s.EXE\n", program);
            break;
        default:
            tool_printf("ERREUR execution n° %d\n"_cp, error);
            break;
    }
    press_a_key();
}

// Runs one line, the last one in the client's place; 0 when it could not
// be started (the player has been told).
int16_t run_line(const char* line, bool last) {
    const size_t length = std::strlen(line);
    auto* copy = static_cast<char*>(dos::farmalloc(static_cast<uint32_t>(length + 1)));
    if (!copy) {
        char program[80];
        const char* start = line + std::strspn(line, " ");
        std::snprintf(program, sizeof program, "%.*s", static_cast<int>(std::strcspn(start, " ")),
                      start);
        report_failure(program, dos::err::nomem);
        return 0;
    }
    std::memcpy(copy, line, length + 1);
    const char* words[LAUNCH_MAX_WORDS + 1] = {};
    uint16_t n = 0;
    for (char* p = copy; *p; ++p) {
        if (*p == ' ') {
            *p = 0;
        } else if (p == copy || p[-1] == 0) {
            words[n++] = p;
        }
    }
    const char* program = n ? words[0] : "";
    int error = dos::err::nofile;
    if (n) {
        const int status =
            last ? dos::execvp(program, words) : dos::spawnvp(dos::P_WAIT, program, words);
        error = status >= 0 && !last ? 0 : dos::errno_value();
    }
    if (error) report_failure(program, error);
    dos::farfree(copy);
    return error ? 0 : 1;
}

[[noreturn]] void restart_client(int saved_drive, const char* saved_dir) {
    dos::setdisk(saved_drive);
    if (saved_dir[0]) dos::chdir(saved_dir);
    if (g_program[0]) {
        const char* const argv[] = {g_program, nullptr};
        dos::execv(g_program, argv);
    } else {
        const char* const argv[] = {"KORVANE", nullptr};
        dos::execvp("KORVANE", argv);
    }
    // The line is still up: KORVANE typed at the prompt gets the player back.
    tool_printf("ERREUR %d: KORVANE ne peut pas être relancé, tapez KORVANE\n"_cp,
                dos::errno_value());
    press_a_key();
    dos::exit(0);
}

}  // namespace

void set_client_program(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    // A path that does not fit is not kept: the client is then found by name.
    if (n >= sizeof g_program) {
        g_program[0] = 0;
        return;
    }
    std::memcpy(g_program, path ? path : "", n + 1);
}

void launch_game(const uint8_t* order, uint16_t n) {
    send_ackexec();
    Order o{};
    if (!order || !check_order(order, n, &o)) return;

    const int saved_drive = dos::getdisk();
    char saved_dir[kSavedLocationSize];
    if (!dos::getcwd(saved_dir, sizeof saved_dir)) saved_dir[0] = 0;

    char dir[ROW_DIRECTORY_SIZE];
    game_directory(o.game, dir);
    if (!enter_directory(dir, saved_drive)) return;

    mouse_hide();
    // Closing the port forgets what it has not sent, and the driver clears
    // the UART's FIFO: the acknowledgement is let go first.
    for (uint16_t waited = 0; waited < kAckWaitMs && com_tx_pending(); waited += kAckStepMs)
        dos::delay(kAckStepMs);
    link_close();
    close_graphics();

    const char* line = o.first;
    for (uint16_t k = 1; k <= o.lines; ++k) {
        if (!run_line(line, k == o.lines)) break;
        line += std::strlen(line) + 1;
    }
    restart_client(saved_drive, saved_dir);
}
