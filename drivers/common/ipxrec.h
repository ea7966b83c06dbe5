// The IPX records as they lie in a game's memory (IPXADDRESS, IPXHEADER,
// FRAGDESC, ECB), read and written at their byte offsets.
#pragma once

#include <cstdint>

#include "lib/le.h"  // the words of the records
#include "pc/api/cpu.h"

// IPXADDRESS: net, node, socket (network byte order).
constexpr uint16_t IPXADR_NET = 0;
constexpr uint16_t IPXADR_NODE = 4;
constexpr uint16_t IPXADR_SOCKET = 10;
constexpr uint16_t IPXADR_SIZE = 12;
constexpr uint16_t IPX_NETNODE_SIZE = 10;
constexpr uint16_t IPX_NODE_SIZE = 6;

// IPXHEADER, at the start of an ECB's first fragment.
constexpr uint16_t IPXH_CHECKSUM = 0;
constexpr uint16_t IPXH_LENGTH = 2;
constexpr uint16_t IPXH_TC = 4;
constexpr uint16_t IPXH_TYPE = 5;
constexpr uint16_t IPXH_DEST = 6;
constexpr uint16_t IPXH_SOURCE = 18;
constexpr uint16_t IPXH_SIZE = 30;

// ECB and its fragment descriptors (far address offset, segment, size).
constexpr uint16_t ECB_LINK = 0;
constexpr uint16_t ECB_ESR = 4;
constexpr uint16_t ECB_INUSE = 8;
constexpr uint16_t ECB_CC = 9;
constexpr uint16_t ECB_SOCKET = 10;
constexpr uint16_t ECB_IMMEDADDR = 28;
constexpr uint16_t ECB_FRAGCOUNT = 34;
constexpr uint16_t ECB_FRAG = 36;
constexpr uint16_t FRAGDESC_SIZE = 6;
constexpr uint16_t ECB_SIZE = ECB_FRAG + FRAGDESC_SIZE;

constexpr uint8_t ECB_SENDING = 0xFF;
constexpr uint8_t ECB_LISTENING = 0xFE;
constexpr uint8_t ECB_RECEIVING = 0xFA;
constexpr uint8_t ECB_DONE = 0x00;

// The function numbers in BX.
enum : uint16_t {
    IPX_OPEN_SOCKET = 0x00,
    IPX_CLOSE_SOCKET = 0x01,
    IPX_GET_LOCAL_TARGET = 0x02,
    IPX_SEND_PACKET = 0x03,
    IPX_LISTEN = 0x04,
    IPX_GET_INTERNET_ADDRESS = 0x09,
    IPX_RELINQUISH = 0x0A,
};

uint16_t ShortSwap(uint16_t v);

// Host view of n bytes of conventional memory at seg:off; null when they run
// past the first megabyte (a game's pointer is never trusted further).
uint8_t* ipx_far(uint16_t seg, uint16_t off, uint32_t n);
inline uint8_t* ipx_far(dos::FarPtr p, uint32_t n) {
    return ipx_far(p.seg, p.off, n);
}

// The ECB itself (its fixed part and first descriptor), or null.
inline uint8_t* ecb_bytes(dos::FarPtr ecb) {
    return ipx_far(ecb, ECB_SIZE);
}

// Interrupts off for a scope, as they were after it: the dispatchers change the
// lists that the serial interrupt reads this way.
class IPXMASKED {
  public:
    IPXMASKED() : was_on_(dos::interrupts_enabled()) { dos::disable(); }
    ~IPXMASKED() {
        if (was_on_) dos::enable();
    }
    IPXMASKED(const IPXMASKED&) = delete;
    IPXMASKED& operator=(const IPXMASKED&) = delete;

  private:
    bool was_on_;
};

// Function 09h: the network and node of address to the 10 bytes at ES:SI.
void get_internet_address(dos::Regs& r, const uint8_t* address);

// What a dispatcher serves; a null entry is a function it answers with
// success and nothing done, as it does every function not listed here.
struct IpxServices {
    void (*open_socket)(dos::Regs& r);
    void (*close_socket)(dos::Regs& r);
    void (*local_target)(dos::Regs& r);
    void (*send)(dos::Regs& r);
    void (*listen)(dos::Regs& r);
    void (*relinquish)();
    const uint8_t* address;  // for function 09h
};

// One call through the interface: AX starts at 0, BX selects the function.
void ipx_dispatch(dos::Regs& r, const IpxServices& s);

// An ECB's fragment i: its bytes and size; false when the ECB has no such
// fragment or it lies outside memory.
bool ecb_fragment(dos::FarPtr ecb, uint16_t i, uint8_t** addr, uint16_t* size);
// The first fragment when it can hold the IPX header, else null.
uint8_t* ecb_header(dos::FarPtr ecb, uint16_t* size = nullptr);
