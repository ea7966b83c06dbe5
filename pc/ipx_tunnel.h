// The server's end of the DOS emulator's IPX tunnel (its "ipxnet connect"):
// a UDP socket on 127.0.0.1, or the one made inside the confined emulator's
// network, and the answer to the emulator's registration. What the bridges
// (pc/ipx_bridge.h, pc/net_bridge.h) share.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/dosbox.h"

namespace pc {

class Machine;

namespace ipx_tunnel {

// IPX header offsets and the tunnel's own socket.
constexpr uint16_t kHeader = 30;
constexpr uint16_t kTunnelSocket = 0x0002;

// IPX headers are in network byte order.
inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline void put_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// A non-blocking socket bound to a free port of 127.0.0.1, watched by the
// machine; -1 when none can be had.
int open(Machine& m, uint16_t* port);
// From now on the tunnel is adopted (fd_ closed and replaced).
void adopt(Machine& m, int& fd_, int adopted);
void close(Machine& m, int& fd_);

// The next datagram into d (room for the largest): 1 and its size in *n
// and its sender, 0 for one too short or not IPv4, -1 when none waits.
int receive(int fd, std::vector<uint8_t>& d, size_t* n, sockaddr_in* from);

// A registration: socket 2 with an empty destination network.
bool is_registration(const uint8_t* d, size_t n);

struct Station;

// What the next datagram is, read into d (its size in *n, its sender in
// *from): `nothing` when none waits; `unreadable` for one too short or not
// IPv4; a registration the bridge answers (the first, or the station's again);
// a stranger's, once the station is another or none registered yet; the
// tunnel's ping; or the game's.
enum class Heard { nothing, unreadable, registration, stranger, ping, game };
Heard hear(int fd, std::vector<uint8_t>& d, size_t* n, sockaddr_in* from, const Station& station);

// Tells the station its address: network and node (10 bytes).
void answer(int fd, const sockaddr_in& from, const uint8_t address[10]);

// The emulator's station: the first that registered.
struct Station {
    bool known = false;
    uint32_t host = 0;  // network order, as the socket API keeps it
    uint16_t port = 0;
    bool is(const sockaddr_in& a) const {
        return known && a.sin_addr.s_addr == host && a.sin_port == port;
    }
    void take(const sockaddr_in& a) {
        known = true;
        host = a.sin_addr.s_addr;
        port = a.sin_port;
    }
    sockaddr_in address() const;
};

// The run's emulator gets its IPX, its tunnel toward the bridge, which is
// served while it runs and ends with it.
template <class Bridge>
void serve_run(DosboxRun& run, std::shared_ptr<Bridge> bridge) {
    DosboxRun::Tunnel t;
    t.host_port = bridge->port();
    t.adopt = [bridge](int fd) { bridge->adopt(fd); };
    run.ipx_tunnel = std::move(t);
    std::function<void()> before = std::move(run.serve);
    run.serve = [bridge, before] {
        if (before) before();
        bridge->turn();
    };
}

}  // namespace ipx_tunnel
}  // namespace pc
