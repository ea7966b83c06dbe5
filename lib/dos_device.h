// DOS device names (CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3, CLOCK$): DOS
// opens the device for such a name in any directory and with any extension,
// so a name received from the line must never be one.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the path component of n characters at part names a device.
int16_t dos_device_name(const char* part, size_t n);
