// The CPU side of the machine: registers, the vector table, software interrupts,
// far calls into C++ handlers, and the interrupt flag.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "pc/memory.h"

namespace pc {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    static constexpr uint16_t kCarry = 0x0001;
    static constexpr uint16_t kZero = 0x0040;
    static constexpr uint16_t kInterrupt = 0x0200;

    constexpr uint8_t al() const { return ax & 0xFF; }
    constexpr uint8_t ah() const { return ax >> 8; }
    constexpr uint8_t bl() const { return bx & 0xFF; }
    constexpr uint8_t bh() const { return bx >> 8; }
    constexpr uint8_t cl() const { return cx & 0xFF; }
    constexpr uint8_t ch() const { return cx >> 8; }
    constexpr uint8_t dl() const { return dx & 0xFF; }
    constexpr uint8_t dh() const { return dx >> 8; }
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return flags & kCarry; }
    void set_carry(bool c) { flags = c ? (flags | kCarry) : (flags & ~kCarry); }
    bool zero() const { return flags & kZero; }
    void set_zero(bool z) { flags = z ? (flags | kZero) : (flags & ~kZero); }
};

// Code that a far address can reach. Programs use plain functions; the
// machine's own BIOS services may capture their unit.
using Handler = void (*)(Regs&);
using Service = std::function<void(Regs&)>;

class Cpu {
  public:
    // Program handlers get addresses in this segment (the option ROM hole).
    static constexpr uint16_t kHandlerSegment = 0xC800;

    explicit Cpu(Memory& mem);

    FarPtr get_vector(uint8_t n) const;
    void set_vector(uint8_t n, FarPtr p);

    // The far address of a program's function; the same function gets the same address.
    FarPtr code_address(Handler fn);
    // Where this program's handlers get their addresses: a program started by
    // another one takes its own segment, so that both sets stay apart.
    void set_handler_segment(uint16_t seg) { handler_seg_ = seg; }
    uint16_t handler_segment() const { return handler_seg_; }
    // True when a vector points at a handler of the program (it is resident).
    bool hooks_program_code() const;
    // Code at an address this machine does not have: the program that started
    // this one may (see resident.h). Returns whether code ran.
    using Foreign = std::function<bool(FarPtr, Regs&)>;
    void set_foreign(Foreign fn) { foreign_ = std::move(fn); }
    // Puts a machine service at a fixed far address (the BIOS entry points).
    void bind(FarPtr at, Service fn);
    bool has_code(FarPtr at) const;

    // INT n: clears IF, runs what the vector points at, restores IF. A vector that
    // points at no code behaves as a bare IRET.
    void interrupt(uint8_t n, Regs& r);
    // CALL FAR to an address; no code there does nothing. Returns whether code ran.
    bool call_far(FarPtr at, Regs& r);

    bool interrupts_enabled() const { return if_; }
    void set_interrupt_flag(bool on) { if_ = on; }

  private:
    struct Entry {
        Handler fn = nullptr;
        Service svc;
    };
    Memory& mem_;
    bool if_ = true;
    uint16_t next_handler_off_ = 0;
    uint16_t handler_seg_ = kHandlerSegment;
    Foreign foreign_;
    std::unordered_map<uint32_t, Entry> code_;
    std::unordered_map<Handler, FarPtr> by_fn_;
};

}  // namespace pc
