/*
 * Hands the program's arguments to opxpeer_main and returns its result.
 */
#include "pc/api/program.h"
#include "tests/drivers/opxpeer/peer_run.h"

int program_main(int argc, char* argv[]) {
    return opxpeer_main(argc, argv);
}
