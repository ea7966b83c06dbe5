/*
 * Picks the one backend that shows the screen and takes host input; a kind outside the three known
 * ones ends up with the headless display.
 */
#include "pc/display.h"

namespace pc {

Display::~Display() = default;

std::unique_ptr<Display> Display::create(const Settings& settings) {
    switch (settings.display) {
        case Settings::DisplayKind::headless:
            return make_headless_display();
        case Settings::DisplayKind::terminal:
            return make_terminal_display();
        case Settings::DisplayKind::sdl:
            return make_sdl_display(settings.scale);
    }
    return make_headless_display();
}

}  // namespace pc
