/*
 * Carries IPX calls over OPX serial frames. ipxdriver routes a call to its handler: opening puts a
 * socket in sock_tab, listen lists ECBs under it, send turns a fragment into a frame before it
 * returns. Received bytes enter through recv_byte and end in put_in_ECB, which assembles frames
 * and fills a listening ECB. On station 0 they wait in a ring until relinquish drains it;
 * elsewhere they go straight through. The game's side holds IPXMASKED while it changes the ring or
 * the ECB lists, which the receiving side also uses.
 */
#include "drivers/ipx/ipxquake.h"

#include <cstring>
#include <vector>

#include "drivers/common/opx.h"
#include "lib/console/console.h"
#include "pc/api/conio.h"
#include "pc/api/memory.h"
#include "pc/api/sound.h"
#include "pc/cp437.h"

namespace {

constexpr uint8_t kNet[4] = {0x12, 0x06, 0x19, 0x61};
constexpr uint8_t kNode[5] = {0x26, 0x04, 0x09, 0x94, 0x64};
constexpr uint16_t kDynamicSocket = 0x4949;
// Wraps an index because BUFRX_SIZE is a power of two: 4095 + 1 masked with 4095 gives 0.
constexpr uint16_t kRingMask = BUFRX_SIZE - 1;
// A payload holds the destination and the source socket before the data.
constexpr uint16_t kSocketsSize = 4;
constexpr uint16_t kSendFrom = 26;
constexpr uint16_t kSetupBufferSize = 100;
constexpr int kEscape = 27;

uint8_t station = 0;
uint8_t inet_adr[IPXADR_SIZE] = {0x12, 0x06, 0x19, 0x61, 0x26, 0x04, 0x09, 0x94, 0x64, 0, 0, 0};

uint16_t sock_tab[QUAKE_SOCKETS];
std::vector<dos::FarPtr> sock_ecbs[QUAKE_SOCKETS];
uint16_t next_dynsock = 0;

uint8_t bufrx[BUFRX_SIZE];
uint16_t bufin = 0;
uint16_t rx_tail = 0;
uint16_t rx_held = 0;

uint8_t opx_frame[OPX_FRAME_SIZE];

void clear_slot(int16_t i) {
    IPXMASKED m;
    sock_tab[i] = 0;
    sock_ecbs[i].clear();
    sock_ecbs[i].shrink_to_fit();
}

// The free slot is looked for first, so with ten sockets open even a socket already in the table
// gets 0xFE. Otherwise reopening one keeps its slot and its ECBs. Socket 0 asks for a number,
// returned in DX: 0x4949, then 0x494A.
void open_socket(dos::Regs& r) {
    int16_t free_slot = idx_socket(0);
    if (free_slot < 0) {
        r.ax = 0xFE;
        return;
    }
    uint16_t socket = r.dx;
    if (socket == 0) socket = static_cast<uint16_t>(kDynamicSocket + next_dynsock++);
    if (idx_socket(socket) < 0) sock_tab[free_slot] = socket;
    r.dx = socket;
}

void close_socket(dos::Regs& r) {
    // 0 marks a free slot in sock_tab, so it cannot name a socket to close.
    if (r.dx == 0) return;
    int16_t i = idx_socket(r.dx);
    if (i >= 0) clear_slot(i);
}

void local_target(dos::Regs& r) {
    const uint8_t* from = ipx_far(r.es, static_cast<uint16_t>(r.si + IPXADR_NODE), IPX_NODE_SIZE);
    uint8_t* to = ipx_far(r.es, r.di, IPX_NODE_SIZE);
    if (from != nullptr && to != nullptr) std::memmove(to, from, IPX_NODE_SIZE);
    r.cx = 1000;
}

void listen(dos::Regs& r) {
    dos::FarPtr ecb{r.es, r.si};
    uint8_t* e = ecb_bytes(ecb);
    uint16_t socket = e == nullptr ? 0 : le::get16(e + ECB_SOCKET);
    int16_t slot = socket == 0 ? -1 : idx_socket(socket);
    if (slot < 0) {
        r.ax = 0xFF;
        return;
    }
    bool listed = false;
    // Linear addresses are compared because 1000:0010 and 1001:0000 are the same memory. An ECB
    // stays listed after a delivery, so without this test the list would grow with each new
    // listen.
    for (dos::FarPtr p : sock_ecbs[slot]) listed = listed || p.linear() == ecb.linear();
    if (!listed) {
        IPXMASKED m;
        sock_ecbs[slot].push_back(ecb);
    }
    // put_in_ECB later writes just the last node byte and the socket of the source, so the rest is
    // laid down here, before the ECB is marked as listening.
    if (uint8_t* h = ecb_header(ecb)) std::memcpy(h + IPXH_SOURCE, inet_adr, IPX_NETNODE_SIZE);
    e[ECB_INUSE] = ECB_LISTENING;
}

void send(dos::Regs& r) {
    dos::FarPtr ecb{r.es, r.si};
    uint8_t* e = ecb_bytes(ecb);
    if (e == nullptr) return;
    e[ECB_INUSE] = ECB_SENDING;
    uint16_t size = 0;
    if (uint8_t* h = ecb_header(ecb, &size)) {
        // The two sockets are written over the last four header bytes, right before the data, so
        // that the payload is one run: a 130-byte fragment goes out as 104 bytes, 4 of sockets and
        // 100 of data.
        std::memmove(h + kSendFrom, h + IPXH_DEST + IPXADR_SOCKET, 2);
        std::memcpy(h + kSendFrom + 2, e + ECB_SOCKET, 2);
        send_OPXpacket(h[IPXH_DEST + IPXADR_NODE + 5] & 0x0F, station & 0x0F, h + kSendFrom,
                       static_cast<uint16_t>(size - kSendFrom));
    }
    e[ECB_CC] = 0;
    e[ECB_INUSE] = ECB_DONE;
}

// An open socket passes when at least one of its ECBs is listening. With no socket open the answer
// is true, and relinquish then drains the ring into put_in_ECB, which drops the frames.
bool every_socket_listens() {
    for (uint16_t i = 0; i < QUAKE_SOCKETS; ++i) {
        if (sock_tab[i] == 0) continue;
        bool armed = false;
        for (dos::FarPtr p : sock_ecbs[i]) {
            const uint8_t* e = ecb_bytes(p);
            armed = armed || (e != nullptr && e[ECB_INUSE] == ECB_LISTENING);
        }
        if (!armed) return false;
    }
    return true;
}

bool take_byte(uint8_t* b) {
    IPXMASKED m;
    if (rx_held == 0) return false;
    *b = bufrx[rx_tail];
    rx_tail = (rx_tail + 1) & kRingMask;
    --rx_held;
    return true;
}

void empty_socket_table() {
    for (int16_t i = 0; i < static_cast<int16_t>(QUAKE_SOCKETS); ++i) clear_slot(i);
}

// The sockets are checked again after each delivered frame, since that delivery may have used up
// the last listening ECB. What is left stays in the ring for a later call.
void relinquish() {
    if (station != 0) return;
    while (rx_held != 0) {
        if (!every_socket_listens()) return;
        uint8_t b = 0;
        while (take_byte(&b)) {
            if (put_in_ECB(b)) break;
        }
    }
}

}  // namespace

