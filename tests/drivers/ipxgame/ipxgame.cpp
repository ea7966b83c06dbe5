// A game as a DOS IPX game would be written: it finds the IPX interface through
// interrupt 2Fh, opens a socket, keeps ECBs listening, finds the other station
// and exchanges a numbered series of packets with it, half of them broadcast.
//   IPXGAME autre socket fragments [mots...]
// fragments: 1 (the whole packet in the first fragment) or 2 (the data split
// over a second one). A last word that is a number of 300 or more is the
// line's speed in bits per second: the series is sent no faster than the
// line carries it (the driver's ring would drop the rest). It prints its arguments, then
// "IPXGAME: N/M paquets de la station S, E erreurs"; status 0 when complete.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/common/ipxrec.h"
#include "lib/console/console.h"
#include "lib/htoi.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/api/program.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr uint16_t kListeners = 32;
constexpr uint16_t kSeries = 24;
constexpr uint16_t kFirstData = 16;  // bytes of data in the first fragment (two-fragment ECBs)
constexpr uint16_t kMaxData = 600;
constexpr uint32_t kTicksPerSecond = 18;
constexpr uint32_t kFindWait = 60 * kTicksPerSecond;
constexpr uint32_t kExchangeWait = 60 * kTicksPerSecond;
constexpr uint32_t kHelloEvery = kTicksPerSecond / 2;
constexpr uint8_t kHello = 'H';
constexpr uint8_t kData = 'D';
// kind, sequence (2), sender's station, data length (2)
constexpr uint16_t kHead = 6;

dos::FarPtr entry{};
uint16_t socket = 0;
uint16_t nfrags = 2;
uint8_t own[IPX_NETNODE_SIZE];
uint8_t other = 0;

struct Ecb {
    uint8_t* e = nullptr;
    uint8_t* f0 = nullptr;
    uint8_t* f1 = nullptr;
    dos::FarPtr at{};
};
Ecb listeners[kListeners];
Ecb sender;

bool got[kSeries];
uint16_t received = 0;
uint16_t errors = 0;
bool heard = false;

void ipx(dos::Regs& r) {
    // Both ways in, as games do: the far entry, and interrupt 7Ah.
    if (r.bx == IPX_RELINQUISH)
        dos::int86(0x7A, r);
    else
        dos::call_far(entry, r);
}

bool make_ecb(Ecb& x) {
    uint16_t f0 = nfrags == 1 ? IPXH_SIZE + kHead + kMaxData : IPXH_SIZE + kHead + kFirstData;
    uint16_t f1 = nfrags == 1 ? 0 : kMaxData;
    auto* block = static_cast<uint8_t*>(dos::farmalloc(ECB_FRAG + 2 * FRAGDESC_SIZE + f0 + f1));
    if (block == nullptr) return false;
    x.e = block;
    x.at = dos::far_of(block);
    x.f0 = block + ECB_FRAG + 2 * FRAGDESC_SIZE;
    x.f1 = x.f0 + f0;
    le::put16(x.e + ECB_SOCKET, socket);
    le::put16(x.e + ECB_FRAGCOUNT, nfrags);
    dos::FarPtr p0 = dos::far_of(x.f0), p1 = dos::far_of(x.f1);
    le::put16(x.e + ECB_FRAG, p0.off);
    le::put16(x.e + ECB_FRAG + 2, p0.seg);
    le::put16(x.e + ECB_FRAG + 4, f0);
    le::put16(x.e + ECB_FRAG + 6, p1.off);
    le::put16(x.e + ECB_FRAG + 8, p1.seg);
    le::put16(x.e + ECB_FRAG + 10, f1);
    return true;
}

void listen(Ecb& x) {
    dos::Regs r{};
    r.bx = IPX_LISTEN;
    r.es = x.at.seg;
    r.si = x.at.off;
    ipx(r);
}

// Never zero: a packet's last byte is data, so no driver trims it.
uint8_t pattern(uint16_t seq, uint16_t i, uint8_t from) {
    return static_cast<uint8_t>((seq * 31 + i * 7 + from * 5) | 1);
}

