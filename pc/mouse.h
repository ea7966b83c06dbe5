// The mouse driver: int 33h functions 0, 1, 2, 3 and 24h over a pointer that
// the host (the window or the input script) moves and clicks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Mouse {
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr uint16_t kLeft = 1;
    static constexpr uint16_t kRight = 2;

    explicit Mouse(bool present);

    void service_int33(Regs& r);

    bool present() const { return present_; }
    // Host side. Positions are clamped to the 640x480 screen. Every change of
    // the buttons is shown by at least one read of the state (function 3), so a
    // press and release that come together still make a click.
    void set_position(int x, int y);
    void set_buttons(uint16_t buttons);
    int x() const { return x_; }
    int y() const { return y_; }
    // The buttons as the host holds them now.
    uint16_t buttons() const { return buttons_; }
    // The pointer is shown when the show counter is back at 0.
    bool visible() const { return counter_ == 0; }
    // How many times the program has read the state (function 3).
    uint64_t state_reads() const { return reads_; }

  private:
    uint16_t read_buttons();

    bool present_;
    int x_ = kWidth / 2;
    int y_ = kHeight / 2;
    uint16_t buttons_ = 0;
    // Button states the program has not read yet, oldest first; once full the
    // newest replaces the last, so only in-between states are ever dropped.
    static constexpr size_t kPending = 16;
    std::array<uint16_t, kPending> pending_{};
    size_t first_ = 0;
    size_t count_ = 0;
    uint16_t reported_ = 0;  // the state the program read last
    int counter_ = -1;
    uint64_t reads_ = 0;
};

}  // namespace pc
