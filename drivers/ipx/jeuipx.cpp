/*
 * Serves a game's IPX calls by carrying its packets as OPX frames on the serial line. Listening
 * ECBs gather in one list; the receiver works on them through the ecb_target callbacks, which
 * claim an ECB, hand out its fragments, then fill in its header and complete it, or release it.
 * Sending runs in the caller and finishes before the call returns. The list is shared with the
 * serial interrupt, so its changes are made under IPXMASKED, and reset_jeuipx must run before the
 * receiver can use it.
 */
#include "drivers/ipx/jeuipx.h"

#include <cstring>
#include <vector>

#include "drivers/common/opx.h"
#include "drivers/common/serial2i.h"

namespace {

constexpr uint8_t kNet[4] = {0x61, 0x19, 0x06, 0x12};
// Five of the six node bytes; the sixth is the station number, which set_ipx_station writes.
constexpr uint8_t kNode[5] = {0x04, 0x09, 0x5E, 0x1A, 0x04};
constexpr uint16_t kDefaultSocket = 0x4949;
constexpr uint16_t kWar2Retail12 = 2;

IPXVARIANT variant = IPXVARIANT::link;
uint16_t war2_version = 0;
uint8_t station = 0;
uint8_t inet_adr[IPXADR_SIZE] = {0x61, 0x19, 0x06, 0x12, 0x04, 0x09, 0x5E, 0x1A, 0x04, 0, 0, 0};
// A position in this list is the target number given to the receiver. Listening again appends
// nothing, so numbers stay valid until the list is emptied.
std::vector<dos::FarPtr> ecb_tab;

bool listed(dos::FarPtr ecb) {
    for (dos::FarPtr p : ecb_tab) {
        if (p.linear() == ecb.linear()) return true;
    }
    return false;
}

void open_socket(dos::Regs& r) {
    {
        IPXMASKED m;
        ecb_tab.clear();
        ecb_tab.shrink_to_fit();
    }
    // The caller gets the socket back in DX, so a request for 0 learns that it was given 4949h.
    uint16_t socket = r.dx == 0 ? kDefaultSocket : r.dx;
    le::put16(inet_adr + IPXADR_SOCKET, socket);
    r.dx = socket;
}

void listen(dos::Regs& r) {
    dos::FarPtr ecb{r.es, r.si};
    uint8_t* e = ecb_bytes(ecb);
    if (e == nullptr) return;
    // An ECB handed over again keeps its place; a second entry would make the list grow with each
    // packet received.
    if (!listed(ecb)) {
        IPXMASKED m;
        ecb_tab.push_back(ecb);
    }
    uint16_t size = 0;
    if (uint8_t* h = ecb_header(ecb, &size)) {
        // Clears what an earlier packet left behind the header, so a shorter one is not followed
        // by old bytes.
        if (variant == IPXVARIANT::war2) std::memset(h + IPXH_SIZE, 0, size - IPXH_SIZE);
        std::memcpy(h + IPXH_DEST, inet_adr, IPXADR_SIZE);
        std::memcpy(h + IPXH_SOURCE, inet_adr, IPXADR_SIZE);
    }
    // Set last: from here on the interrupt may claim the ECB, whose header must be ready by then.
    e[ECB_INUSE] = ECB_LISTENING;
}

// The frame's header and the sum, around the game's bytes queued as they stand.
void send(dos::Regs& r) {
    dos::FarPtr ecb{r.es, r.si};
    uint8_t* e = ecb_bytes(ecb);
    if (e == nullptr) return;
    e[ECB_INUSE] = ECB_SENDING;
    uint16_t first_size = 0;
    uint8_t* h = ecb_header(ecb, &first_size);
    if (h != nullptr) {
        uint16_t length = 0;
        uint16_t nfrag = 1;
        // The link variant adds up the fragments it can reach; Warcraft II sends from the first
        // one alone, whole for version 2 and trimmed otherwise.
        if (variant == IPXVARIANT::link) {
            nfrag = le::get16(e + ECB_FRAGCOUNT);
            for (uint16_t i = 0; i < nfrag; ++i) {
                uint8_t* p = nullptr;
                uint16_t n = 0;
                if (ecb_fragment(ecb, i, &p, &n)) length = static_cast<uint16_t>(length + n);
            }
        } else {
            length =
                war2_version == kWar2Retail12 ? first_size : war2_trimmed_length(h, first_size);
        }
        le::put16(h + IPXH_LENGTH, length);
        // The IPX header stays off the line, since the receiving side rebuilds it. A length of 130
        // with a 30-byte header leaves 100 payload bytes and an OPX length of 107.
        uint16_t payload = length >= IPXH_SIZE ? static_cast<uint16_t>(length - IPXH_SIZE) : 0;

        OPXHEADER oh{};
        oh.length = static_cast<uint16_t>(payload + OPX_MIN_LENGTH);
        // The last node byte names the destination station; a broadcast node ends in FFh, which
        // masks to 15, the OPX broadcast number.
        oh.dest = h[IPXH_DEST + IPXADR_NODE + 5] & 0x0F;
        oh.source = station & 0x0F;
        oh.length_lsb = static_cast<uint8_t>(oh.length & 0xFF);
        uint8_t head[OPX_HEADER_SIZE];
        encode_OPXheader(oh, head);
        // Computed after encoding, because it covers the four bytes just laid out.
        head[4] = calc_checksum(head, 4);
        const uint8_t marker[2] = {OPX_SFANION0, OPX_SFANION1};
        OPX_write(marker, 2);
        OPX_write(head, OPX_HEADER_SIZE);

        uint16_t left = payload;
        uint16_t sum = 0;
        for (uint16_t i = 0; i < nfrag && left != 0; ++i) {
            uint8_t* p = nullptr;
            uint16_t n = 0;
            // A fragment refused here was also left out of the length above, so the count and the
            // bytes sent agree.
            if (!ecb_fragment(ecb, i, &p, &n)) continue;
            if (i == 0) {
                p += IPXH_SIZE;
                n = static_cast<uint16_t>(n - IPXH_SIZE);
            }
            // Cuts the fragment at the announced length, which is how the trimmed zeros are left
            // out.
            if (n > left) n = left;
            // Partial sums add up modulo 65536 to the sum of the whole payload, so the pieces need
            // no gathering buffer.
            sum = static_cast<uint16_t>(sum + OPX_data_sum(p, n));
            OPX_write(p, n);
            left = static_cast<uint16_t>(left - n);
        }
        uint8_t tail[2];
        le::put16(tail, sum);
        OPX_write(tail, 2);
    }
    e[ECB_CC] = 0;
    // Written after the completion code, since a game polling this byte may read the code as soon
    // as it changes. An ECB without a usable header gets here too, with nothing sent.
    e[ECB_INUSE] = ECB_DONE;
}

// The receive target of the direct receiver: the listening ECBs. One whose
// first fragment cannot hold the IPX header never takes a frame, and must
// not stand in front of those that can.
int16_t claim() {
    for (size_t i = 0; i < ecb_tab.size(); ++i) {
        uint8_t* e = ecb_bytes(ecb_tab[i]);
        if (e != nullptr && e[ECB_INUSE] == ECB_LISTENING && ecb_header(ecb_tab[i]) != nullptr) {
            // Marks the ECB as taken, so that another claim passes over it while its frame is
            // arriving.
            e[ECB_INUSE] = ECB_RECEIVING;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

int16_t fragment(int16_t target, uint16_t i, OPXFRAG* out) {
    // The list may have been emptied by open_socket since the claim; the range test turns a stale
    // number into a refusal.
    if (target < 0 || static_cast<size_t>(target) >= ecb_tab.size()) return 0;
    uint8_t* p = nullptr;
    uint16_t n = 0;
    if (!ecb_fragment(ecb_tab[target], i, &p, &n)) return 0;
    out->addr = p;
    out->size = n;
    return 1;
}

// Gives a claimed ECB back without completing it, ready for another frame in the same place in the
// list.
void release(int16_t target) {
    if (target < 0 || static_cast<size_t>(target) >= ecb_tab.size()) return;
    if (uint8_t* e = ecb_bytes(ecb_tab[target])) e[ECB_INUSE] = ECB_LISTENING;
}

// Rebuilds the header that did not travel, from the two station numbers of the OPX header.
// Warcraft II gets both addresses afresh; the link variant relies on those listen put there and
// changes the parts that differ.
void fill_header(int16_t target, uint8_t* h, uint8_t dest, uint8_t source) {
    uint8_t* dnode = h + IPXH_DEST + IPXADR_NODE;
    if (variant == IPXVARIANT::war2) {
        std::memcpy(h + IPXH_DEST, inet_adr, IPXADR_SIZE);
        std::memcpy(h + IPXH_SOURCE, inet_adr, IPXADR_SIZE);
        h[IPXH_SOURCE + IPXADR_NODE + 5] = source;
        // Copied after the source station is in place, so that the ECB's immediate address names
        // the sender.
        if (uint8_t* e = ecb_bytes(ecb_tab[target]))
            std::memcpy(e + ECB_IMMEDADDR, h + IPXH_SOURCE + IPXADR_NODE, IPX_NODE_SIZE);
        h[IPXH_TC] = 0;
        h[IPXH_TYPE] = 4;
    } else {
        h[IPXH_SOURCE + IPXADR_NODE + 5] = source;
        std::memcpy(h + IPXH_DEST + IPXADR_NET, inet_adr + IPXADR_NET, 4);
    }
    // Station 15 becomes the all-FFh node that IPX uses for broadcast; another number, such as 3,
    // goes into the last node byte alone.
    if (dest == OPX_BROADCAST)
        std::memset(dnode, 0xFF, IPX_NODE_SIZE);
    else
        dnode[5] = dest;
}

void complete(int16_t target, uint16_t ipx_length) {
    if (target < 0 || static_cast<size_t>(target) >= ecb_tab.size()) return;
    uint8_t* e = ecb_bytes(ecb_tab[target]);
    if (e == nullptr) return;
    if (uint8_t* h = ecb_header(ecb_tab[target])) le::put16(h + IPXH_LENGTH, ShortSwap(ipx_length));
    e[ECB_CC] = 0;
    // Last, because it hands the buffer back to the game.
    e[ECB_INUSE] = ECB_DONE;
}

const OPXTARGET ecb_target{claim, fragment, release, fill_header, complete};

}  // namespace

void reset_jeuipx(IPXVARIANT v, uint16_t war2_v1_2) {
    variant = v;
    war2_version = war2_v1_2;
    {
        IPXMASKED m;
        ecb_tab.clear();
        // Restores the network and five node bytes, leaving the station number and socket as they
        // were.
        std::memcpy(inet_adr + IPXADR_NET, kNet, sizeof kNet);
        std::memcpy(inet_adr + IPXADR_NODE, kNode, sizeof kNode);
    }
    set_OPXtarget(&ecb_target);
}

void set_ipx_station(uint8_t s) {
    station = s;
    inet_adr[IPXADR_NODE + 5] = s;
}

const uint8_t* local_inet_adr() {
    return inet_adr;
}

uint16_t nb_ecb() {
    return static_cast<uint16_t>(ecb_tab.size());
}

// Keeping one zero preserves the end of a zero-terminated text. With size 100 and the last
// non-zero byte at 59, the result is 61; a fragment that does not end in zero keeps its full size.
uint16_t war2_trimmed_length(const uint8_t* frag, uint16_t size) {
    if (size == 0 || frag[size - 1] != 0) return size;
    uint16_t i = static_cast<uint16_t>(size - 1);
    while (i > IPXH_SIZE - 1 && frag[i] == 0) --i;
    // The search stops at the last header byte. If that is zero too, nothing non-zero was found to
    // trim back to, and the whole size stands.
    if (frag[i] == 0) return size;
    return static_cast<uint16_t>(i + 2);
}

void ipxdriver(dos::Regs& r) {
    // Close, local target, relinquish, events, interval marker: success, no service.
    static const IpxServices services{open_socket, nullptr, nullptr, send,
                                      listen,      nullptr, inet_adr};
    ipx_dispatch(r, services);
}

void recv_byte(uint16_t v) {
    recv_OPXdirect(v);
}

void change_DCD() {}
