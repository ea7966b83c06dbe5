// Drawing with the mouse pointer out of the way.
#pragma once

#include <cstdint>

#include "client/core/events.h"

// Hides the pointer for its lifetime and shows it again only if it was shown.
class PointerHidden {
  public:
    PointerHidden() : was_visible_(mouse_visible()) { mouse_hide(); }
    ~PointerHidden() {
        if (was_visible_) mouse_show();
    }
    PointerHidden(const PointerHidden&) = delete;
    PointerHidden& operator=(const PointerHidden&) = delete;

  private:
    int16_t was_visible_;
};
