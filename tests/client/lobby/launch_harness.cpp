// LAUNCHT.EXE, a client that only launches, for the launch tests.
// "LAUNCHT order DIRECTORY FILE" gives game 20 that install directory, reads
// a launch order from FILE and carries it out. Started any other way (as a
// game's program, or as the client started again) it adds a line to
// C:\RUNLOG.TXT: the DOS path it was started as, its arguments, how deep it
// runs and the current directory.
#include <cstring>

#include "client/core/config.h"
#include "client/gui/draw.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_file.h"
#include "client/lobby/launch.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/api/program.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr uint8_t kGame = 20;

int note(int argc, char* argv[], const char* what) {
    dos::File* f = dos::fopen("C:\\RUNLOG.TXT", "ab");
    if (!f) return 99;
    dos::fprintf(f, "%s", what ? what : argv[0]);
    for (int i = what ? argc : 1; i < argc; ++i) dos::fprintf(f, " %s", argv[i]);
    char cwd[81];
    dos::fprintf(f, " @%d %s\n", pc::Machine::current().dos().depth(),
                 dos::getcwd(cwd, sizeof cwd) ? cwd : "?");
    dos::fclose(f);
    return 0;
}

}  // namespace

int program_main(int argc, char* argv[]) {
    if (argc != 4 || std::strcmp(argv[1], "order") != 0) return note(argc, argv, nullptr);
    char dir[80];
    std::strncpy(dir, argv[0], sizeof dir - 1);
    dir[sizeof dir - 1] = 0;
    if (char* cut = std::strrchr(dir, '\\')) *cut = 0;
    set_program_directory(dir);
    set_client_program(argv[0]);
    config_defaults();
    // The built-in row of the game takes the directory, as "Ajouter" stores it.
    uint8_t* row = catalogue_row(kGame);
    std::strncpy(reinterpret_cast<char*>(row + ROW_DIRECTORY), argv[2], ROW_DIRECTORY_SIZE - 1);
    uint16_t n = 0;
    uint8_t* order = read_whole_file(argv[3], &n);
    open_graphics();
    launch_game(order, n);
    close_graphics();
    if (order) dos::farfree(order);
    return note(argc, argv, "REFUSED");
}
