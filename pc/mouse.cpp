/*
 * Answers the program's int 33h calls from state that the host side sets. Position is kept as a
 * single current value, while button changes pass through a ring that each state read drains by
 * one entry.
 */
#include "pc/mouse.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint16_t kVersion = 0x0626;
constexpr uint8_t kTypePs2 = 4;
constexpr uint8_t kIrq = 12;
}  // namespace

Mouse::Mouse(bool present) : present_(present) {}

void Mouse::set_position(int x, int y) {
    x_ = std::clamp(x, 0, kWidth - 1);
    y_ = std::clamp(y, 0, kHeight - 1);
}

void Mouse::set_buttons(uint16_t buttons) {
    buttons_ = buttons & (kLeft | kRight);
    // Compares with the newest state queued, or the last one read if none is. A press and release
    // between two reads queue 1 then 0, and the next two reads return them in turn.
    const uint16_t last = count_ ? pending_[(first_ + count_ - 1) % kPending] : reported_;
    if (buttons_ == last) return;
    if (count_ == kPending) {
        pending_[(first_ + count_ - 1) % kPending] = buttons_;
        return;
    }
    pending_[(first_ + count_) % kPending] = buttons_;
    ++count_;
}

uint16_t Mouse::read_buttons() {
    if (count_) {
        reported_ = pending_[first_];
        first_ = (first_ + 1) % kPending;
        --count_;
    } else {
        reported_ = buttons_;
    }
    return reported_;
}

void Mouse::service_int33(Regs& r) {
    // No driver: the call comes back as it went.
    if (!present_) return;
    switch (r.ax) {
        case 0x0000:
            r.ax = 0xFFFF;
            r.bx = 2;
            counter_ = -1;
            set_position(kWidth / 2, kHeight / 2);
            // What happened before the reset is no longer news.
            count_ = 0;
            // Later changes are compared with this once the queue is empty; a stale 0 would hide
            // the release of a button held now.
            reported_ = buttons_;
            return;
        case 0x0001:
            // The driver never counts above "shown".
            if (counter_ < 0) ++counter_;
            return;
        case 0x0002:
            // Hides nest: after two of them from 0, two shows are needed.
            --counter_;
            return;
        case 0x0003:
            ++reads_;
            // The buttons may be an older queued state, while the position is the current one.
            r.bx = read_buttons();
            r.cx = static_cast<uint16_t>(x_);
            r.dx = static_cast<uint16_t>(y_);
            return;
        case 0x0024:
            r.bx = kVersion;
            r.set_ch(kTypePs2);
            r.set_cl(kIrq);
            return;
        default:
            return;
    }
}

}  // namespace pc
