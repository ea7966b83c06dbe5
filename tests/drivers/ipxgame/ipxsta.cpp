// What KORVANE does before a launch, reduced to the line: log in on COM1, leave
// the call up, and start the driver in this program's place.
//   IPXSTA vitesse pseudo passe programme [arguments...]
// The line's IRQ is the driver's (its second argument), 4 without one.
#include <cstdlib>

#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "lib/console/console.h"
#include "pc/api/dos.h"
#include "pc/api/program.h"
#include "pc/cp437.h"
#include "tests/drivers/opxpeer/peer_link.h"

using namespace opxpeer;

void recv_byte(uint16_t v) {
    rx_push(v);
}
void change_DCD() {}

namespace {

constexpr uint16_t kDefaultIrq = 4;
constexpr uint32_t kCarrierWait = 10 * TICKS_PER_SECOND;

int fail(const char* why) {
    tool_print(why);
    fin_sioint();
    return 1;
}

}  // namespace

int program_main(int argc, char* argv[]) {
    if (argc < 5) {
        tool_print("IPXSTA vitesse pseudo passe programme [arguments...]\n");
        return 2;
    }
    const uint16_t base = adrCOM(1);
    initsio(base, static_cast<uint16_t>(std::atol(argv[1])), 8, 0, 1);
    init_sioint(argc > 6 ? static_cast<uint16_t>(std::atol(argv[6])) : kDefaultIrq, base);
    for (uint32_t start = ticks(); !testDCD(); idle())
        if (ticks() - start >= kCarrierWait) return fail("Pas de porteuse sur COM1\n");
    if (login(argv[2], argv[3]) != Login::accepted) return fail("Connexion refusée\n"_cp);
    // Whatever the server said last is not waited for: the driver hunts for its frames.
    for (uint32_t start = ticks(); out_pending() && ticks() - start < kCarrierWait;) idle();
    fin_sioint();
    tool_printf("IPXSTA: connecté, lancement de %s\n"_cp, argv[4]);
    dos::execvp(argv[4], argv + 4);
    tool_print("IPXSTA: lancement impossible\n");
    return 1;
}
