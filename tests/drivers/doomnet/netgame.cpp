// NETGAME: a game of the tests that uses the "-net" block as a Doom-style
// game does. It tells the two layouts apart by the block's identifier.
//   NETGAME note ... -net ADDR      notes its arguments and the block in C:\NETLOG.TXT
//   NETGAME play NODE COUNT SIDE [BPS] ... -net ADDR
//                                   exchanges COUNT packets with the player at NODE,
//                                   no faster than a line of BPS (57600) carries them
//   NETGAME (no "-net")             notes that it ran (it stands in for KORVANE)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    while (m < net && std::strcmp(argv[m], "play") != 0 && std::strcmp(argv[m], "note") != 0) ++m;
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
