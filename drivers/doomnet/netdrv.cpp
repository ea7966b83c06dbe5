/*
 * Runs a game as a child process and gives it a network interrupt to call. net_run allocates the
 * communication block, starts the serial port and frame receiver, hooks the driver's handler on
 * the chosen vector, waits for the game to end, then undoes the hooks and starts KORVANE.
 * Meanwhile the serial interrupt fills netring, and net_get turns those bytes into checked frames.
 * What differs between drivers comes in through NETDRIVER.
 */
#include "drivers/doomnet/netdrv.h"

#include <cstring>
#include <string>
#include <vector>

#include "drivers/common/opx.h"
#include "drivers/common/serial2.h"
#include "drivers/common/serial2i.h"
#include "drivers/doomnet/netring.h"
#include "lib/console/console.h"
#include "lib/htoi.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"

namespace {

constexpr uint8_t kFirstVector = 0x60;
constexpr uint8_t kLastVector = 0x65;
constexpr uint8_t kFallbackVector = 0x66;
constexpr uint8_t kIret = 0xCF;
constexpr uint32_t kNetstackSize = 2048;

uint8_t* netblock = nullptr;
void* netstack = nullptr;

void back_to_korvane() {
    const char* const argv[] = {"KORVANE", nullptr};
    dos::execvp("KORVANE", argv);
}

}  // namespace

// Reading stops at the first character that is not a digit, and a null or non-numeric string gives
// 0. 70000 comes out as 4464, its low 16 bits.
int16_t dec_arg(const char* s) {
    if (s == nullptr) return 0;
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    // A long of the DOS compiler is 32 bits: it wraps there, and 16 are kept.
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    if (negative) v = 0u - v;
    return static_cast<int16_t>(v & 0xFFFF);
}

uint8_t choose_vector() {
    for (uint8_t n = kFirstVector; n <= kLastVector; ++n) {
        // The interrupt table starts at address 0 with four bytes a vector, offset before segment:
        // 60h has its offset at 180h and its segment at 182h.
        uint16_t off = dos::peek(0, static_cast<uint16_t>(n * 4));
        uint16_t seg = dos::peek(0, static_cast<uint16_t>(n * 4 + 2));
        if ((seg == 0 && off == 0) || dos::peekb(seg, off) == kIret) return n;
    }
    return kFallbackVector;
}

int16_t net_get16(const uint8_t* block, uint16_t off) {
    return static_cast<int16_t>(le::get16(block + off));
}

void net_put16(uint8_t* block, uint16_t off, int16_t v) {
    le::put16(block + off, static_cast<uint16_t>(v));
}

// frame must be the same buffer at each call, since a frame begun in one get may be finished in a
// later one.
int16_t net_get(uint8_t* frame, uint16_t frame_size, uint8_t* data, uint16_t data_max,
                uint8_t* source, uint16_t* n) {
    uint8_t b;
    while (netring_take(&b)) {
        if (!recv_OPXbyte(b, frame, frame_size)) continue;
        uint16_t size = OPX_frame_payload_size(frame);
        // A damaged or oversized frame is dropped and the search goes on with the bytes behind it.
        if (!OPX_frame_ok(frame) || size > data_max) continue;
        *source = decode_OPXheader(frame).source;
        *n = size;
        std::memcpy(data, frame + OPX_HEADER_SIZE, size);
        return 1;
    }
    return 0;
}

uint8_t* net_block() {
    return netblock;
}

void net_use_block(uint8_t* block) {
    netblock = block;
}

int net_run(const NETDRIVER& d, int argc, char* argv[]) {
    sign_up(d.version);
    if (argc < d.min_args) {
        back_to_korvane();
        return 1;
    }
    // The block is the driver's own data, which the game reaches by address.
    netblock = static_cast<uint8_t*>(dos::farmalloc(d.block_size));
    if (netblock == nullptr) {
        tool_printf("Echec malloc %lu\n\n", static_cast<unsigned long>(d.block_size));
        return 1;
    }
    uint16_t base = static_cast<uint16_t>(htoi(argv[1]));
    uint16_t irq = static_cast<uint16_t>(dec_arg(argv[2]));
    // The game runs all the same, as with any other bad argument.
    if (!sio_irq_usable(irq)) say_no_network(irq);
    uint16_t rate = static_cast<uint16_t>(dec_arg(argv[3]));
    uint16_t marker = static_cast<uint16_t>(htoi(argv[d.marker_arg]));
    d.fill_block(netblock, argv);

    set_hw_flow_ctrl(1);
    initsio(base, rate, 8, 0, 1);
    // Marker, receiver and ring are set before init_sioint, because received bytes can land in the
    // ring as soon as the IRQ is hooked.
    set_OPXrecv_marker(opx::marker_from_arg(marker));
    reset_OPXrecv();
    netring_reset();
    set_OPXoutput(txnstring);
    init_sioint(irq, base);

    uint8_t vector = choose_vector();
    net_put16(netblock, d.vector_field, vector);
    if (d.own_stack) {
        netstack = dos::farmalloc(kNetstackSize);
        if (netstack == nullptr) {
            // The serial vector must not stay pointing into a program that is about to end.
            fin_sioint();
            tool_printf("Echec malloc %lu\n\n", static_cast<unsigned long>(kNetstackSize));
            return 1;
        }
    }
    dos::FarPtr old = dos::getvect(vector);
    dos::setvect(vector, dos::far_address(d.handler));

    // The game program twice, its arguments, then "-net" and the block's address.
    std::vector<std::string> args{argv[d.game_arg], argv[d.game_arg]};
    for (int i = d.game_arg + 1; i < argc; ++i) args.emplace_back(argv[i]);
    args.emplace_back("-net");
    args.push_back(std::to_string(static_cast<unsigned long>(dos::far_of(netblock).linear())));
    std::vector<const char*> game;
    // These pointers refer to the strings in args, which must not change until spawnvp has
    // returned.
    for (const auto& a : args) game.push_back(a.c_str());
    game.push_back(nullptr);
    int status = dos::spawnvp(dos::P_WAIT, argv[d.game_arg], game.data());
    if (d.says_errno && status == -1 && dos::errno_value() != 0)
        tool_printf("\nerrno %d %s\n", dos::errno_value(), dos::strerror(dos::errno_value()));

    // The vector goes back before the stack is freed, so no call reaches the handler once its
    // stack is gone.
    dos::setvect(vector, old);
    if (netstack != nullptr) dos::farfree(netstack);
    netstack = nullptr;
    fin_sioint();
    back_to_korvane();
    return 1;
}
