#include "pc/ipx_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/le.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dosbox.h"
#include "pc/ipx_tunnel.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint16_t kHeader = 30;          // the IPX header in front of every packet
constexpr uint16_t kFramePayload = 2048;  // what one frame on the line carries
constexpr uint16_t kQuakeSockets = 4;     // the two sockets that lead ipxquake's frames
constexpr uint16_t kBuffer = kHeader + kFramePayload;
constexpr uint16_t kEcbSize = 42;  // one fragment
constexpr uint16_t kListenersPerSocket = 16;
constexpr size_t kMaxSockets = 4;
// The sockets the drivers name themselves: what the one-socket dispatcher
// gives a game that opens socket 0, and Quake's, which ipxquake waits on.
constexpr uint16_t kDefaultSocket = 0x4949;
constexpr uint16_t kQuakeSocket = 0x9065;
constexpr int kDatagramsPerTurn = 256;
// The longest a turn lets the machine wait: it wakes for a datagram, the
// line or the driver's interrupts, and the next timer tick ends it anyway.
constexpr uint64_t kTurnNs = 60'000'000;
// A listen that stays mid-frame this long lost its frame (a socket opened
// meanwhile made the driver forget it): it is posted again.
constexpr uint64_t kStuckNs = 5'000'000'000;

// ECB and header offsets.
constexpr uint16_t kInuse = 8, kSocket = 10, kImmediate = 28, kFragCount = 34, kFrag = 36;
constexpr uint16_t kLength = 2, kDestNet = 6, kDestNode = 10, kSrcSocket = 28;
constexpr uint8_t kListening = 0xFE, kReceiving = 0xFA, kDone = 0x00;

constexpr uint16_t kOpen = 0x00, kClose = 0x01, kSend = 0x03, kListen = 0x04, kAddress = 0x09,
                   kRelinquish = 0x0A;

using ipx_tunnel::be16;
using ipx_tunnel::put_be16;
bool all_of(const uint8_t* p, size_t n, uint8_t v) {
    return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
}

FarPtr offset(FarPtr p, uint32_t by) {
    // The sum is made on the linear address, so a carry out of the 16-bit offset isn't lost.
    return FarPtr::from_linear(p.linear() + by);
}

// Interrupts off for a scope, as they were after it.
class Masked {
  public:
    explicit Masked(Cpu& cpu) : cpu_(cpu), was_(cpu.interrupts_enabled()) {
        cpu_.set_interrupt_flag(false);
    }
    // Puts back the state it found rather than simply enabling interrupts, so scopes can nest.
    ~Masked() { cpu_.set_interrupt_flag(was_); }
    Masked(const Masked&) = delete;
    Masked& operator=(const Masked&) = delete;

  private:
    Cpu& cpu_;
    bool was_;
};

}  // namespace

IpxBridge::IpxBridge(Machine& m) : m_(m) {}

std::unique_ptr<IpxBridge> IpxBridge::start(Machine& m) {
    std::unique_ptr<IpxBridge> b(new IpxBridge(m));
    // On failure the destructor cleans up whatever setup() had got so far, which is why it tests
    // entry_, block_ and fd_ before using them.
    if (!b->setup()) return nullptr;
    return b;
}

uint8_t* IpxBridge::host(FarPtr p, uint32_t n) {
    return m_.memory().host(p.linear(), n);
}

// The function number goes in BX, the ECB or buffer in ES:SI and the socket in DX. The answer is
// AX; callers that want the driver's status look at its low byte.
uint16_t IpxBridge::ipx(uint16_t function, FarPtr es_si, uint16_t dx, uint16_t* dx_out) {
    Regs r{};
    r.bx = function;
    r.es = es_si.seg;
    r.si = es_si.off;
    r.dx = dx;
    // As games do: the yield through interrupt 7Ah, the rest through the entry.
    if (function == kRelinquish)
        m_.cpu().interrupt(0x7A, r);
    else
        m_.cpu().call_far(entry_, r);
    if (dx_out) *dx_out = r.dx;
    return r.ax;
}

bool IpxBridge::setup() {
    Regs r{};
    r.ax = 0x7A00;
    m_.cpu().interrupt(0x2F, r);
    if (r.al() != 0xFF) return false;
    entry_ = FarPtr{r.es, r.di};

    block_ = m_.heap().alloc(kEcbSize + kBuffer);
    if (block_.is_null()) return false;
    send_ecb_ = block_;
    send_buf_ = offset(block_, kEcbSize);
    ipx(kAddress, send_buf_, 0);
    std::memcpy(address_, host(send_buf_, sizeof address_), sizeof address_);

    // The two dispatchers differ in what a frame carries besides the data:
    // the one with a socket table refuses a listen on a socket never opened.
    uint8_t* e = host(send_ecb_, kEcbSize);
    std::memset(e, 0, kEcbSize);
    le::put16(e + kFragCount, 1);
    le::put16(e + kFrag, send_buf_.off);
    le::put16(e + kFrag + 2, send_buf_.seg);
    le::put16(e + kFrag + 4, kBuffer);
    {
        Masked off(m_.cpu());
        quake_ = (ipx(kListen, send_ecb_, 0) & 0xFF) == 0xFF;
        // The other kept it: it stays on its list, but no frame claims it.
        e[kInuse] = kDone;
    }

    fd_ = ipx_tunnel::open(m_, &port_);
    if (fd_ < 0) return false;
    listen_ahead();
    return true;
}

