// The Windows indicator found at start-up, which the identification reports.
#pragma once

#include <cstdint>

// 0 when not under Windows.
uint16_t windows_indicator();
void set_windows_indicator(uint16_t indicator);
