// PINGGAME: the game of the game-path benchmark (bench/game_path_bench.sh).
// One station pings, the other echoes; packets go through the IPX interface
// or the "-net" block, whichever the driver gives.
//   PINGGAME ipx|net ping|echo COUNT SIZE IDLE OVERHEAD BPS BITS PEER [SOCKET] [-net ADDR]
// COUNT round trips of SIZE-byte packets, one in flight (-COUNT shows each); IDLE 1 releases the
// time slice (int 2Fh 1680h) whenever nothing has come, 0 never does.
// OVERHEAD: the bytes a driver adds to a packet on the line; BPS and BITS
// (bits a character) give the wire's own time of a round trip (four lines
// crossed: out, relayed in, echoed out, relayed in; BPS 0: unpaced). PEER: the
// other station (IPX) or node (-net). The ping side then sends RATE bursts of
// packets back to back and the echo side times their arrival.
// Prints "PINGGAME: rtt n=.. median_us=.. p99_us=.. wire_us=.. ratio=.." (max_us
// in place of p99_us below 100 round trips) and
// "PINGGAME: rate bytes_s=..", measured on the host's clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/common/ipxrec.h"
#include "host/hop_trace.h"
#include "lib/console/console.h"
#include "pc/api/cpu.h"
#include "pc/api/memory.h"
#include "pc/api/program.h"
#include "pc/api/sound.h"