void IpxBridge::listen_ahead() {
    // A game may listen before it sends (a host waiting for its players),
    // and the tunnel does not say which socket it listens on: the driver's
    // own socket is listened on from the start.
    open_socket(quake_ ? kQuakeSocket : kDefaultSocket);
}

IpxBridge::~IpxBridge() {
    if (!entry_.is_null()) {
        Masked off(m_.cpu());
        for (Listener& l : listeners_) {
            uint8_t* e = host(l.ecb, kEcbSize);
            if (e[kInuse] == kReceiving) keep_block_ = true;
            if (e[kInuse] == kListening) e[kInuse] = kDone;
        }
        for (uint16_t s : sockets_) ipx(kClose, {}, s);
    }
    uint64_t lost = counts_.too_long + counts_.unknown_dest + counts_.refused;
    if (lost != 0) {
        std::fprintf(stderr,
                     "pc: IPX bridge: %llu paquet(s) du jeu perdu(s) (%llu trop longs, %llu sans "
                     "destination, %llu sur un socket refusé)\n",
                     static_cast<unsigned long long>(lost),
                     static_cast<unsigned long long>(counts_.too_long),
                     static_cast<unsigned long long>(counts_.unknown_dest),
                     static_cast<unsigned long long>(counts_.refused));
        std::fflush(stderr);
    }
    // A frame still being written keeps its memory: the driver holds it.
    if (!keep_block_) {
        for (FarPtr b : blocks_) m_.heap().free(b);
        if (!block_.is_null()) m_.heap().free(block_);
    }
    ipx_tunnel::close(m_, fd_);
}

void IpxBridge::say_once(bool& said, const std::string& what) {
    if (said) return;
    said = true;
    std::fprintf(stderr, "pc: IPX bridge: %s\n", what.c_str());
    std::fflush(stderr);
}

void IpxBridge::turn() {
    poll();
    // What the driver's interrupts completed so far has gone to the game: the
    // wait is for news, not for those.
    m_.child_looked();
    m_.idle_up_to(kTurnNs, fd_);
    poll();
}

void IpxBridge::poll() {
    // The order matters: the game's packets reach the driver first, the yield gives it a chance to
    // work, and then the finished frames are collected.
    datagrams();
    ipx(kRelinquish, {}, 0);
    deliver();
}

void IpxBridge::datagrams() {
    using ipx_tunnel::Heard;
    std::vector<uint8_t>& d = datagram_;
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_in from;
        size_t n = 0;
        Heard heard = ipx_tunnel::hear(fd_, d, &n, &from, station_);
        if (heard == Heard::nothing) return;
        if (heard == Heard::registration) registered(from);
        if (heard == Heard::stranger && station_.known) stranger(from);
        // The tunnel's pings are nothing of the game's.
        if (heard == Heard::game) from_game(d.data(), n);
    }
}

void IpxBridge::registered(const sockaddr_in& from) {
    // The first registration is the station's: the emulator's, the only one
    // that reaches the tunnel. It may ask again (an answer lost); nobody
    // else becomes the station.
    station_.take(from);
    ipx_tunnel::answer(fd_, from, address_);
}

