#include "pc/net_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "host/installation.h"
#include "lib/le.h"
#include "pc/cpu.h"
#include "pc/dosbox.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr NetLayout kNetdoom{1, 0, 2, 4, 6, 16, 2048};
constexpr NetLayout kDoom{2, 4, 6, 8, 10, 36, 512};
constexpr uint32_t kDoomIdent = 0x12345678;
constexpr uint8_t kFirstVector = 0x60, kLastVector = 0x66;
constexpr const char* kStandIn = "NETRELAI.COM";

// The stand-in's messages, after the IPX header: kind, a spare byte, a
// number, three fields, the offset of the data they carry, the data.
using ipx_tunnel::kHeader;
constexpr uint16_t kKind = 0, kNum = 2, kF1 = 4, kF2 = 6, kF3 = 8, kOff = 10, kData = 12;
// The emulator sends no datagram of 1424 bytes or more: data go in pieces.
constexpr uint16_t kChunk = 1024;
// Packets passed on and not yet handed to the game: the stand-in's listens
// hold them (two pieces each at most) beside a send's answer.
constexpr uint16_t kWindow = 6;
constexpr int kDatagramsPerTurn = 256;
constexpr uint64_t kTurnNs = 1'000'000;
constexpr int16_t kGet = 2;

using ipx_tunnel::be16;
using ipx_tunnel::put_be16;

std::vector<uint8_t> make_message(char kind, uint16_t num) {
    std::vector<uint8_t> m(kData, 0);
    m[kKind] = static_cast<uint8_t>(kind);
    le::put16(&m[kNum], num);
    return m;
}

}  // namespace

std::optional<NetLayout> net_block_at(Machine& m, uint32_t linear) {
    const uint8_t* head = m.memory().host(linear, kDoom.data);
    if (head == nullptr) return std::nullopt;
    NetLayout lay = le::get32(head) == kDoomIdent ? kDoom : kNetdoom;
    if (m.memory().host(linear, static_cast<uint32_t>(lay.data + lay.data_size)) == nullptr)
        return std::nullopt;
    uint16_t vector = le::get16(head + lay.vector);
    if (vector < kFirstVector || vector > kLastVector) return std::nullopt;
    // The vector must lead to code of this machine: the driver's handler.
    const uint8_t* ivt = m.memory().host(vector * 4u, 4);
    FarPtr to{le::get16(ivt + 2), le::get16(ivt)};
    if (to.is_null() || !m.cpu().has_code(to)) return std::nullopt;
    return lay;
}

NetBridge::NetBridge(Machine& m, uint32_t block, const NetLayout& layout)
    : m_(m), block_(block), lay_(layout) {
    // The driver chose it before the game started; nothing the game sends
    // changes which vector is executed.
    if (const uint8_t* v = m_.memory().host(block_ + lay_.vector, 2))
        vector_ = static_cast<uint8_t>(le::get16(v));
}

std::unique_ptr<NetBridge> NetBridge::start(Machine& m, uint32_t block, const NetLayout& layout) {
    std::unique_ptr<NetBridge> b(new NetBridge(m, block, layout));
    if (!b->setup()) return nullptr;
    return b;
}

bool NetBridge::setup() {
    if (!net_block_at(m_, block_)) return false;
    fd_ = ipx_tunnel::open(m_, &port_);
    return fd_ >= 0;
}

NetBridge::~NetBridge() {
    if (counts_.bad != 0) {
        std::fprintf(stderr, "pc: pont -net : %llu datagramme(s) ignoré(s)\n",
                     static_cast<unsigned long long>(counts_.bad));
        std::fflush(stderr);
    }
    ipx_tunnel::close(m_, fd_);
}

uint8_t* NetBridge::block(uint16_t off, uint16_t n) {
    return m_.memory().host(block_ + off, n);
}

void NetBridge::turn() {
    poll();
    // As for the IPX bridge: the driver's interrupts so far have been served,
    // so the wait is for a datagram, the line or a new interrupt, not a spin.
    m_.child_looked();
    m_.idle_up_to(kTurnNs, fd_);
    poll();
}

void NetBridge::poll() {
    datagrams();
    pass_gets();
}

void NetBridge::datagrams() {
    using ipx_tunnel::Heard;
    std::vector<uint8_t>& d = datagram_;
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_in from;
        size_t n = 0;
        Heard heard = ipx_tunnel::hear(fd_, d, &n, &from, station_);
        if (heard == Heard::nothing) return;
        if (heard == Heard::registration) registered(from);
        if (heard == Heard::stranger) ++counts_.bad;
        if (heard != Heard::game) continue;
        size_t len = std::min<size_t>(n, be16(&d[2]));
        if (len < kHeader + kData) {
            ++counts_.bad;
            continue;
        }
        std::memcpy(client_addr_, &d[18], sizeof client_addr_);
        message(&d[kHeader], len - kHeader);
    }
}

void NetBridge::registered(const sockaddr_in& from) {
    // The emulator's station is the only one; it may ask again. Its address:
    // network 1, its own endpoint as the node.
    station_.take(from);
    uint8_t address[10] = {0, 0, 0, 1};
    std::memcpy(address + 4, &from.sin_addr.s_addr, 4);
    std::memcpy(address + 8, &from.sin_port, 2);
    ipx_tunnel::answer(fd_, from, address);
}

