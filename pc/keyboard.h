// The BIOS keyboard: the type-ahead ring and the shift flags in the BIOS data
// area, and the int 16h services that read them.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {

class Keyboard {
  public:
    // Where the BIOS keeps its keyboard state, as offsets in segment 0040h.
    static constexpr uint16_t kShiftFlags = 0x17;
    static constexpr uint16_t kHead = 0x1A;
    static constexpr uint16_t kTail = 0x1C;
    static constexpr uint16_t kRingStart = 0x1E;
    static constexpr uint16_t kRingEnd = 0x3E;  // one past the last word
    static constexpr uint16_t kRingStartPtr = 0x80;
    static constexpr uint16_t kRingEndPtr = 0x82;

    // Shift flag bits at 0040:0017.
    static constexpr uint8_t kRightShift = 0x01;
    static constexpr uint8_t kLeftShift = 0x02;
    static constexpr uint8_t kCtrl = 0x04;
    static constexpr uint8_t kAlt = 0x08;

    explicit Keyboard(Memory& mem);

    // Puts a keystroke at the tail of the ring; false when the ring is full
    // (15 keys: one word stays free so that full and empty differ).
    bool push(uint8_t scan, uint8_t ch);
    bool empty() const;
    bool full() const;
    void set_shift_flags(uint8_t flags);

    void service_int16(Regs& r);

    // Called whenever the program checks or waits for a key and none is there.
    // Without a hook the machine's input script is told (see Script).
    void set_wanted_hook(std::function<void()> hook) { wanted_ = std::move(hook); }

  private:
    uint16_t next(uint16_t ptr) const;
    uint16_t peek_word() const;
    void drop_word();
    // Function 00h/01h see only the keys an 84-key keyboard has; others are dropped.
    bool skip_enhanced_only();
    void input_wanted();
    void wait_for_key();

    Memory& mem_;
    std::function<void()> wanted_;
};

}  // namespace pc
