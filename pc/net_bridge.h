// The bridge between a genuine "-net" game in the DOS emulator and the
// Doom-net driver that started it. In the emulator a stand-in (NETRELAI.COM)
// holds a block of the driver's layout and hooks a vector of its own; each
// send of the game comes here over the emulator's IPX tunnel and is replayed
// on the driver's block through the driver's vector, and what the driver's get
// hands out is passed to the stand-in ahead of the game's own gets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/ipx_tunnel.h"
#include "pc/memory.h"

namespace pc {

class Machine;
struct DosboxRun;

// The two block layouts, told apart by the Doom identifier.
struct NetLayout {
    uint8_t kind;  // 1: 16-byte head, 2048 bytes of data; 2: Doom's
    uint16_t vector, command, remote, length, data, data_size;
};

// The block at the "-net" address of a run: its layout when it is a driver's
// block whose vector is hooked on this machine, nothing otherwise.
std::optional<NetLayout> net_block_at(Machine& m, uint32_t linear);

class NetBridge {
  public:
    struct Counts {
        uint64_t sends = 0;    // the game's sends replayed on the driver
        uint64_t packets = 0;  // what the driver's get handed out, passed on
        uint64_t bad = 0;      // datagrams that were not the stand-in's
    };
    // Null when the UDP socket cannot be had.
    static std::unique_ptr<NetBridge> start(Machine& m, uint32_t block, const NetLayout& layout);
    ~NetBridge();
    NetBridge(const NetBridge&) = delete;
    NetBridge& operator=(const NetBridge&) = delete;

    uint16_t port() const { return port_; }
    // From now on the tunnel is this socket (made where only the emulator
    // reaches it); the bridge owns it.
    void adopt(int fd);
    // Datagrams in, the machine run a little (its serial interrupt fills the
    // driver's ring), the driver's gets passed on.
    void turn();
    void poll();
    const Counts& counts() const { return counts_; }

  private:
    NetBridge(Machine& m, uint32_t block, const NetLayout& layout);
    bool setup();
    void datagrams();
    void registered(const sockaddr_in& from);
    void message(const uint8_t* d, size_t n);
    void send_to_standin(const std::vector<uint8_t>& msg);
    void call_driver(int16_t command);
    void pass_gets();
    uint8_t* block(uint16_t off, uint16_t n);

    Machine& m_;
    uint32_t block_;
    NetLayout lay_;
    uint8_t vector_ = 0;
    int fd_ = -1;
    uint16_t port_ = 0;
    ipx_tunnel::Station station_;
    uint8_t client_addr_[12] = {};  // the stand-in's IPX address, as it sent from
    bool hello_ = false;
    uint16_t next_seq_ = 0;  // the next packet's number
    uint16_t consumed_ = 0;  // what the stand-in has handed to the game
    uint16_t send_num_ = 0;  // the send being gathered
    std::vector<uint8_t> send_data_;
    std::vector<uint8_t> datagram_;
    Counts counts_;
};

// When the program is started with "-net ADDRESS" last and the address is a
// Doom-net driver's block, the emulator runs the stand-in in front of it and a
// bridge serves them while it runs.
void net_bridge_prepare(Machine& m, DosboxRun& run);

}  // namespace pc
