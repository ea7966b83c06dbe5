// ipxlink: any IPX game over the serial line.
#include "drivers/ipx/drvgener.h"
#include "drivers/ipx/jeuipx.h"
#include "pc/api/program.h"

namespace {

void prepare() {
    reset_jeuipx(IPXVARIANT::link);
}

}  // namespace

int program_main(int argc, char* argv[]) {
    return run_ipx_driver(argc, argv, IPXSTART{prepare, nullptr});
}
