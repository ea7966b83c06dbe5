// Interrupt 2Fh, the multiplex interrupt, with the answers of a plain DOS
// machine, Windows when the settings ask for it, and the idle call.
#pragma once

#include <cstdint>
#include <map>

#include "pc/cpu.h"
#include "pc/settings.h"

namespace pc {

class Machine;

class Multiplex {
  public:
    Multiplex(Machine& m, Settings::WindowsKind windows);

    void service_int2f(Regs& r);
    // Overrides the answer to one AX value (tests, and what a resident program would say).
    void set_answer(uint16_t ax_in, uint16_t ax_out) { answers_[ax_in] = ax_out; }
    void clear_answer(uint16_t ax_in) { answers_.erase(ax_in); }

  private:
    Machine& m_;
    Settings::WindowsKind windows_;
    std::map<uint16_t, uint16_t> answers_;
};

}  // namespace pc