void reset_ipxquake() {
    empty_socket_table();
    IPXMASKED m;
    std::memcpy(inet_adr + IPXADR_NET, kNet, sizeof kNet);
    // kNode has five bytes: the sixth, the station number, survives the reset.
    std::memcpy(inet_adr + IPXADR_NODE, kNode, sizeof kNode);
    bufin = rx_tail = rx_held = 0;
    reset_OPXrecv();
}

void set_ipx_station(uint8_t s) {
    station = s;
    inet_adr[IPXADR_NODE + 5] = s;
}

const uint8_t* local_inet_adr() {
    return inet_adr;
}

int16_t idx_socket(uint16_t s) {
    for (uint16_t i = 0; i < QUAKE_SOCKETS; ++i) {
        if (sock_tab[i] == s) return static_cast<int16_t>(i);
    }
    return -1;
}

uint16_t rx_count() {
    return rx_held;
}

// Returns 0 in mid-frame as well as for a dropped frame: damaged, without its two sockets, for a
// socket that is not open, or with no ECB listening.
int16_t put_in_ECB(uint8_t b) {
    if (!recv_OPXbyte(b, opx_frame, sizeof opx_frame)) return 0;
    if (!OPX_frame_ok(opx_frame)) return 0;
    uint16_t n = OPX_frame_payload_size(opx_frame);
    if (n < kSocketsSize) return 0;
    const uint8_t* payload = opx_frame + OPX_HEADER_SIZE;
    uint16_t socket = le::get16(payload);
    int16_t slot = socket == 0 ? -1 : idx_socket(socket);
    if (slot < 0) return 0;
    for (dos::FarPtr ecb : sock_ecbs[slot]) {
        uint8_t* e = ecb_bytes(ecb);
        if (e == nullptr || e[ECB_INUSE] != ECB_LISTENING) continue;
        uint16_t size = 0;
        uint8_t* h = ecb_header(ecb, &size);
        // Too short for the IPX header: it never takes a frame, the next one may.
        if (h == nullptr) continue;
        // A frame too long for the first usable ECB is dropped, not tried on the next, and the ECB
        // goes on listening.
        if (IPXH_SIZE + (n - kSocketsSize) > size) return 0;
        OPXHEADER oh = decode_OPXheader(opx_frame);
        // The source socket ends the IPX header, so one copy places it and the data behind it.
        // With n = 104 that is 102 bytes, and the length field becomes 130, high byte first.
        std::memcpy(h + IPXH_SOURCE + IPXADR_SOCKET, payload + 2, n - 2);
        le::put16(h + IPXH_LENGTH, ShortSwap(static_cast<uint16_t>(n + 26)));
        uint8_t* dest = h + IPXH_DEST;
        if (oh.dest == OPX_BROADCAST) {
            std::memset(dest + IPXADR_NET, 0, 4);
            std::memset(dest + IPXADR_NODE, 0xFF, IPX_NODE_SIZE);
        } else {
            std::memcpy(dest, inet_adr, IPX_NETNODE_SIZE);
            dest[IPXADR_NODE + 5] = oh.dest;
        }
        le::put16(dest + IPXADR_SOCKET, socket);
        h[IPXH_SOURCE + IPXADR_NODE + 5] = oh.source;
        std::memcpy(e + ECB_IMMEDADDR, h + IPXH_SOURCE + IPXADR_NODE, IPX_NODE_SIZE);
        e[ECB_CC] = 0;
        // Set last: whoever polls this flag, as Setup_ipxdriver does, then finds the packet and
        // its addresses complete.
        e[ECB_INUSE] = ECB_DONE;
        return 1;
    }
    return 0;
}