namespace {

constexpr uint16_t kMaxSize = 500;
constexpr uint16_t kListeners = 8;
constexpr int kBursts = 5;
constexpr int kBurstPackets = 24;  // well inside the drivers' 4 KiB transmit ring
constexpr uint64_t kGiveUpUs = 60'000'000;
constexpr uint64_t kResendUs = 3'000'000;
// kind, count (2), spare, microseconds (8), bytes (4), filler
constexpr uint16_t kReportSize = 20;
// kind, sequence (2): then filler
enum : uint8_t { kPing = 'P', kEcho = 'E', kBurst = 'B', kReport = 'R', kQuit = 'Q' };

uint64_t now_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool net_mode = false;
bool verbose = false;  // a negative COUNT: every round trip is shown
bool idling = true;
uint16_t peer = 0;

// --- IPX ------------------------------------------------------------------
dos::FarPtr entry{};
uint16_t socket = 0x4000;
uint8_t own[IPX_NETNODE_SIZE];
struct Ecb {
    uint8_t* e = nullptr;
    uint8_t* data = nullptr;  // IPX header, then the packet
    dos::FarPtr at{};
};
Ecb listeners[kListeners];
Ecb sender;

void ipx(dos::Regs& r) {
    dos::call_far(entry, r);
}

bool make_ecb(Ecb& x) {
    auto* block =
        static_cast<uint8_t*>(dos::farmalloc(ECB_FRAG + FRAGDESC_SIZE + IPXH_SIZE + kMaxSize));
    if (block == nullptr) return false;
    x.e = block;
    x.at = dos::far_of(block);
    x.data = block + ECB_FRAG + FRAGDESC_SIZE;
    le::put16(x.e + ECB_SOCKET, socket);
    le::put16(x.e + ECB_FRAGCOUNT, 1);
    dos::FarPtr p = dos::far_of(x.data);
    le::put16(x.e + ECB_FRAG, p.off);
    le::put16(x.e + ECB_FRAG + 2, p.seg);
    le::put16(x.e + ECB_FRAG + 4, IPXH_SIZE + kMaxSize);
    return true;
}

void listen(Ecb& x) {
    le::put16(x.e + ECB_FRAG + 4, IPXH_SIZE + kMaxSize);
    dos::Regs r{};
    r.bx = IPX_LISTEN;
    r.es = x.at.seg;
    r.si = x.at.off;
    ipx(r);
}

bool ipx_start() {
    dos::Regs r{};
    r.ax = 0x7A00;
    dos::int86(0x2F, r);
    if (r.al() != 0xFF) return false;
    entry = dos::FarPtr{r.es, r.di};
    r = {};
    r.bx = IPX_OPEN_SOCKET;
    r.dx = socket;
    ipx(r);
    socket = r.dx;
    for (Ecb& x : listeners) {
        if (!make_ecb(x)) return false;
        listen(x);
    }
    if (!make_ecb(sender)) return false;
    r = {};
    r.bx = IPX_GET_INTERNET_ADDRESS;
    dos::FarPtr rp = dos::far_of(sender.data);
    r.es = rp.seg;
    r.si = rp.off;
    ipx(r);
    std::memcpy(own, sender.data, IPX_NETNODE_SIZE);
    return true;
}

// --- "-net" -----------------------------------------------------------------
uint8_t* block = nullptr;
uint16_t f_intnum = 0, f_command = 0, f_remote = 0, f_length = 0, f_data = 0;

int16_t get16s(uint16_t off) {
    return static_cast<int16_t>(block[off] | (block[off + 1] << 8));
}
void put16s(uint16_t off, int16_t v) {
    block[off] = static_cast<uint8_t>(v);
    block[off + 1] = static_cast<uint8_t>(v >> 8);
}
void net_call(int16_t command) {
    put16s(f_command, command);
    dos::Regs r{};
    dos::int86(static_cast<uint8_t>(get16s(f_intnum)), r);
}

// --- both -------------------------------------------------------------------
void send(const uint8_t* p, uint16_t n) {
    hop_trace::event("game.send", p[0]);
    if (net_mode) {
        std::memcpy(block + f_data, p, n);
        put16s(f_remote, static_cast<int16_t>(peer));
        put16s(f_length, static_cast<int16_t>(n));
        net_call(1);
        return;
    }
    uint8_t* h = sender.data;
    std::memcpy(h + IPXH_DEST, own, IPX_NETNODE_SIZE);
    h[IPXH_DEST + IPXADR_NODE + 5] = static_cast<uint8_t>(peer);
    le::put16(h + IPXH_DEST + IPXADR_SOCKET, socket);
    h[IPXH_TYPE] = 4;
    std::memcpy(h + IPXH_SIZE, p, n);
    le::put16(sender.e + ECB_FRAG + 4, static_cast<uint16_t>(IPXH_SIZE + n));
    dos::Regs r{};
    r.bx = IPX_SEND_PACKET;
    r.es = sender.at.seg;
    r.si = sender.at.off;
    ipx(r);
}

// The next packet that has come, into p; its size, or -1.
int receive(uint8_t* p) {
    if (net_mode) {
        net_call(2);
        if (get16s(f_remote) == -1) return -1;
        int n = get16s(f_length);
        if (n < 0 || n > kMaxSize) return -1;
        std::memcpy(p, block + f_data, static_cast<size_t>(n));
        return n;
    }
    dos::Regs r{};
    r.bx = IPX_RELINQUISH;
    ipx(r);
    for (Ecb& x : listeners) {
        if (x.e[ECB_INUSE] != 0) continue;
        int n = ((x.data[IPXH_LENGTH] << 8) | x.data[IPXH_LENGTH + 1]) - IPXH_SIZE;
        if (n < 0 || n > kMaxSize) n = 0;
        std::memcpy(p, x.data + IPXH_SIZE, static_cast<size_t>(n));
        listen(x);
        return n;
    }
    return -1;
}

void idle() {
    if (!idling) return;
    dos::Regs r{};
    r.ax = 0x1680;
    dos::int86(0x2F, r);
}

uint8_t packet[kMaxSize];
uint8_t got[kMaxSize];

void fill(uint8_t kind, uint16_t seq, uint16_t size) {
    packet[0] = kind;
    packet[1] = static_cast<uint8_t>(seq);
    packet[2] = static_cast<uint8_t>(seq >> 8);
    // Never zero: ipxwar2 trims trailing zeros.
    for (uint16_t i = 3; i < size; ++i) packet[i] = static_cast<uint8_t>((seq + i) | 1);
}

uint16_t seq_of(const uint8_t* p) {
    return static_cast<uint16_t>(p[1] | (p[2] << 8));
}

// Waits for a packet of this kind (and sequence, unless any): its size, or -1
// after us microseconds.
int wait_for(uint8_t kind, int seq, uint64_t us) {
    const uint64_t end = now_us() + us;
    for (;;) {
        int n = receive(got);
        if (n >= 0) hop_trace::event("game.recv", got[0]);
        if (n >= 3 && got[0] == kind && (seq < 0 || seq_of(got) == seq)) return n;
        if (n >= 0) continue;
        if (now_us() >= end) return -1;
        idle();
    }
}

int echo_side() {
    uint64_t last = now_us();
    int burst_seen = 0;
    uint64_t first_at = 0, last_at = 0;
    uint32_t burst_bytes = 0;
    for (;;) {
        int n = receive(got);
        if (n < 0) {
            if (now_us() - last > kGiveUpUs) {
                tool_print("PINGGAME: plus rien ne vient\n");
                return 1;
            }
            idle();
            continue;
        }
        last = now_us();
        hop_trace::event("game.recv", got[0]);
        if (n < 3) continue;
        switch (got[0]) {
            case kPing:
                std::memcpy(packet, got, static_cast<size_t>(n));
                packet[0] = kEcho;
                // When it came: the host's clock is the same for both sides,
                // so the ping side can tell the way out from the way back.
                if (n >= 12) std::memcpy(packet + 4, &last, sizeof last);
                send(packet, static_cast<uint16_t>(n));
                break;
            case kBurst:
                if (seq_of(got) == 0) {
                    first_at = last;
                    burst_seen = 0;
                    burst_bytes = 0;
                } else {
                    burst_bytes += static_cast<uint32_t>(n);
                }
                ++burst_seen;
                last_at = last;
                if (seq_of(got) == kBurstPackets - 1) {
                    fill(kReport, static_cast<uint16_t>(burst_seen), kReportSize);
                    uint64_t d = last_at - first_at;
                    std::memcpy(packet + 4, &d, sizeof d);
                    std::memcpy(packet + 12, &burst_bytes, sizeof burst_bytes);
                    send(packet, kReportSize);  // its last byte is not zero
                }
                break;
            case kQuit:
                fill(kQuit, 0, 3);
                send(packet, 3);
                tool_print("PINGGAME: echo fini\n");
                return 0;
            default:
                break;
        }
    }
}

uint64_t percentile(std::vector<uint64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

int ping_side(int count, uint16_t size, uint32_t overhead, uint32_t bps, uint32_t bits) {
    // Until the other side answers: it may not have started yet.
    fill(kPing, 0xFFFF, size);
    for (int tries = 0;; ++tries) {
        if (tries > 40) {
            tool_print("PINGGAME: l'autre station ne repond pas\n");
            return 1;
        }
        send(packet, size);
        if (wait_for(kEcho, 0xFFFF, 1'000'000) >= 0) break;
    }
    std::vector<uint64_t> rtt, way_out;
    int lost = 0;
    for (int k = 0; k < count; ++k) {
        fill(kPing, static_cast<uint16_t>(k), size);
        uint64_t t0 = now_us();
        send(packet, size);
        if (wait_for(kEcho, k, kResendUs) < 0) {
            ++lost;
            continue;
        }
        rtt.push_back(now_us() - t0);
        uint64_t at = 0;
        if (size >= 12) std::memcpy(&at, got + 4, sizeof at);
        if (at > t0) way_out.push_back(at - t0);
        if (verbose)
            tool_printf("PINGGAME: %d rtt_us=%llu out_us=%llu\n", k,
                        static_cast<unsigned long long>(rtt.back()),
                        static_cast<unsigned long long>(at > t0 ? at - t0 : 0));
    }
    uint64_t wire = bps == 0 ? 0 : 4ull * (size + overhead) * bits * 1'000'000ull / bps;
    uint64_t med = percentile(rtt, 0.5), p99 = percentile(rtt, 0.99);
    // Below 100 samples the 99th percentile is the largest one: say so.
    tool_printf(
        "PINGGAME: rtt n=%u lost=%d median_us=%llu %s=%llu wire_us=%llu ratio=%.3f "
        "out_us=%llu\n",
        static_cast<unsigned>(rtt.size()), lost, static_cast<unsigned long long>(med),
        rtt.size() >= 100 ? "p99_us" : "max_us", static_cast<unsigned long long>(p99),
        static_cast<unsigned long long>(wire),
        wire ? static_cast<double>(med) / static_cast<double>(wire) : 0.0,
        static_cast<unsigned long long>(percentile(way_out, 0.5)));
    // Bursts: the driver's ring holds bytes all along; the echo side times them.
    std::vector<uint64_t> rates;
    int short_bursts = 0;
    for (int b = 0; b < kBursts && bps != 0; ++b) {
        for (int k = 0; k < kBurstPackets; ++k) {
            fill(kBurst, static_cast<uint16_t>(k), size);
            send(packet, size);
        }
        uint64_t wait =
            2'000'000ull + 2ull * kBurstPackets * (size + overhead) * bits * 1'000'000ull / bps;
        int n = wait_for(kReport, -1, wait);
        if (n < kReportSize) {
            ++short_bursts;
            continue;
        }
        uint64_t d = 0;
        uint32_t bytes = 0;
        std::memcpy(&d, got + 4, sizeof d);
        std::memcpy(&bytes, got + 12, sizeof bytes);
        if (seq_of(got) != kBurstPackets || d == 0) {
            ++short_bursts;
            continue;
        }
        // Wire bytes after the first packet, over the time they took.
        uint64_t wire_bytes = bytes + static_cast<uint64_t>(kBurstPackets - 1) * overhead;
        rates.push_back(wire_bytes * 1'000'000ull / d);
    }
    if (bps != 0) {
        uint64_t line = bps / bits;
        uint64_t r = percentile(rates, 0.5);
        tool_printf("PINGGAME: rate bytes_s=%llu line_bytes_s=%llu share=%.3f incomplete=%d\n",
                    static_cast<unsigned long long>(r), static_cast<unsigned long long>(line),
                    static_cast<double>(r) / static_cast<double>(line), short_bursts);
    }
    fill(kQuit, 0, 3);
    for (int tries = 0; tries < 5; ++tries) {
        send(packet, 3);
        if (wait_for(kQuit, -1, 1'000'000) >= 0) break;
    }
    return lost == 0 && short_bursts == 0 ? 0 : 1;
}

}  // namespace

int program_main(int argc, char* argv[]) {
    // The Doom-net drivers give the game its own name twice.
    if (argc > 1 && std::strcmp(argv[1], "ipx") != 0 && std::strcmp(argv[1], "net") != 0) {
        --argc;
        ++argv;
    }
    if (argc < 10) {
        tool_print(
            "PINGGAME ipx|net ping|echo COUNT SIZE IDLE OVERHEAD BPS BITS PEER [SOCKET] [-net "
            "ADDR]\n");
        return 2;
    }
    net_mode = std::strcmp(argv[1], "net") == 0;
    bool pinging = std::strcmp(argv[2], "ping") == 0;
    int count = std::atoi(argv[3]);
    if (count < 0) {
        verbose = true;
        count = -count;
    }
    auto size = static_cast<uint16_t>(std::clamp(std::atoi(argv[4]), 3, int{kMaxSize}));
    idling = std::atoi(argv[5]) != 0;
    auto overhead = static_cast<uint32_t>(std::atol(argv[6]));
    auto bps = static_cast<uint32_t>(std::atol(argv[7]));
    auto bits = static_cast<uint32_t>(std::atol(argv[8]));
    peer = static_cast<uint16_t>(std::atoi(argv[9]));
    // IPX: a socket may follow (ipxquake's other stations wait for the
    // Quake server's packet on 9065h before they start the game).
    if (argc > 10 && std::strcmp(argv[10], "-net") != 0)
        socket = static_cast<uint16_t>(std::strtoul(argv[10], nullptr, 16));
    if (net_mode) {
        int at = -1;
        for (int i = 10; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "-net") == 0) at = i;
        if (at < 0) {
            tool_print("PINGGAME: pas de -net\n");
            return 2;
        }
        uint32_t addr = static_cast<uint32_t>(std::strtoul(argv[at + 1], nullptr, 10));
        block = static_cast<uint8_t*>(
            dos::MK_FP(static_cast<uint16_t>(addr >> 4), static_cast<uint16_t>(addr & 15)));
        bool doom = static_cast<uint16_t>(get16s(0)) == 0x5678 &&
                    static_cast<uint16_t>(get16s(2)) == 0x1234;
        if (doom) {
            f_intnum = 4, f_command = 6, f_remote = 8, f_length = 10, f_data = 36;
        } else {
            f_intnum = 0, f_command = 2, f_remote = 4, f_length = 6, f_data = 16;
        }
    } else if (!ipx_start()) {
        tool_print("PINGGAME: pas d'IPX\n");
        return 2;
    }
    return pinging ? ping_side(count, size, overhead, bps, bits) : echo_side();
}
