/*
 * Holds one 16-bit indicator, 0 until a caller sets it.
 */
#include "client/core/windows_indicator.h"

namespace {

uint16_t g_windows = 0;

}  // namespace

uint16_t windows_indicator() {
    return g_windows;
}

void set_windows_indicator(uint16_t indicator) {
    g_windows = indicator;
}