void NetBridge::adopt(int fd) {
    ipx_tunnel::adopt(m_, fd_, fd);
}

void NetBridge::message(const uint8_t* d, size_t n) {
    uint16_t num = le::get16(d + kNum);
    switch (d[kKind]) {
        case 'H': {
            // The stand-in starts: it gets the layout and the head the
            // driver wrote, and from now on the driver's packets.
            std::vector<uint8_t> m = make_message('B', 0);
            le::put16(&m[kF1], lay_.kind);
            const uint8_t* head = block(0, lay_.data);
            m.insert(m.end(), head, head + lay_.data);
            send_to_standin(m);
            hello_ = true;
            break;
        }
        case 'K':
            // Only forward: a late acknowledgement never lowers the count.
            if (static_cast<uint16_t>(num - consumed_) <=
                static_cast<uint16_t>(next_seq_ - consumed_))
                consumed_ = num;
            break;
        case 's':
        case 'S': {
            if (num != send_num_) {
                send_num_ = num;
                send_data_.clear();
            }
            uint16_t off = le::get16(d + kOff);
            size_t piece = n - kData;
            if (off < lay_.data_size) {
                piece = std::min<size_t>(piece, lay_.data_size - off);
                if (send_data_.size() < off + piece) send_data_.resize(off + piece);
                std::memcpy(send_data_.data() + off, d + kData, piece);
            }
            if (d[kKind] == 's') break;
            // The whole send, on the driver's block, through its vector.
            uint8_t* b = block(0, static_cast<uint16_t>(lay_.data + lay_.data_size));
            le::put16(b + lay_.remote, le::get16(d + kF2));
            le::put16(b + lay_.length, le::get16(d + kF3));
            std::copy(send_data_.begin(), send_data_.end(), b + lay_.data);
            call_driver(static_cast<int16_t>(le::get16(d + kF1)));
            ++counts_.sends;
            std::vector<uint8_t> a = make_message('A', num);
            le::put16(&a[kF2], le::get16(b + lay_.remote));
            send_to_standin(a);
            send_data_.clear();
            ++send_num_;
            break;
        }
        default:
            ++counts_.bad;
            break;
    }
}

void NetBridge::call_driver(int16_t command) {
    uint8_t* b = block(0, lay_.data);
    le::put16(b + lay_.command, static_cast<uint16_t>(command));
    Regs r{};
    m_.cpu().interrupt(vector_, r);
}

void NetBridge::pass_gets() {
    if (!hello_) return;
    while (static_cast<uint16_t>(next_seq_ - consumed_) < kWindow) {
        call_driver(kGet);
        const uint8_t* b = block(0, static_cast<uint16_t>(lay_.data + lay_.data_size));
        int16_t remote = static_cast<int16_t>(le::get16(b + lay_.remote));
        if (remote == -1) return;
        // The driver checked the length against its data area.
        uint16_t n = std::min<uint16_t>(le::get16(b + lay_.length), lay_.data_size);
        uint16_t off = 0;
        do {
            uint16_t piece = std::min<uint16_t>(kChunk, static_cast<uint16_t>(n - off));
            std::vector<uint8_t> g = make_message('G', next_seq_);
            le::put16(&g[kF2], static_cast<uint16_t>(remote));
            le::put16(&g[kF3], n);
            le::put16(&g[kOff], off);
            g.insert(g.end(), b + lay_.data + off, b + lay_.data + off + piece);
            send_to_standin(g);
            off = static_cast<uint16_t>(off + piece);
        } while (off < n);
        ++next_seq_;
        ++counts_.packets;
    }
}

void NetBridge::send_to_standin(const std::vector<uint8_t>& msg) {
    if (!station_.known) return;
    std::vector<uint8_t> out(kHeader, 0);
    out.insert(out.end(), msg.begin(), msg.end());
    put_be16(&out[0], 0xFFFF);
    put_be16(&out[2], static_cast<uint16_t>(out.size()));
    out[5] = 4;
    std::memcpy(&out[6], client_addr_, sizeof client_addr_);
    // From the bridge's own node: the emulator's network, node all but one 0.
    std::memcpy(&out[18], client_addr_, 4);
    out[27] = 1;
    std::memcpy(&out[28], client_addr_ + 10, 2);
    sockaddr_in to = station_.address();
    ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void net_bridge_prepare(Machine& m, DosboxRun& run) {
    // The drivers put "-net" and the block's address last.
    size_t n = run.args.size();
    if (n < 2 || run.args[n - 2] != "-net") return;
    const std::string& text = run.args[n - 1];
    if (text.empty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    uint32_t linear = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    std::optional<NetLayout> lay = net_block_at(m, linear);
    if (!lay) return;
    const std::string& dir = installation::programs_dir();
    if (dir.empty()) return;
    std::shared_ptr<NetBridge> bridge = NetBridge::start(m, linear, *lay);
    if (!bridge) return;
    run.args.resize(n - 2);
    run.launcher = dir + "/" + kStandIn;
    ipx_tunnel::serve_run(run, bridge);
}

}  // namespace pc