uint16_t data_size(uint16_t seq) {
    return static_cast<uint16_t>(1 + (seq * 97) % (kMaxData - 1));
}

// The packet's bytes after the IPX header, wherever the fragments put them.
uint8_t& packet_byte(Ecb& x, uint16_t i) {
    uint16_t first = static_cast<uint16_t>(le::get16(x.e + ECB_FRAG + 4) - IPXH_SIZE);
    return i < first ? x.f0[IPXH_SIZE + i] : x.f1[i - first];
}

void send(uint8_t kind, uint16_t seq, bool broadcast) {
    uint16_t n = kind == kData ? data_size(seq) : 0;
    // The packet fills its fragments exactly.
    uint16_t total = kHead + n;
    if (nfrags == 1) {
        le::put16(sender.e + ECB_FRAG + 4, IPXH_SIZE + total);
    } else {
        uint16_t first = total < kFirstData + kHead ? total : kFirstData + kHead;
        le::put16(sender.e + ECB_FRAG + 4, IPXH_SIZE + first);
        le::put16(sender.e + ECB_FRAG + 10, static_cast<uint16_t>(total - first));
    }
    uint8_t* h = sender.f0;
    std::memcpy(h + IPXH_DEST, own, IPX_NETNODE_SIZE);
    if (broadcast)
        std::memset(h + IPXH_DEST + IPXADR_NODE, 0xFF, IPX_NODE_SIZE);
    else
        h[IPXH_DEST + IPXADR_NODE + 5] = other;
    le::put16(h + IPXH_DEST + IPXADR_SOCKET, socket);
    h[IPXH_TYPE] = 4;
    packet_byte(sender, 0) = kind;
    packet_byte(sender, 1) = static_cast<uint8_t>(seq & 0xFF);
    packet_byte(sender, 2) = static_cast<uint8_t>(seq >> 8);
    packet_byte(sender, 3) = own[IPXADR_NODE + 5];
    packet_byte(sender, 4) = static_cast<uint8_t>(n & 0xFF);
    packet_byte(sender, 5) = static_cast<uint8_t>(n >> 8);
    for (uint16_t i = 0; i < n; ++i)
        packet_byte(sender, kHead + i) = pattern(seq, i, own[IPXADR_NODE + 5]);
    dos::Regs r{};
    r.bx = IPX_SEND_PACKET;
    r.es = sender.at.seg;
    r.si = sender.at.off;
    ipx(r);
    if (sender.e[ECB_INUSE] != 0) ++errors;
}

void take(Ecb& x) {
    uint8_t* h = x.f0;
    bool ok = h[IPXH_SOURCE + IPXADR_NODE + 5] == other && x.e[ECB_CC] == 0;
    uint8_t kind = packet_byte(x, 0);
    uint16_t seq = static_cast<uint16_t>(packet_byte(x, 1) | (packet_byte(x, 2) << 8));
    uint16_t n = static_cast<uint16_t>(packet_byte(x, 4) | (packet_byte(x, 5) << 8));
    uint16_t length = static_cast<uint16_t>((h[IPXH_LENGTH] << 8) | h[IPXH_LENGTH + 1]);
    ok = ok && packet_byte(x, 3) == other && n <= kMaxData;
    // A hello may come trimmed of its trailing zeros (ipxwar2): only data say their size.
    if (kind == kData) ok = ok && length == IPXH_SIZE + kHead + n;
    const uint8_t* dnode = h + IPXH_DEST + IPXADR_NODE;
    bool to_all = std::memcmp(dnode, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0;
    ok = ok && (to_all || dnode[5] == own[IPXADR_NODE + 5]);
    if (kind == kData) {
        ok = ok && seq < kSeries && n == data_size(seq) && to_all == (seq % 2 == 1);
        for (uint16_t i = 0; ok && i < n; ++i)
            ok = packet_byte(x, kHead + i) == pattern(seq, i, other);
        if (ok && !got[seq]) {
            got[seq] = true;
            ++received;
        } else {
            ++errors;
        }
    } else if (kind != kHello) {
        ok = false;
    }
    if (!ok && kind != kData) ++errors;
    if (ok) heard = true;
    listen(x);
}

void pump() {
    dos::Regs r{};
    r.bx = IPX_RELINQUISH;
    ipx(r);
    for (Ecb& x : listeners) {
        if (x.e[ECB_INUSE] == 0) take(x);
    }
}

uint32_t ticks() {
    return dos::bios_ticks();
}

void idle() {
    dos::Regs r{};
    r.ax = 0x1680;
    dos::int86(0x2F, r);
}

}  // namespace

