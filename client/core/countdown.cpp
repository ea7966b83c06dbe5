/*
 * Counts timer ticks by hooking vector 08h while the former handler sits in vector 60h and still
 * gets each tick. A nonzero limit marks the hook as installed; expiry or disarming puts the old
 * vector back. The expiry flag stays set until it is taken or a new countdown starts.
 */
#include "client/core/countdown.h"

#include "pc/api/cpu.h"

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kParkVector = 0x60;

volatile uint16_t g_limit = 0;
volatile uint16_t g_count = 0;
volatile int16_t g_expired = 0;

void countdown_handler(dos::Regs& r) {
    dos::Regs saved = r;
    uint16_t before = g_count;
    g_count = static_cast<uint16_t>(before + 1);
    // With a limit of 2, the ticks that find counts 0 and 1 pass through, and the third ends the
    // countdown.
    if (before < g_limit) {
        dos::chain(dos::getvect(kParkVector), saved);
        return;
    }
    // The limit+1-th tick: put the timer back, pass this tick on (the parked
    // handler acknowledges the controller), and tell the waiting read.
    dos::setvect(kTimerVector, dos::getvect(kParkVector));
    g_limit = 0;
    dos::chain(dos::getvect(kParkVector), saved);
    g_expired = 1;
}

}  // namespace

void timeout_arm(uint16_t ticks) {
    if (ticks > 0) {
        dos::disable();
        // Re-arming must not park again, or this handler would end up chaining to itself.
        if (g_limit == 0) {
            dos::setvect(kParkVector, dos::getvect(kTimerVector));
            dos::setvect(kTimerVector, dos::far_address(countdown_handler));
        }
        g_expired = 0;
        g_limit = ticks;
        g_count = 0;
        dos::enable();
        return;
    }
    if (g_limit != 0) {
        dos::disable();
        dos::setvect(kTimerVector, dos::getvect(kParkVector));
        dos::enable();
        g_limit = 0;
    }
}

int16_t timeout_armed() {
    return g_limit != 0;
}

int16_t timeout_take_expiry() {
    int16_t e = g_expired;
    g_expired = 0;
    return e;
}
