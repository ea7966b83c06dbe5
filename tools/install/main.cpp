/*
 * Passes the program's arguments to the installer and returns its exit status.
 */
#include "pc/api/program.h"
#include "tools/install/install.h"

int program_main(int argc, char* argv[]) {
    return install_main(argc, argv);
}
