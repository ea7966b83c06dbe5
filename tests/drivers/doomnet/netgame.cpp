// NETGAME: a game of the tests that uses the "-net" block as a Doom-style
// game does. It tells the two layouts apart by the block's identifier.
//   NETGAME note ... -net ADDR      notes its arguments and the block in C:\NETLOG.TXT
//   NETGAME play NODE COUNT SIDE [BPS] ... -net ADDR
//                                   exchanges COUNT packets with the player at NODE,
//                                   no faster than a line of BPS (57600) carries them
//   NETGAME ping NODE COUNT ... -net ADDR
//                                   COUNT timed round trips of a 64-byte packet
//   NETGAME echo NODE ... -net ADDR   answers ping until the pinger is done
//                                   (both speak DOOMT.COM's P, R and Q packets;
//                                   the report gives the round trips and what a
//                                   send and a get cost, on the host's clock)
//   NETGAME (no "-net")             notes that it ran (it stands in for KORVANE)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/api/conio.h"
#include "pc/api/cpu.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/api/program.h"

namespace {

struct Layout {
    uint16_t intnum, command, remote, length, data, data_size, head;
};
constexpr Layout kNetdoom{0, 2, 4, 6, 16, 2048, 16};
constexpr Layout kDoom{4, 6, 8, 10, 36, 512, 36};

uint8_t* block = nullptr;
Layout lay{};

int16_t get16(uint16_t off) {
    return static_cast<int16_t>(block[off] | (block[off + 1] << 8));
}
void put16(uint16_t off, int16_t v) {
    block[off] = static_cast<uint8_t>(v);
    block[off + 1] = static_cast<uint8_t>(v >> 8);
}

void call(int16_t command) {
    put16(lay.command, command);
    dos::Regs r{};
    dos::int86(static_cast<uint8_t>(get16(lay.intnum)), r);
}

void note(const std::string& line) {
    dos::File* f = dos::fopen("C:\\NETLOG.TXT", "ab");
    if (!f) return;
    dos::fputs(line.c_str(), f);
    dos::fputs("\n", f);
    dos::fclose(f);
}

uint32_t ticks() {
    return static_cast<uint32_t>(dos::peek(0x40, 0x6C)) |
           (static_cast<uint32_t>(dos::peek(0x40, 0x6E)) << 16);
}

void idle() {
    dos::Regs r{};
    dos::int86(0x28, r);
}

// Packet k from a player: its length and its bytes follow from k and the player.
uint16_t packet_size(int k) {
    return static_cast<uint16_t>((k * 97 + 3) % (lay.data_size + 1));
}
uint8_t packet_byte(int k, int i, int from) {
    return static_cast<uint8_t>(k * 31 + i * 7 + from * 101);
}

// H packets find the other player (second byte 1: "I have heard you"); D packets
// carry the series.
void send_packet(int16_t node, const uint8_t* p, uint16_t n) {
    std::memcpy(block + lay.data, p, n);
    put16(lay.remote, node);
    put16(lay.length, static_cast<int16_t>(n));
    call(1);
}

int play(int16_t node, int count, int me, uint32_t bps) {
    const uint32_t start = ticks();
    const uint32_t limit = 60 * 18;
    bool heard = false, found = false;
    int sent = 0, got = 0, errors = 0;
    uint32_t last_hello = start - 100, last_data = start, data_gap = 1;
    uint8_t buf[2048];
    while (sent < count || got < count) {
        if (ticks() - start > limit) {
            conio::cprintf("L'autre station ne repond pas: %d/%d recus, %d envoyes\r\n", got, count,
                           sent);
            return 1;
        }
        call(2);
        int16_t from = get16(lay.remote);
        if (from != -1) {
            uint16_t n = static_cast<uint16_t>(get16(lay.length));
            const uint8_t* p = block + lay.data;
            if (from != node) {
                ++errors;
            } else if (n >= 2 && p[0] == 'H') {
                heard = true;
                if (p[1] == 1) found = true;
            } else if (n >= 3 && p[0] == 'D') {
                found = heard = true;
                int k = p[1] | (p[2] << 8);
                uint16_t want = packet_size(k);
                bool ok = k == got && n == want + 3;
                for (uint16_t i = 0; ok && i < want; ++i)
                    ok = p[3 + i] == packet_byte(k, i, 1 - me);
                if (ok)
                    ++got;
                else
                    ++errors;
            }
            continue;  // drain what is waiting first
        }
        if (!found && ticks() - last_hello >= 9) {
            uint8_t h[2] = {'H', static_cast<uint8_t>(heard ? 1 : 0)};
            send_packet(node, h, 2);
            last_hello = ticks();
        } else if (found && sent < count && ticks() - last_data >= data_gap) {
            if (sent == 0) {
                uint8_t h[2] = {'H', 1};  // so that the other one finds us too
                send_packet(node, h, 2);
            }
            uint16_t n = packet_size(sent);
            buf[0] = 'D';
            buf[1] = static_cast<uint8_t>(sent);
            buf[2] = static_cast<uint8_t>(sent >> 8);
            for (uint16_t i = 0; i < n; ++i) buf[3 + i] = packet_byte(sent, i, me);
            send_packet(node, buf, static_cast<uint16_t>(n + 3));
            ++sent;
            last_data = ticks();
            // A game never sends faster than its line carries (57600 bps is
            // about 300 bytes a tick): the driver's ring would drop the rest.
            data_gap = static_cast<uint32_t>(n * 182u / (bps + 1) + 1);
        }
        idle();
    }
    // The last packet may still be in the driver's ring, and the driver takes
    // its interrupt off the line as soon as the game ends: stay until it left.
    for (const uint32_t end = ticks(); ticks() - end < data_gap + 9;) idle();
    conio::cprintf("recu %d/%d paquets, %d erreurs\r\n", got, count, errors);
    return errors == 0 ? 0 : 1;
}

// --- timed round trips ------------------------------------------------------

uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

struct Costs {
    uint64_t send_ns = 0, sends = 0, get_ns = 0, gets = 0;
};
Costs costs;

void timed_send(int16_t node, const uint8_t* p, uint16_t n) {
    uint64_t t = now_ns();
    send_packet(node, p, n);
    costs.send_ns += now_ns() - t;
    ++costs.sends;
}

// One get: the sender's node, or -1.
int16_t timed_get() {
    uint64_t t = now_ns();
    call(2);
    costs.get_ns += now_ns() - t;
    ++costs.gets;
    return get16(lay.remote);
}

void say_costs() {
    conio::cprintf("NETGAME: send_us=%.1f get_us=%.1f\r\n",
                   costs.sends ? static_cast<double>(costs.send_ns) / costs.sends / 1000.0 : 0.0,
                   costs.gets ? static_cast<double>(costs.get_ns) / costs.gets / 1000.0 : 0.0);
}

int ping(int16_t node, int count) {
    const uint8_t* in = block + lay.data;
    uint32_t start = ticks(), hello = start - 100;
    for (bool found = false; !found;) {
        if (ticks() - start > 90 * 18) return 1;
        if (timed_get() == node && in[0] == 'H' && in[1] == 1) found = true;
        if (ticks() - hello >= 9) {
            uint8_t h[2] = {'H', 0};
            timed_send(node, h, 2);
            hello = ticks();
        }
        idle();
    }
    std::vector<uint64_t> rtts;
    uint8_t p[64] = {};
    for (int k = 0; k < count; ++k) {
        p[0] = 'P';
        p[1] = static_cast<uint8_t>(k);
        p[2] = static_cast<uint8_t>(k >> 8);
        uint64_t t0 = now_ns();
        timed_send(node, p, sizeof p);
        for (uint32_t t = ticks(); ticks() - t < 2 * 18;) {
            if (timed_get() == node && in[0] == 'R' && (in[1] | in[2] << 8) == k) {
                rtts.push_back(now_ns() - t0);
                break;
            }
        }
    }
    uint8_t q[1] = {'Q'};
    for (int i = 0; i < 3; ++i) {
        timed_send(node, q, 1);
        for (uint32_t t = ticks(); ticks() - t < 9;) idle();
    }
    std::sort(rtts.begin(), rtts.end());
    conio::cprintf(
        "NETGAME: %d/%d reponses, rtt median_us=%llu\r\n", static_cast<int>(rtts.size()), count,
        static_cast<unsigned long long>(rtts.empty() ? 0 : rtts[rtts.size() / 2] / 1000));
    say_costs();
    return static_cast<int>(rtts.size()) == count ? 0 : 1;
}

int echo(int16_t node) {
    const uint8_t* in = block + lay.data;
    uint8_t out[2048];
    int echoed = 0;
    for (uint32_t start = ticks(); ticks() - start < 180 * 18;) {
        if (timed_get() != node) {
            idle();
            continue;
        }
        uint16_t n = static_cast<uint16_t>(get16(lay.length));
        if (in[0] == 'Q') {
            conio::cprintf("NETGAME: %d echos\r\n", echoed);
            say_costs();
            return 0;
        }
        if (in[0] == 'H' && in[1] == 0) {
            uint8_t h[2] = {'H', 1};
            timed_send(node, h, 2);
        } else if (in[0] == 'P' && n <= sizeof out) {
            std::memcpy(out, in, n);
            out[0] = 'R';
            timed_send(node, out, n);
            ++echoed;
        }
    }
    return 1;
}

}  // namespace

