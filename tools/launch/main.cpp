// The entry of one launcher program; the build says which (KORV_LAUNCHER_MAIN).
#include "pc/api/program.h"
#include "tools/launch/launchers.h"

int program_main(int argc, char* argv[]) {
    return KORV_LAUNCHER_MAIN(argc, argv);
}
