/*
 * Saves the vectors of interrupts 2Fh and 7Ah and points them at handlers that lead a game to one
 * shared entry, which calls the driver's dispatcher, until the saved vectors are put back.
 */
#include "drivers/common/instipx.h"

namespace {

constexpr uint8_t kMultiplexVector = 0x2F;
constexpr uint8_t kIpxVector = 0x7A;
constexpr uint8_t kIpxMultiplexId = 0x7A;

dos::FarPtr old_int2f{};
dos::FarPtr old_int7a{};
bool installed = false;

}  // namespace

void ipx_entry(dos::Regs& r) {
    // The game's data segment comes back whatever the dispatcher does.
    uint16_t ds = r.ds;
    ipxdriver(r);
    r.ds = ds;
}

void ipx_int7a(dos::Regs& r) {
    ipx_entry(r);
}

void ipx_int2f(dos::Regs& r) {
    if (r.ah() != kIpxMultiplexId) {
        // Calls for other multiplex numbers go on to the handler found at installation.
        dos::chain(old_int2f, r);
        return;
    }
    if (r.al() != 0) return;
    r.set_al(0xFF);
    dos::FarPtr entry = dos::far_address(ipx_entry);
    r.es = entry.seg;
    r.di = entry.off;
}

void install_IPX() {
    // A second installation would save our own handlers as the old ones, and ipx_int2f would then
    // chain to itself.
    if (installed) return;
    old_int2f = dos::getvect(kMultiplexVector);
    old_int7a = dos::getvect(kIpxVector);
    dos::setvect(kMultiplexVector, dos::far_address(ipx_int2f));
    dos::setvect(kIpxVector, dos::far_address(ipx_int7a));
    installed = true;
}

void uninstall_IPX() {
    if (!installed) return;
    dos::setvect(kMultiplexVector, old_int2f);
    dos::setvect(kIpxVector, old_int7a);
    installed = false;
}