void ipxdriver(dos::Regs& r) {
    // Events and the interval marker: success, no service.
    static const IpxServices services{open_socket, close_socket, local_target, send,
                                      listen,      relinquish,   inet_adr};
    ipx_dispatch(r, services);
}

void recv_byte(uint16_t v) {
    if (v > 0xFF) return;
    if (station != 0) {
        put_in_ECB(static_cast<uint8_t>(v));
        return;
    }
    // A full ring, 4095 bytes, drops the new byte and keeps the old ones.
    if (rx_held >= BUFRX_SIZE - 1) return;
    bufrx[bufin] = static_cast<uint8_t>(v);
    bufin = (bufin + 1) & kRingMask;
    ++rx_held;
}

void change_DCD() {}

int16_t Setup_ipxdriver() {
    empty_socket_table();
    if (station == 0) return 1;
    dos::Regs r{};
    r.bx = IPX_OPEN_SOCKET;
    r.dx = QUAKE_SERVER_SOCKET;
    ipxdriver(r);
    tool_print("Attente du démarrage du serveur QUAKE ..."_cp);

    // The driver's own ECB and buffer: conventional memory, where the receiver writes.
    auto* ecb = static_cast<uint8_t*>(dos::farmalloc(ECB_SIZE + kSetupBufferSize));
    int16_t result = 1;
    if (ecb != nullptr) {
        dos::FarPtr at = dos::far_of(ecb);
        dos::FarPtr buffer = dos::FarPtr::from_linear(at.linear() + ECB_SIZE);
        // A round waits for one frame. If its sender is not station 0, the ECB is wiped and
        // listened on again; listen then finds it in the list already.
        for (;;) {
            std::memset(ecb, 0, ECB_SIZE + kSetupBufferSize);
            le::put16(ecb + ECB_SOCKET, QUAKE_SERVER_SOCKET);
            le::put16(ecb + ECB_FRAGCOUNT, 1);
            le::put16(ecb + ECB_FRAG, buffer.off);
            le::put16(ecb + ECB_FRAG + 2, buffer.seg);
            le::put16(ecb + ECB_FRAG + 4, kSetupBufferSize);
            dos::Regs l{};
            l.bx = IPX_LISTEN;
            l.es = at.seg;
            l.si = at.off;
            ipxdriver(l);
            bool escaped = false;
            while (ecb[ECB_INUSE] != ECB_DONE && !escaped) {
                tool_print(".");
                if (conio::kbhit()) escaped = conio::getch() == kEscape;
                if (!escaped) dos::delay(1000);
            }
            if (escaped) {
                tool_print("\n");
                result = 0;
                break;
            }
            if (ecb[ECB_IMMEDADDR + 5] == 0) {
                tool_print("\nServeur QUAKE prêt\n"_cp);
                break;
            }
        }
        // Nothing may write into it once it is freed.
        {
            IPXMASKED m;
            // Closing the socket empties its ECB list, so put_in_ECB can no longer reach the block
            // when it is freed.
            r.bx = IPX_CLOSE_SOCKET;
            r.dx = QUAKE_SERVER_SOCKET;
            ipxdriver(r);
        }
        dos::farfree(ecb);
    } else {
        r.bx = IPX_CLOSE_SOCKET;
        r.dx = QUAKE_SERVER_SOCKET;
        ipxdriver(r);
    }
    return result;
}
