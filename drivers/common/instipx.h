// The IPX interface as a game finds it: interrupt 2Fh AX 7A00h answers with the
// far entry, interrupt 7Ah calls it. The driver program provides ipxdriver, the
// dispatcher behind both.
#pragma once

#include <cstdint>

#include "drivers/common/ipxrec.h"
#include "pc/api/cpu.h"

// The dispatcher of the driver program: BX the function, results in AX (DX, CX).
void ipxdriver(dos::Regs& r);

// Hooks 2Fh and 7Ah (the vectors found are kept); uninstall_IPX puts them back.
void install_IPX();
void uninstall_IPX();
void ipx_entry(dos::Regs& r);
void ipx_int2f(dos::Regs& r);
void ipx_int7a(dos::Regs& r);
