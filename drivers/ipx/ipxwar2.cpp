// ipxwar2: Warcraft II, whose packet sizes depend on the installed version.
#include <cstdio>

#include "drivers/ipx/drvgener.h"
#include "drivers/ipx/jeuipx.h"
#include "drivers/ipx/war2ver.h"
#include "lib/console/console.h"
#include "pc/api/program.h"

namespace {

uint16_t war2_v1_2 = 0;

void prepare() {
    reset_jeuipx(IPXVARIANT::war2, war2_v1_2);
}

}  // namespace

int program_main(int argc, char* argv[]) {
    war2_v1_2 = version_optWAN();
    char version[16];
    std::snprintf(version, sizeof version, "1.1w%u", unsigned{war2_v1_2});
    sign_up(version);
    return run_ipx_driver(argc, argv, IPXSTART{prepare, nullptr});
}
