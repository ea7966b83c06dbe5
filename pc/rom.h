// Fixed addresses of the BIOS and the ROM image the machine boots with.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/memory.h"

namespace pc {

namespace bios_layout {
constexpr uint16_t kDataSegment = 0x0040;
constexpr uint16_t kComBaseTable = 0x0000;  // four words
constexpr uint16_t kEquipment = 0x0010;
constexpr uint16_t kMemorySizeKib = 0x0013;
constexpr uint16_t kTickCount = 0x006C;  // dword
constexpr uint16_t kMidnight = 0x0070;
constexpr uint32_t kTicksPerDay = 0x1800B0;
// Where the ROM answers a vector that nothing else claims: a bare IRET.
constexpr FarPtr kIret{0xF000, 0xFF53};
// Hardware IRQ n (1..15) that no program claims is answered at this entry + n.
constexpr FarPtr kUnclaimedIrqEntry{0xF000, 0xFF30};
constexpr FarPtr kTimerEntry{0xF000, 0xFEA5};
constexpr FarPtr kVideoEntry{0xF000, 0xF065};
constexpr FarPtr kKeyboardEntry{0xF000, 0xE82E};
constexpr FarPtr kTimeOfDayEntry{0xF000, 0xFE6E};
constexpr FarPtr kEquipmentEntry{0xF000, 0xF84D};
constexpr FarPtr kMemorySizeEntry{0xF000, 0xF841};
// Resident services that DOS and its drivers would load into low memory.
constexpr FarPtr kMultiplexEntry{0x0070, 0x0100};
constexpr FarPtr kMouseEntry{0x0070, 0x0200};
constexpr FarPtr kIdleEntry{0x0070, 0x0300};
constexpr uint32_t kRomImageSize = 0x10000;
}  // namespace bios_layout

// The ROM contents are generated, not copied from any real BIOS; they never
// change, so that a checksum over them is the same on every run.
std::vector<uint8_t> make_rom_image();

}  // namespace pc
