#include "pc/rom.h"

#include <cstring>

namespace pc {

using namespace bios_layout;

std::vector<uint8_t> make_rom_image() {
    std::vector<uint8_t> rom(kRomImageSize, 0);
    // A banner, then a table from a fixed generator: stable, documented content
    // (docs/machine.md), not the code of any real BIOS.
    static constexpr char kBanner[] =
        "Korvanelle virtual PC BIOS 1.0 - generated ROM image, see docs/machine.md";
    std::memcpy(rom.data(), kBanner, sizeof kBanner);
    uint32_t x = 0x4B4F5256;  // "KORV"
    for (size_t i = 0x100; i < 0xE000; ++i) {
        x = x * 1664525u + 1013904223u;
        rom[i] = static_cast<uint8_t>(x >> 24);
    }
    auto put = [&](FarPtr at, uint8_t b) { rom[at.off] = b; };
    for (FarPtr e : {kIret, kTimerEntry, kVideoEntry, kKeyboardEntry, kTimeOfDayEntry,
                     kEquipmentEntry, kMemorySizeEntry}) {
        put(e, 0xCF);  // IRET
    }
    // Reset vector: JMP FAR F000:E05B; release date; model byte of an AT.
    static constexpr uint8_t kReset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::memcpy(rom.data() + 0xFFF0, kReset, sizeof kReset);
    std::memcpy(rom.data() + 0xFFF5, "12/22/26", 8);
    rom[0xFFFE] = 0xFC;
    return rom;
}

}  // namespace pc
