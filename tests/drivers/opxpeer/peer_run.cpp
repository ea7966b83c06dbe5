// One of two test stations that exchange OPX frames through the
// server's relay. It logs in on COM1, finds the other station, sends it every
// frame of the series point to point and then broadcast (with line noise
// between them when asked), and checks what the other one sends through both
// receivers.
//   OPXPEER vitesse pseudo passe station autre marqueur graine [bruit]
// marqueur is the hexadecimal number a driver gets for its receive marker.
// Exit status 0 when both receivers got the whole series intact.
#include "tests/drivers/opxpeer/peer_run.h"

#include <cstdio>
#include <cstring>

#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "lib/htoi.h"
#include "lib/opx_marker.h"
#include "pc/api/conio.h"
#include "pc/cp437.h"
#include "tests/drivers/opxpeer/peer_data.h"
#include "tests/drivers/opxpeer/peer_direct.h"
#include "tests/drivers/opxpeer/peer_link.h"

using namespace opxpeer;

void recv_byte(uint16_t v) {
    rx_push(v);
    recv_OPXdirect(v);
}
void change_DCD() {}

namespace {

constexpr uint16_t kCom = 1;
constexpr uint16_t kIrq = 4;
constexpr uint32_t kCarrierWait = 5 * TICKS_PER_SECOND;
constexpr uint32_t kFindWait = 30 * TICKS_PER_SECOND;
constexpr uint32_t kReadyEvery = TICKS_PER_SECOND / 2;
constexpr uint32_t kExchangeWait = 60 * TICKS_PER_SECOND;
constexpr uint32_t kDrainWait = 10 * TICKS_PER_SECOND;
// After the ring is empty, time for the last bytes to leave the machine.
constexpr uint32_t kLinger = TICKS_PER_SECOND;

void print(const char* s) {
    for (; *s; ++s) {
        if (*s == '\n') conio::putch('\r');
        conio::putch(static_cast<unsigned char>(*s));
    }
}

struct Options {
    uint16_t rate;
    const char* pseudo;
    const char* password;
    uint8_t station;
    uint8_t other;
    uint16_t marker;
    uint16_t seed;
    bool noise;
};

bool parse_number(const char* s, uint32_t max, uint32_t* out) {
    if (!*s) return false;
    uint32_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<uint32_t>(*s - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

bool parse(int argc, char* argv[], Options* o) {
    if (argc != 8 && argc != 9) return false;
    uint32_t rate, station, other, seed;
    if (!parse_number(argv[1], 115200, &rate) || !parse_number(argv[4], 13, &station) ||
        !parse_number(argv[5], 13, &other) || !parse_number(argv[7], 65535, &seed) ||
        station == other)
        return false;
    if (argc == 9 && std::strcmp(argv[8], "bruit") != 0) return false;
    o->rate = static_cast<uint16_t>(rate == 115200 ? 0 : rate);
    o->pseudo = argv[2];
    o->password = argv[3];
    o->station = static_cast<uint8_t>(station);
    o->other = static_cast<uint8_t>(other);
    o->marker = opx::marker_from_arg(static_cast<uint16_t>(htoi(argv[6])));
    o->seed = static_cast<uint16_t>(seed);
    o->noise = argc == 9;
    return true;
}

// What one receiver has seen of the other station's series.
struct Tally {
    const char* name;
    uint16_t got = 0;
    uint16_t errors = 0;
    uint16_t next = 0;  // frames come in the order they were sent
};

// The other station, found when each side has heard the other one say so.
struct Finding {
    bool heard = false;
    bool found = false;
};

void tell_ready(const Options& o, bool heard) {
    uint8_t p[READY_SIZE];
    make_ready(heard ? 1 : 0, p);
    send_OPXpacket(o.other, o.station, p, READY_SIZE);
}

void on_ready(const Options& o, Finding& f, int16_t heard) {
    // Answering at once what is news to us saves the other side half a second.
    const bool news = !f.heard || (heard && !f.found);
    f.heard = true;
    if (heard) f.found = true;
    if (news) tell_ready(o, true);
}

// Checks one frame of the other station's series; a frame that fits none of
// the frames still to come is an error.
void check(const Options& o, Tally& t, uint8_t dest, uint8_t source, const uint8_t* p, uint16_t n) {
    if (source != o.other || (dest != o.station && dest != OPX_BROADCAST)) {
        ++t.errors;
        return;
    }
    for (uint16_t k = t.next; k < FRAME_COUNT; ++k) {
        if (frame_size(k) != n || frame_is_broadcast(k) != (dest == OPX_BROADCAST)) continue;
        if (!payload_matches(o.seed, source, k, p, n)) continue;
        ++t.got;
        t.next = static_cast<uint16_t>(k + 1);
        return;
    }
    ++t.errors;
}

uint8_t g_frame[OPX_FRAME_SIZE];
uint8_t g_out[OPX_MAX_PAYLOAD];

// Feeds what the interrupt has handed over to the frame-buffer receiver.
// Returns true when anything arrived.
bool pump_buffered(const Options& o, Tally& t, Finding& f) {
    bool any = false;
    uint16_t v;
    while (rx_take(&v)) {
        any = true;
        if (v > 0xFF) ++t.errors;  // nothing on this line should damage a byte
        if (!recv_OPXvalue(v, g_frame, sizeof g_frame)) continue;
        const uint16_t n = OPX_frame_payload_size(g_frame);
        const uint8_t dest = g_frame[2] & 0x0F, source = g_frame[2] >> 4;
        if (!OPX_frame_ok(g_frame)) {
            ++t.errors;
            continue;
        }
        const int16_t ready = ready_heard(g_frame + OPX_HEADER_SIZE, n);
        if (ready >= 0 && source == o.other)
            on_ready(o, f, ready);
        else
            check(o, t, dest, source, g_frame + OPX_HEADER_SIZE, n);
    }
    return any;
}

bool pump_direct(const Options& o, Tally& t) {
    bool any = false;
    Arrival a;
    while (direct_take(&a)) {
        any = true;
        if (ready_heard(a.payload, a.size) < 0) check(o, t, a.dest, a.source, a.payload, a.size);
        direct_repost();
    }
    return any;
}

bool room_for(uint16_t n) {
    return BUFOUT_SIZE - 1 - out_pending() >= n;
}

void send_frame(const Options& o, uint16_t k, uint32_t& noise_state) {
    const uint16_t n = frame_size(k);
    fill_payload(o.seed, o.station, k, g_out, n);
    send_OPXpacket(frame_is_broadcast(k) ? OPX_BROADCAST : o.other, o.station, g_out, n);
    if (!o.noise) return;
    uint8_t burst[NOISE_MAX];
    txnstring(burst, make_noise(noise_state, burst));
}

void print_tally(const Tally& t) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %u/%u trames, %u erreurs\n", t.name, t.got, FRAME_COUNT,
                  t.errors);
    print(line);
}

bool complete(const Tally& t) {
    return t.got == FRAME_COUNT && t.errors == 0;
}

int fail(const char* why) {
    print(why);
    fin_sioint();
    return 1;
}

int run(const Options& o) {
    const uint16_t base = adrCOM(kCom);
    if (nbCOM() < kCom || base == 0) {
        print("Port COM1 absent\n");
        return 1;
    }
    set_OPXrecv_marker(o.marker);
    reset_OPXrecv();
    initsio(base, o.rate, 8, 0, 1);
    init_sioint(kIrq, base);
    set_OPXoutput(txnstring);
    direct_start();

    for (uint32_t start = ticks(); !testDCD(); idle())
        if (ticks() - start >= kCarrierWait) return fail("Pas de porteuse sur COM1\n");

    switch (login(o.pseudo, o.password)) {
        case Login::accepted:
            break;
        case Login::disturbed:
            return fail("Echec: échange des données perturbé\n"_cp);
        case Login::refused:
            return fail("Pseudo ou mot de passe refusé\n"_cp);
        case Login::no_credit:
            return fail("Crédit insuffisant\n"_cp);
    }

    Tally buffered{"recu"}, direct{"recu en direct"};
    Finding finding;
    uint32_t noise_state = o.seed * 2654435761u + o.station;
    uint16_t sent = 0;

    uint32_t start = ticks(), last_ready = start - kReadyEvery;
    while (!finding.found) {
        pump_buffered(o, buffered, finding);
        pump_direct(o, direct);
        if (finding.found) break;
        if (ticks() - start >= kFindWait) return fail("L'autre station ne répond pas\n"_cp);
        if (ticks() - last_ready >= kReadyEvery) {
            tell_ready(o, finding.heard);
            last_ready = ticks();
        }
        idle();
    }

    start = ticks();
    while (sent < FRAME_COUNT || buffered.got + buffered.errors < FRAME_COUNT ||
           direct.got + direct.errors < FRAME_COUNT) {
        bool busy = pump_buffered(o, buffered, finding);
        busy = pump_direct(o, direct) || busy;
        if (sent < FRAME_COUNT && room_for(frame_size(sent) + 9 + NOISE_MAX)) {
            send_frame(o, sent++, noise_state);
            busy = true;
        }
        if (ticks() - start >= kExchangeWait) break;
        if (!busy) idle();
    }
    for (start = ticks(); out_pending() && ticks() - start < kDrainWait;) idle();
    for (start = ticks(); ticks() - start < kLinger;) {
        pump_buffered(o, buffered, finding);
        pump_direct(o, direct);
        idle();
    }
    fin_sioint();

    buffered.errors = static_cast<uint16_t>(buffered.errors + rx_lost());
    direct.errors = static_cast<uint16_t>(direct.errors + direct_missed());
    print_tally(buffered);
    print_tally(direct);
    if (sent < FRAME_COUNT || out_pending()) print("Envoi incomplet\n");
    return complete(buffered) && complete(direct) && sent == FRAME_COUNT && !out_pending() ? 0 : 1;
}

}  // namespace

int opxpeer_main(int argc, char* argv[]) {
    Options o;
    if (!parse(argc, argv, &o)) {
        print("Usage: OPXPEER vitesse pseudo passe station autre marqueur graine [bruit]\n");
        return 1;
    }
    return run(o);
}
