// The PC speaker: PIT channel 2 (ports 42h, 43h) gated by port 61h.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/ports.h"

namespace pc {

class Speaker {
  public:
    // on_tone is told the frequency whenever the audible tone changes (0 = silent).
    explicit Speaker(std::function<void(unsigned hz)> on_tone);
    void attach(PortBus& bus);

    unsigned frequency() const;  // 0 when silent

  private:
    void update();
    std::function<void(unsigned)> on_tone_;
    uint8_t port61_ = 0;
    uint16_t divisor_ = 0;
    bool low_next_ = true;
    unsigned last_ = 0;
};

}  // namespace pc
