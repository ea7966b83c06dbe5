// The entry of one Doom-net driver; the build says which (KORV_NETDOOM).
#include "pc/api/program.h"

#include KORV_NETDOOM_HEADER

int program_main(int argc, char* argv[]) {
    return net_run(KORV_NETDOOM::driver, argc, argv);
}