void IpxBridge::stranger(const sockaddr_in& from) {
    char host[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
    say_once(said_stranger_, "datagrammes de " + std::string(host) + ":" +
                                 std::to_string(ntohs(from.sin_port)) +
                                 " ignorés : la station est celle de l'émulateur");
}

void IpxBridge::adopt(int fd) {
    ipx_tunnel::adopt(m_, fd_, fd);
}

void IpxBridge::from_game(const uint8_t* d, size_t n) {
    // 2078 bytes, or 2074 where two socket numbers lead the frame.
    size_t limit = kHeader + kFramePayload - (quake_ ? kQuakeSockets : 0);
    if (n > limit) {
        ++counts_.too_long;
        say_once(said_long_, "paquet de " + std::to_string(n) +
                                 " octets, plus que la trame n'en porte (" + std::to_string(limit) +
                                 ") : paquets trop longs perdus");
        return;
    }
    const uint8_t* net = d + kDestNet;
    const uint8_t* node = d + kDestNode;
    bool broadcast = all_of(node, 6, 0xFF);
    // A station is on the local network, given as zero or by its number, shares the first five
    // node bytes with this machine and has a last byte of 0 to 14. Broadcasts pass whatever their
    // network.
    bool station = std::memcmp(node, address_ + 4, 5) == 0 && node[5] < 15 &&
                   (all_of(net, 4, 0) || std::memcmp(net, address_, 4) == 0);
    if (!broadcast && !station) {
        ++counts_.unknown_dest;
        char text[96];
        std::snprintf(text, sizeof text,
                      "destination %02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X inconnue du pilote : "
                      "paquets perdus",
                      net[0], net[1], net[2], net[3], node[0], node[1], node[2], node[3], node[4],
                      node[5]);
        say_once(said_dest_, text);
        return;
    }
    // Read and later stored little-endian, the two bytes keep their order: 12 34 becomes 3412h
    // here and 12 34 again in the ECB.
    uint16_t socket = le::get16(d + kSrcSocket);
    // The game's source socket is opened on its first packet, because answers will be addressed to
    // it.
    if (!open_socket(socket)) {
        ++counts_.refused;
        say_once(said_refused_,
                 "socket " + std::to_string(socket) + " refusé par le pilote : paquets perdus");
        return;
    }
    uint8_t* e = host(send_ecb_, kEcbSize);
    // n was checked above against a limit of at most kBuffer, so the copy fits.
    std::memcpy(host(send_buf_, kBuffer), d, n);
    std::memset(e, 0, kEcbSize);
    le::put16(e + kSocket, socket);
    // The frame goes straight to the destination node, with no router between.
    std::memcpy(e + kImmediate, node, 6);
    le::put16(e + kFragCount, 1);
    le::put16(e + kFrag, send_buf_.off);
    le::put16(e + kFrag + 2, send_buf_.seg);
    le::put16(e + kFrag + 4, static_cast<uint16_t>(n));
    ipx(kSend, send_ecb_, 0);
    ++counts_.to_driver;
}

bool IpxBridge::open_socket(uint16_t socket) {
    if (std::find(sockets_.begin(), sockets_.end(), socket) != sockets_.end()) return true;
    if (sockets_.size() >= kMaxSockets) return false;
    // 42 + 2078 = 2120 bytes a listener, so 33920 for the 16 of one socket.
    constexpr uint32_t kEach = kEcbSize + kBuffer;
    // Memory comes before the socket: if the driver then refuses the open, only the block has to
    // be given back.
    FarPtr blk = m_.heap().alloc(kEach * kListenersPerSocket);
    if (blk.is_null()) return false;
    if ((ipx(kOpen, {}, socket) & 0xFF) != 0) {
        m_.heap().free(blk);
        return false;
    }
    blocks_.push_back(blk);
    sockets_.push_back(socket);
    // The one-socket dispatcher forgets its listeners at an open: those that
    // listen are posted again (a completed one is, once delivered).
    size_t old = listeners_.size();
    for (size_t i = 0; i < old; ++i) {
        if (host(listeners_[i].ecb, kEcbSize)[kInuse] == kListening) listen(listeners_[i]);
    }
    for (uint16_t i = 0; i < kListenersPerSocket; ++i) {
        Listener l;
        l.ecb = offset(blk, kEach * i);
        FarPtr buf = offset(l.ecb, kEcbSize);
        uint8_t* e = host(l.ecb, kEcbSize);
        std::memset(e, 0, kEcbSize);
        le::put16(e + kSocket, socket);
        le::put16(e + kFragCount, 1);
        le::put16(e + kFrag, buf.off);
        le::put16(e + kFrag + 2, buf.seg);
        le::put16(e + kFrag + 4, kBuffer);
        // The vector may move its elements as it grows; that does no harm, as the driver knows an
        // ECB by its DOS address and not by the Listener.
        listeners_.push_back(l);
        listen(listeners_.back());
    }
    return true;
}

void IpxBridge::listen(Listener& l) {
    // Zero means that no frame is being timed; deliver() sets the time when it first sees one
    // under way.
    l.receiving_since = 0;
    ipx(kListen, l.ecb, 0);
}

void IpxBridge::deliver() {
    // Frames claim the first listening ECB of the list: taken in list order
    // they come in the order they arrived, unless one is still being written
    // (those after it are newer), so then all wait.
    uint64_t now = m_.clock().now_ns();
    bool busy = false;
    for (Listener& l : listeners_) {
        if (host(l.ecb, kEcbSize)[kInuse] != kReceiving) {
            l.receiving_since = 0;
            continue;
        }
        if (l.receiving_since == 0) {
            l.receiving_since = now;
        } else if (now - l.receiving_since > kStuckNs) {
            Masked off(m_.cpu());
            listen(l);
            continue;
        }
        busy = true;
    }
    if (busy) return;
    Masked off(m_.cpu());
    for (Listener& l : listeners_) {
        uint8_t* e = host(l.ecb, kEcbSize);
        if (e[kInuse] != kDone) continue;
        const uint8_t* b = host(offset(l.ecb, kEcbSize), kBuffer);
        uint16_t len = std::clamp<uint16_t>(be16(b + kLength), kHeader, kBuffer);
        if (station_.known) {
            std::vector<uint8_t> out(b, b + len);
            // No checksum, as IPX says it.
            out[0] = out[1] = 0xFF;
            sockaddr_in to = station_.address();
            ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++counts_.to_game;
        } else {
            ++counts_.no_game;
        }
        listen(l);
    }
}

void ipx_bridge_prepare(Machine& m, DosboxRun& run) {
    std::shared_ptr<IpxBridge> bridge = IpxBridge::start(m);
    if (!bridge) return;
    ipx_tunnel::serve_run(run, bridge);
}

}  // namespace pc
