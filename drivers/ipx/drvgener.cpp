#include "drivers/ipx/drvgener.h"

#include <cstdlib>

#include "drivers/common/instipx.h"
#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "lib/console/console.h"
#include "lib/htoi.h"
#include "pc/api/dos.h"

namespace {

constexpr int kArguments = 7;  // the driver's name, five numbers and the game
constexpr int kGameArgument = 6;

void start_korvane() {
    const char* const argv[] = {"KORVANE", nullptr};
    dos::execvp("KORVANE", argv);
}

}  // namespace

int run_ipx_driver(int argc, char* argv[], const IPXSTART& start) {
    if (argc >= kArguments) {
        auto base = static_cast<uint16_t>(htoi(argv[1]));
        auto irq = static_cast<uint16_t>(std::atol(argv[2]));
        // The game runs all the same, as with any other bad argument.
        if (!sio_irq_usable(irq)) say_no_network(irq);
        set_hw_flow_ctrl(1);
        if (start.prepare != nullptr) start.prepare();
        // The marker is known before the first byte can arrive.
        set_OPXrecv_marker(opx::marker_from_arg(static_cast<uint16_t>(htoi(argv[5]))));
        initsio(base, static_cast<uint16_t>(std::atol(argv[3])), 8, 0, 1);
        init_sioint(irq, base);
        set_OPXoutput(txnstring);
        set_ipx_station(static_cast<uint8_t>(std::atol(argv[4])));
        install_IPX();
        if (start.before_game != nullptr) start.before_game();
        // The game's status, and whether it could be started at all, change nothing.
        dos::spawnvp(dos::P_WAIT, argv[kGameArgument], argv + kGameArgument);
        fin_sioint();
        uninstall_IPX();
    }
    start_korvane();
    return 1;
}
