// NETLOGIN pseudo passe [irq]: logs in on COM1 (IRQ 4 unless told) the way
// KORVANE does and leaves the call up, so that a driver started next finds
// the line logged in.
#include <cstdlib>

#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "pc/api/conio.h"
#include "pc/api/program.h"
#include "tests/drivers/opxpeer/peer_link.h"

void recv_byte(uint16_t v) {
    opxpeer::rx_push(v);
}
void change_DCD() {}

int program_main(int argc, char* argv[]) {
    if (argc < 3) return 2;
    uint16_t base = adrCOM(1);
    initsio(base, 57600, 8, 0, 1);
    init_sioint(argc > 3 ? static_cast<uint16_t>(std::atoi(argv[3])) : 4, base);
    set_OPXoutput(txnstring);
    uint32_t start = opxpeer::ticks();
    while (!testDCD() && opxpeer::ticks() - start < 10 * opxpeer::TICKS_PER_SECOND) opxpeer::idle();
    bool ok = testDCD() && opxpeer::login(argv[1], argv[2]) == opxpeer::Login::accepted;
    // What is still queued (the password frame) must reach the line first.
    start = opxpeer::ticks();
    while (out_pending() != 0 && opxpeer::ticks() - start < 5 * opxpeer::TICKS_PER_SECOND)
        opxpeer::idle();
    fin_sioint();
    conio::cputs(ok ? "connexion etablie\r\n" : "connexion refusee\r\n");
    return ok ? 0 : 1;
}
