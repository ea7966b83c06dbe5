/*
 * Moves a fixed pool of receive targets in a circle: listening, claimed and filled by the
 * receiver, done, taken by the program, and listening again. The receiver works through the
 * functions in kPool, the program through direct_start, direct_take and direct_repost. Both sides
 * share the two queues, so the program changes them with interrupts off. direct_start comes first,
 * and a taken target must be reposted before the next direct_take, which overwrites the record of
 * it.
 */
#include "tests/drivers/opxpeer/peer_direct.h"

#include "pc/api/cpu.h"

namespace opxpeer {
namespace {

constexpr uint16_t kTargets = 32;  // a power of two
constexpr uint16_t kFirstPart = 600;
constexpr uint16_t kSecondPart = OPX_MAX_PAYLOAD - kFirstPart;

struct Target {
    uint8_t header[OPX_IPX_HEADER_SIZE];
    uint8_t part1[kFirstPart];
    uint8_t part2[kSecondPart];
    uint8_t payload[OPX_MAX_PAYLOAD];  // both parts together, for the program
    uint8_t dest;
    uint8_t source;
    uint16_t ipx_length;
};

Target targets[kTargets];
// Listening targets in the order they were posted, and completed ones in the
// order they arrived. Each target is in at most one of them.
uint16_t listening[kTargets];
uint16_t listen_head = 0, listen_count = 0;
uint16_t done[kTargets];
uint16_t done_head = 0, done_count = 0;
int16_t taken = -1;
uint16_t missed = 0;

// The mask wraps the index: head 30 and count 5 give 35 & 31 = 3. There is no test for a full
// queue, because 32 targets, each queued at most once, cannot overfill it.
void push(uint16_t* q, uint16_t head, uint16_t& count, uint16_t t) {
    q[(head + count) & (kTargets - 1)] = t;
    ++count;
}

// The caller must make sure that count is not 0.
uint16_t pop(const uint16_t* q, uint16_t& head, uint16_t& count) {
    uint16_t t = q[head];
    head = static_cast<uint16_t>((head + 1) & (kTargets - 1));
    --count;
    return t;
}

int16_t claim() {
    if (listen_count == 0) {
        ++missed;
        return -1;
    }
    return static_cast<int16_t>(pop(listening, listen_head, listen_count));
}

// Lists the pieces of a target in the order they are filled: header, first part, second part. 0
// marks the end of the list.
int16_t fragment(int16_t t, uint16_t i, OPXFRAG* out) {
    Target& g = targets[t];
    switch (i) {
        case 0:
            *out = {g.header, sizeof g.header};
            return 1;
        case 1:
            *out = {g.part1, sizeof g.part1};
            return 1;
        case 2:
            *out = {g.part2, sizeof g.part2};
            return 1;
        default:
            return 0;
    }
}

// Puts a claimed target back at the end of the listening queue without showing it to the program.
void release(int16_t t) {
    push(listening, listen_head, listen_count, static_cast<uint16_t>(t));
}

void fill_header(int16_t t, uint8_t*, uint8_t dest, uint8_t source) {
    targets[t].dest = dest;
    targets[t].source = source;
}

// The length includes the IPX header, which direct_take subtracts.
void complete(int16_t t, uint16_t ipx_length) {
    targets[t].ipx_length = ipx_length;
    push(done, done_head, done_count, static_cast<uint16_t>(t));
}

const OPXTARGET kPool = {claim, fragment, release, fill_header, complete};

}  // namespace

void direct_start() {
    dos::disable();
    listen_head = listen_count = done_head = done_count = 0;
    for (uint16_t t = 0; t < kTargets; ++t) push(listening, listen_head, listen_count, t);
    taken = -1;
    missed = 0;
    reset_OPXdirect();
    // The pool is handed over only after the queues are filled, and all of it with interrupts off,
    // so the receiver never sees a half-built queue.
    set_OPXtarget(&kPool);
    dos::enable();
}

int16_t direct_take(Arrival* out) {
    dos::disable();
    taken = done_count ? static_cast<int16_t>(pop(done, done_head, done_count)) : -1;
    dos::enable();
    if (taken < 0) return 0;
    Target& g = targets[taken];
    // Only the program touches a completed target, so no need to hold off the
    // interrupt while the parts are joined.
    uint16_t n = static_cast<uint16_t>(g.ipx_length - OPX_IPX_HEADER_SIZE);
    // Byte 599 is the last of part1, and byte 600 is part2[0].
    for (uint16_t i = 0; i < n; ++i)
        g.payload[i] = i < kFirstPart ? g.part1[i] : g.part2[i - kFirstPart];
    *out = {g.dest, g.source, g.payload, n};
    return 1;
}

void direct_repost() {
    // With nothing taken this does nothing, so a second call cannot queue the same target twice.
    if (taken < 0) return;
    dos::disable();
    push(listening, listen_head, listen_count, static_cast<uint16_t>(taken));
    dos::enable();
    taken = -1;
}

uint16_t direct_missed() {
    return missed;
}

}  // namespace opxpeer
