// ipxquake: Quake, whose clients wait for the station that runs the server.
#include "drivers/common/opx.h"
#include "drivers/ipx/drvgener.h"
#include "drivers/ipx/ipxquake.h"
#include "lib/console/console.h"
#include "pc/api/program.h"

namespace {

void prepare() {
    reset_ipxquake();
}

void setup() {
    // ipxquake sends behind its own receive marker.
    uint16_t m = get_OPXrecv_marker();
    set_OPXsend_marker(opx::marker_byte0(m), opx::marker_byte1(m));
    Setup_ipxdriver();
}

}  // namespace

int program_main(int argc, char* argv[]) {
    sign_up("1.0q");
    return run_ipx_driver(argc, argv, IPXSTART{prepare, setup});
}
