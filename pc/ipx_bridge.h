// The bridge between a genuine DOS game in the DOS emulator and the IPX
// interface installed on this machine. For the driver it is one more game: it
// finds the entry with int 2Fh AX=7A00h, opens the game's sockets, keeps ECBs
// listening in conventional memory and sends with send ECBs. For the emulator
// it is the IPX server of its UDP tunnel (ipxnet connect), on 127.0.0.1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/ipx_tunnel.h"
#include "pc/memory.h"

namespace pc {

class Machine;
struct DosboxRun;

class IpxBridge {
  public:
    // What the bridge has carried and what it has dropped.
    struct Counts {
        uint64_t to_driver = 0;     // game packets sent through the driver
        uint64_t to_game = 0;       // completed listens forwarded to the emulator
        uint64_t too_long = 0;      // more data than the driver's frame carries
        uint64_t unknown_dest = 0;  // a node that is neither a station nor broadcast
        uint64_t refused = 0;       // a socket the driver would not open, or no room
        uint64_t no_game = 0;       // a packet for the game before it registered
    };

    // Null when no IPX interface answers int 2Fh AX=7A00h, or when the UDP
    // socket or the conventional memory for the ECBs cannot be had.
    static std::unique_ptr<IpxBridge> start(Machine& m);
    ~IpxBridge();
    IpxBridge(const IpxBridge&) = delete;
    IpxBridge& operator=(const IpxBridge&) = delete;

    // The UDP port, on 127.0.0.1, that the emulator connects to.
    uint16_t port() const { return port_; }
    // From now on the tunnel is this socket (made where only the emulator
    // reaches it); the bridge owns it.
    void adopt(int fd);
    // One turn: datagrams from the emulator go through the driver, the
    // machine runs until the next tick, a datagram or news on its lines (its
    // interrupts fill the ECBs), and completed listens go to the emulator.
    void turn();
    // The same without the wait (the datagrams and ECBs as they are now).
    void poll();
    const Counts& counts() const { return counts_; }
    // The driver's network and node, which the emulator's station gets.
    const uint8_t* address() const { return address_; }

  private:
    struct Listener {
        FarPtr ecb{};
        uint64_t receiving_since = 0;  // host ns when first seen mid-frame, or 0
    };
    explicit IpxBridge(Machine& m);
    bool setup();
    uint16_t ipx(uint16_t function, FarPtr es_si, uint16_t dx, uint16_t* dx_out = nullptr);
    uint8_t* host(FarPtr p, uint32_t n);
    void datagrams();
    void from_game(const uint8_t* d, size_t n);
    bool open_socket(uint16_t socket);
    void listen_ahead();
    void listen(Listener& l);
    void deliver();
    void say_once(bool& said, const std::string& what);
    void registered(const sockaddr_in& from);
    void stranger(const sockaddr_in& from);

    Machine& m_;
    int fd_ = -1;
    uint16_t port_ = 0;
    FarPtr entry_{};
    FarPtr block_{};
    FarPtr send_ecb_{};
    FarPtr send_buf_{};
    uint8_t address_[10] = {};
    bool quake_ = false;  // socket-prefixed frames: 4 bytes of each frame are sockets
    ipx_tunnel::Station station_;
    std::vector<uint16_t> sockets_;
    std::vector<Listener> listeners_;
    std::vector<FarPtr> blocks_;     // the listeners' ECBs and buffers, per socket
    std::vector<uint8_t> datagram_;  // room for the largest datagram
    bool keep_block_ = false;
    Counts counts_;
    bool said_long_ = false, said_dest_ = false, said_refused_ = false, said_stranger_ = false;
};

// When an IPX interface is installed on the machine, starts a bridge for this
// run of the emulator: its IPX on, its tunnel pointed at the bridge, the
// bridge served while it runs and ended with the run.
void ipx_bridge_prepare(Machine& m, DosboxRun& run);

}  // namespace pc
