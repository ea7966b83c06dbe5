// Time sources for the machine: the host's monotonic clock, or a virtual clock
// that only moves when a test advances it.
#pragma once

#include <cstdint>

namespace pc {

class Clock {
  public:
    virtual ~Clock() = default;
    // Nanoseconds since an arbitrary origin; never goes back.
    virtual uint64_t now_ns() const = 0;
    virtual bool is_virtual() const = 0;
};

class HostClock final : public Clock {
  public:
    uint64_t now_ns() const override;
    bool is_virtual() const override { return false; }
};

class VirtualClock final : public Clock {
  public:
    uint64_t now_ns() const override { return now_; }
    bool is_virtual() const override { return true; }
    void advance_ns(uint64_t ns) { now_ += ns; }

  private:
    uint64_t now_ = 0;
};

// The 8253 channel 0 as the BIOS programs it: 1193182 Hz / 65536, about
// 18.2065 ticks a second. Counts whole periods from the clock without drift.
class Timer {
  public:
    static constexpr uint64_t kPitHz = 1193182;
    static constexpr uint64_t kDivisor = 65536;
    // One period in nanoseconds, rounded down (54925493 ns).
    static constexpr uint64_t kTickNs = kDivisor * 1000000000ull / kPitHz;

    explicit Timer(const Clock& clock);

    // Periods elapsed since the last call (or since construction).
    uint32_t take_elapsed();
    // The same, for a reading of the timer's clock the caller already took.
    uint32_t take_elapsed(uint64_t now_ns);
    // Nanoseconds until the next period ends.
    uint64_t ns_to_next() const;
    void restart();

  private:
    uint64_t ticks_at(uint64_t ns) const;
    const Clock& clock_;
    uint64_t origin_ns_;
    uint64_t counted_ = 0;
};

}  // namespace pc
