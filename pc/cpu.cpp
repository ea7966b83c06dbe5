#include "pc/cpu.h"

namespace pc {

Cpu::Cpu(Memory& mem) : mem_(mem) {}

FarPtr Cpu::get_vector(uint8_t n) const {
    return FarPtr{mem_.read16(n * 4u + 2), mem_.read16(n * 4u)};
}

void Cpu::set_vector(uint8_t n, FarPtr p) {
    mem_.write16(n * 4u, p.off);
    mem_.write16(n * 4u + 2, p.seg);
}

FarPtr Cpu::code_address(Handler fn) {
    if (auto it = by_fn_.find(fn); it != by_fn_.end()) return it->second;
    FarPtr at{handler_seg_, next_handler_off_};
    next_handler_off_ = static_cast<uint16_t>(next_handler_off_ + 4);
    // An STI at the entry, so that a memory dump looks like code; not an IRET,
    // which programs take for a vector nobody has hooked.
    mem_.write8(at.linear(), 0xFB);
    code_[at.linear()] = Entry{fn, {}};
    by_fn_[fn] = at;
    return at;
}

void Cpu::bind(FarPtr at, Service fn) {
    code_[at.linear()] = Entry{nullptr, std::move(fn)};
}

bool Cpu::has_code(FarPtr at) const {
    return code_.count(at.linear()) != 0;
}

bool Cpu::hooks_program_code() const {
    for (int n = 0; n < 256; ++n) {
        auto it = code_.find(get_vector(static_cast<uint8_t>(n)).linear());
        if (it != code_.end() && it->second.fn != nullptr) return true;
    }
    return false;
}

bool Cpu::call_far(FarPtr at, Regs& r) {
    auto it = code_.find(at.linear());
    if (it == code_.end()) return foreign_ ? foreign_(at, r) : false;
    // Copy: the handler may rebind entries while it runs.
    Entry e = it->second;
    if (e.fn) {
        e.fn(r);
    } else if (e.svc) {
        e.svc(r);
    }
    return true;
}

void Cpu::interrupt(uint8_t n, Regs& r) {
    bool saved = if_;
    if_ = false;
    call_far(get_vector(n), r);
    if_ = saved;
}

}  // namespace pc