int program_main(int argc, char* argv[]) {
    int net = -1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-net") == 0) net = i;
    if (net < 0) {
        note("KORVANE");
        return 0;
    }
    uint32_t addr = static_cast<uint32_t>(std::strtoul(argv[net + 1], nullptr, 10));
    block = static_cast<uint8_t*>(
        dos::MK_FP(static_cast<uint16_t>(addr >> 4), static_cast<uint16_t>(addr & 15)));
    uint32_t ident =
        static_cast<uint32_t>(get16(0) & 0xFFFF) | (static_cast<uint32_t>(get16(2) & 0xFFFF) << 16);
    lay = ident == 0x12345678 ? kDoom : kNetdoom;
    // The game's own name comes twice; the mode is the first word after it.
    int m = 1;
    while (m < net && std::strcmp(argv[m], "play") != 0 && std::strcmp(argv[m], "note") != 0 &&
           std::strcmp(argv[m], "ping") != 0 && std::strcmp(argv[m], "echo") != 0)
        ++m;
    if (m + 2 < net && std::strcmp(argv[m], "ping") == 0)
        return ping(static_cast<int16_t>(std::atoi(argv[m + 1])), std::atoi(argv[m + 2]));
    if (m + 1 < net && std::strcmp(argv[m], "echo") == 0)
        return echo(static_cast<int16_t>(std::atoi(argv[m + 1])));
    if (m + 3 < net && std::strcmp(argv[m], "play") == 0) {
        long bps = m + 4 < net ? std::atol(argv[m + 4]) : 0;
        return play(static_cast<int16_t>(std::atoi(argv[m + 1])), std::atoi(argv[m + 2]),
                    std::atoi(argv[m + 3]), static_cast<uint32_t>(bps >= 300 ? bps : 57600));
    }
    std::string line = "args";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    note(line);
    std::string head = "head";
    char w[8];
    for (uint16_t off = 0; off < lay.head; off += 2) {
        std::snprintf(w, sizeof w, " %d", get16(off));
        head += w;
    }
    note(head);
    call(2);
    note("get " + std::to_string(get16(lay.remote)));
    return 0;
}
