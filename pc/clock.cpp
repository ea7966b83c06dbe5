/*
 * Turns clock readings in nanoseconds into BIOS timer ticks. Each call recomputes the total since
 * origin_ns_ and hands out only the difference from counted_, so rounding errors do not add up;
 * restart resets both.
 */
#include "pc/clock.h"

#include <chrono>

namespace pc {

uint64_t HostClock::now_ns() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

Timer::Timer(const Clock& clock) : clock_(clock), origin_ns_(clock.now_ns()) {}

uint64_t Timer::ticks_at(uint64_t ns) const {
    uint64_t elapsed = ns - origin_ns_;
    // elapsed * kPitHz / (1e9 * kDivisor) without overflow for centuries of uptime.
    unsigned __int128 pit = static_cast<unsigned __int128>(elapsed) * kPitHz;
    return static_cast<uint64_t>(pit / (static_cast<unsigned __int128>(1000000000ull) * kDivisor));
}

uint32_t Timer::take_elapsed() {
    return take_elapsed(clock_.now_ns());
}

uint32_t Timer::take_elapsed(uint64_t now_ns) {
    uint64_t total = ticks_at(now_ns);
    uint64_t fresh = total - counted_;
    counted_ = total;
    return fresh > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(fresh);
}

uint64_t Timer::ns_to_next() const {
    uint64_t next = counted_ + 1;
    // First nanosecond at which ticks_at() reaches next.
    unsigned __int128 num = static_cast<unsigned __int128>(next) * 1000000000ull * kDivisor;
    // Rounded up because ticks_at rounds down: the first tick is complete 54925402 ns after the
    // origin, while at 54925401 ns ticks_at still gives 0. Without this a caller could wake just
    // too early.
    uint64_t at = static_cast<uint64_t>((num + kPitHz - 1) / kPitHz) + origin_ns_;
    uint64_t now = clock_.now_ns();
    return at > now ? at - now : 0;
}

void Timer::restart() {
    origin_ns_ = clock_.now_ns();
    counted_ = 0;
}

}  // namespace pc
