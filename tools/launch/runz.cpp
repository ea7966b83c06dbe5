// Z brings its own serial code: runz takes the game's command from the
// player's Z.BAT and runs it, waiting for it and coming back to KORVANE when
// asked to with W.
#include <cstring>

#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/cp437.h"
#include "tools/launch/batch.h"
#include "tools/launch/launchers.h"
#include "tools/launch/start.h"

namespace {

constexpr int kMaxArgs = 9;
constexpr const char* kSeparators = " \r\n";

const StartMessages kMessages = {"ERREUR: %s introuvable\n", "Pas assez de mémoire pour %s\n"_cp,
                                 "ERREUR format %s\n", "ERREUR execution n° %d\n"_cp, false};

// The command of the last ZED line, copied out of the line buffer.
struct ZedCommand {
    char text[kBatchLineRoom] = {};
    const char* argv[kMaxArgs + 2] = {};
};

// The next piece between separators, cut off with a zero; null at the end.
char* next_piece(char** cursor) {
    char* p = *cursor + std::strspn(*cursor, kSeparators);
    if (*p == '\0') return nullptr;
    char* end = p + std::strcspn(p, kSeparators);
    *cursor = *end ? end + 1 : end;
    *end = '\0';
    return p;
}

// The program and its arguments, up to the first batch parameter (%1...).
void take_command(const char* line, ZedCommand* cmd) {
    std::memcpy(cmd->text, line, sizeof cmd->text);
    for (const char*& a : cmd->argv) a = nullptr;
    char* cursor = cmd->text;
    char* program = next_piece(&cursor);
    if (!program) program = cmd->text;
    if (*program == '@') ++program;
    cmd->argv[0] = program;
    int n = 1;
    for (char* piece; n <= kMaxArgs && (piece = next_piece(&cursor)) != nullptr;) {
        if (piece[0] == '%') break;
        cmd->argv[n++] = piece;
    }
}

// False when Z.BAT is missing (the player has been told).
bool read_z_bat(ZedCommand* cmd) {
    dos::File* f = open_batch("Z.BAT");
    if (!f) return false;
    char line[kBatchLineRoom];
    while (read_batch_line(f, line)) {
        if (line_begins_with(line, "@ZED") || line_begins_with(line, "ZED"))
            take_command(line, cmd);
    }
    dos::fclose(f);
    return true;
}

}  // namespace

int runz_main(int argc, char* argv[]) {
    const StartMode mode = (argc == 2 && argv[1][0] == 'W') ? StartMode::wait : StartMode::replace;
    ZedCommand cmd;
    cmd.argv[0] = cmd.text;
    if (read_z_bat(&cmd)) {
        for (int i = 0; cmd.argv[i]; ++i) tool_printf("%s ", cmd.argv[i]);
        tool_print("\n\n");
        int error = 0;
        if (!start_program(mode, false, cmd.argv, &error))
            report_start_failure(kMessages, cmd.argv[0], error);
    }
    if (mode == StartMode::replace) return 1;
    back_to_korvane();
    return 1;
}
