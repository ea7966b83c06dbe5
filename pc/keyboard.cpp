/*
 * Keeps the keyboard ring and shift flags in the emulated BIOS data area, so a program that reads
 * or writes those addresses directly sees the same state as int 16h. Keystrokes enter through
 * push() at the tail and leave through drop_word() at the head, with next() advancing both
 * pointers. A read that finds the ring empty asks the hook or the script for input and idles the
 * machine until a key arrives.
 */
#include "pc/keyboard.h"

#include "pc/machine.h"
#include "pc/script.h"

namespace pc {

namespace {

constexpr uint32_t kData = 0x400;  // linear address of segment 0040h
constexpr uint32_t kExtendedShift = 0x18;

// Keys that exist only on the 101/102-key keyboard: F11/F12 and the Ctrl/Alt
// combinations of the cursor keys, Tab and the keypad.
constexpr bool enhanced_only(uint16_t key) {
    // 8500h qualifies and 8400h does not; a word with low byte E0h never does, and service_int16
    // rewrites it instead of dropping it.
    return (key & 0xFF) == 0 && (key >> 8) > 0x84;
}

}  // namespace

Keyboard::Keyboard(Memory& mem) : mem_(mem) {
    mem_.write16(kData + kRingStartPtr, kRingStart);
    mem_.write16(kData + kRingEndPtr, kRingEnd);
    mem_.write16(kData + kHead, kRingStart);
    mem_.write16(kData + kTail, kRingStart);
    mem_.write8(kData + kShiftFlags, 0);
    mem_.write8(kData + kExtendedShift, 0);
}

// Steps one word and wraps: with the standard bounds, 3Ch gives 3Eh, which is the end, so 1Eh is
// returned. A pointer outside the ring also comes back to the start. The bounds stored in memory
// are not repaired.
uint16_t Keyboard::next(uint16_t ptr) const {
    uint16_t start = mem_.read16(kData + kRingStartPtr);
    uint16_t end = mem_.read16(kData + kRingEndPtr);
    // A program that scribbled over the bounds gets the standard ring back.
    if (start >= end || end - start < 4 || (start & 1) || (end & 1)) {
        start = kRingStart;
        end = kRingEnd;
    }
    ptr = static_cast<uint16_t>(ptr + 2);
    return ptr >= end || ptr < start ? start : ptr;
}

bool Keyboard::empty() const {
    return mem_.read16(kData + kHead) == mem_.read16(kData + kTail);
}

bool Keyboard::full() const {
    return next(mem_.read16(kData + kTail)) == mem_.read16(kData + kHead);
}

bool Keyboard::push(uint8_t scan, uint8_t ch) {
    if (full()) return false;
    uint16_t tail = mem_.read16(kData + kTail);
    mem_.write16(kData + tail, static_cast<uint16_t>(scan << 8 | ch));
    mem_.write16(kData + kTail, next(tail));
    return true;
}

void Keyboard::set_shift_flags(uint8_t flags) {
    mem_.write8(kData + kShiftFlags, flags);
}

// Does not check for an empty ring, so callers test empty() first.
uint16_t Keyboard::peek_word() const {
    return mem_.read16(kData + mem_.read16(kData + kHead));
}

void Keyboard::drop_word() {
    mem_.write16(kData + kHead, next(mem_.read16(kData + kHead)));
}

bool Keyboard::skip_enhanced_only() {
    if (empty() || !enhanced_only(peek_word())) return false;
    drop_word();
    return true;
}

// The hook, when set, replaces the script. Neither has to supply a key, so callers test empty()
// again.
void Keyboard::input_wanted() {
    if (wanted_) {
        wanted_();
        return;
    }
    if (!Machine::exists()) return;
    Machine& m = Machine::current();
    if (Script* s = m.script()) s->input_wanted(m);
}

// Can return with the ring still empty when no machine exists.
void Keyboard::wait_for_key() {
    while (empty()) {
        if (Machine::exists()) Machine::current().key_awaited();
        input_wanted();
        if (!empty()) return;
        // Nothing else could ever put a key in the ring.
        if (!Machine::exists()) return;
        Machine& m = Machine::current();
        // The BIOS waits with interrupts on, so the timer and the serial line go on.
        bool was = m.cpu().interrupts_enabled();
        m.cpu().set_interrupt_flag(true);
        m.idle();
        m.cpu().set_interrupt_flag(was);
    }
}

void Keyboard::service_int16(Regs& r) {
    const uint8_t fn = r.ah();
    const bool enhanced = fn >= 0x10;
    switch (fn) {
        case 0x00:
        case 0x10: {
            for (;;) {
                wait_for_key();
                if (empty()) {
                    r.ax = 0;
                    return;
                }
                if (enhanced || !skip_enhanced_only()) break;
            }
            uint16_t key = peek_word();
            drop_word();
            // 48E0h becomes 4800h for the older call, while 00E0h stays whole because scan 0 marks
            // a plain character.
            if (!enhanced && (key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
            r.ax = key;
            return;
        }
        case 0x01:
        case 0x11: {
            // Dropped here too, or 01h would report a key that 00h discards before blocking.
            if (!enhanced)
                while (skip_enhanced_only()) {
                }
            if (empty()) {
                input_wanted();
                // The input just supplied may itself start with such keys.
                if (!enhanced)
                    while (skip_enhanced_only()) {
                    }
            }
            if (empty()) {
                r.set_zero(true);
                return;
            }
            uint16_t key = peek_word();
            if (!enhanced && (key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
            r.ax = key;
            r.set_zero(false);
            return;
        }
        case 0x02:
            r.set_al(mem_.read8(kData + kShiftFlags));
            return;
        case 0x12:
            r.set_al(mem_.read8(kData + kShiftFlags));
            r.set_ah(mem_.read8(kData + kExtendedShift));
            return;
        case 0x05:
            r.set_al(push(r.ch(), r.cl()) ? 0 : 1);
            return;
        default:
            return;
    }
}

}  // namespace pc
