/*
 * Turns the far pointers a game passes in registers and ECBs into host pointers checked against
 * the first megabyte, and routes calls by function number. ecb_header builds on ecb_fragment, and
 * both rest on ipx_far for their bounds. The dispatcher keeps no state: its handlers come in with
 * the call.
 */
#include "drivers/common/ipxrec.h"

#include <cstring>

#include "pc/api/memory.h"

namespace {

constexpr uint32_t kMemoryTop = 0x100000;

void serve(void (*function)(dos::Regs&), dos::Regs& r) {
    if (function != nullptr) function(r);
}

}  // namespace

uint16_t ShortSwap(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint8_t* ipx_far(uint16_t seg, uint16_t off, uint32_t n) {
    uint32_t lin = (uint32_t{seg} << 4) + off;
    // FFFF:0010 gives linear 100000h and is refused. Once lin is below the top the subtraction
    // cannot wrap, while lin + n could for a huge n.
    if (lin >= kMemoryTop || n > kMemoryTop - lin) return nullptr;
    return static_cast<uint8_t*>(dos::MK_FP(seg, off));
}

bool ecb_fragment(dos::FarPtr ecb, uint16_t i, uint8_t** addr, uint16_t* size) {
    const uint8_t* e = ipx_far(ecb, ECB_FRAG);
    if (e == nullptr || i >= le::get16(e + ECB_FRAGCOUNT)) return false;
    // Descriptor 1 lies 36 + 6 = 42 bytes into the ECB; the cast wraps the offset within the
    // segment.
    const uint8_t* d = ipx_far(
        ecb.seg, static_cast<uint16_t>(ecb.off + ECB_FRAG + i * FRAGDESC_SIZE), FRAGDESC_SIZE);
    if (d == nullptr) return false;
    uint16_t n = le::get16(d + 4);
    uint8_t* p = ipx_far(le::get16(d + 2), le::get16(d), n);
    if (p == nullptr) return false;
    *addr = p;
    *size = n;
    return true;
}

uint8_t* ecb_header(dos::FarPtr ecb, uint16_t* size) {
    uint8_t* p = nullptr;
    uint16_t n = 0;
    if (!ecb_fragment(ecb, 0, &p, &n) || n < IPXH_SIZE) return nullptr;
    if (size != nullptr) *size = n;
    return p;
}

void ipx_dispatch(dos::Regs& r, const IpxServices& s) {
    const uint16_t function = r.bx;
    // Cleared before the handler runs, so that a handler can leave its own result in AX.
    r.ax = 0;
    switch (function) {
        case IPX_OPEN_SOCKET:
            serve(s.open_socket, r);
            break;
        case IPX_CLOSE_SOCKET:
            serve(s.close_socket, r);
            break;
        case IPX_GET_LOCAL_TARGET:
            serve(s.local_target, r);
            break;
        case IPX_SEND_PACKET:
            serve(s.send, r);
            break;
        case IPX_LISTEN:
            serve(s.listen, r);
            break;
        case IPX_GET_INTERNET_ADDRESS:
            get_internet_address(r, s.address);
            break;
        case IPX_RELINQUISH:
            if (s.relinquish != nullptr) s.relinquish();
            break;
        default:
            break;
    }
}

// Writes nothing when the 10 bytes at ES:SI do not fit; address must point to 10 readable bytes.
void get_internet_address(dos::Regs& r, const uint8_t* address) {
    if (uint8_t* p = ipx_far(r.es, r.si, IPX_NETNODE_SIZE))
        std::memcpy(p, address, IPX_NETNODE_SIZE);
}