int program_main(int argc, char* argv[]) {
    tool_print("IPXGAME:");
    for (int i = 1; i < argc; ++i) tool_printf(" [%s]", argv[i]);
    tool_print("\n");
    if (argc < 4) {
        tool_print("IPXGAME autre socket fragments [mots...]\n");
        return 2;
    }
    other = static_cast<uint8_t>(std::atoi(argv[1]));
    socket = static_cast<uint16_t>(htoi(argv[2]));
    nfrags = std::atoi(argv[3]) == 1 ? 1 : 2;
    uint32_t bps = 57600;
    if (argc > 4 && std::atol(argv[argc - 1]) >= 300)
        bps = static_cast<uint32_t>(std::atol(argv[argc - 1]));

    dos::Regs r{};
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    if (r.al() != 0xFF) {
        tool_print("IPXGAME: pas d'IPX\n");
        return 2;
    }
    entry = dos::FarPtr{r.es, r.di};
    r = {};
    r.bx = IPX_OPEN_SOCKET;
    r.dx = socket;
    ipx(r);
    socket = r.dx;
    for (Ecb& x : listeners) {
        if (!make_ecb(x)) return 2;
        listen(x);
    }
    if (!make_ecb(sender)) return 2;
    r = {};
    r.bx = IPX_GET_INTERNET_ADDRESS;
    // own lives in the program's data, not in conventional memory: use an ECB's room.
    uint8_t* room = sender.f1;
    dos::FarPtr rp = dos::far_of(room);
    r.es = rp.seg;
    r.si = rp.off;
    ipx(r);
    std::memcpy(own, room, IPX_NETNODE_SIZE);
    tool_printf("IPXGAME: station %u, socket %04X\n", own[IPXADR_NODE + 5], socket);

    uint32_t start = ticks(), last = start - kHelloEvery;
    while (!heard) {
        pump();
        if (ticks() - start >= kFindWait) {
            tool_print("IPXGAME: l'autre station ne répond pas\n"_cp);
            return 1;
        }
        if (ticks() - last >= kHelloEvery) {
            send(kHello, 0, false);
            last = ticks();
        }
        idle();
    }
    // At most a packet a tick, and no faster than the line: its frame (OPX
    // marker, header and sum around the game's bytes) in ticks, rounded up.
    uint16_t sent = 0;
    uint32_t gap = 1;
    start = ticks();
    last = start;
    while ((sent < kSeries || received < kSeries) && ticks() - start < kExchangeWait) {
        pump();
        if (sent < kSeries && ticks() - last >= gap) {
            send(kData, sent, sent % 2 == 1);
            uint32_t bits = (9u + kHead + data_size(sent)) * 10u;
            gap = (bits * 182u + bps * 10u - 1) / (bps * 10u);
            if (gap < 1) gap = 1;
            ++sent;
            last = ticks();
        }
        idle();
    }
    // The other side may still need a hello to start.
    for (uint32_t t = ticks(); ticks() - t < kTicksPerSecond;) {
        pump();
        idle();
    }
    tool_printf("IPXGAME: %u/%u paquets de la station %u, %u erreurs\n", received, kSeries, other,
                errors);
    return received == kSeries && errors == 0 ? 0 : 1;
}
