/*
 * Hands the command line to korvane_main and returns its result.
 */
#include "client/app/startup.h"
#include "pc/api/program.h"

int program_main(int argc, char* argv[]) {
    return korvane_main(argc, argv);
}
