// The BIOS of the machine: the fixed ROM image, the BIOS data area, the default
// interrupt vectors and the timer tick service.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/rom.h"

namespace pc {

class Machine;

class Bios {
  public:
    explicit Bios(Machine& m);

    // Loads the ROM, fills the data area and points every vector at its service.
    void boot();

    uint32_t tick_count() const;

    // An unclaimed IRQ that fires this often is masked.
    static constexpr int kUnclaimedBeforeMask = 16;

  private:
    void timer_tick(Regs& r);
    void time_of_day(Regs& r);
    void unclaimed_irq(int irq);

    Machine& m_;
    int unclaimed_[16] = {};
};

}  // namespace pc
