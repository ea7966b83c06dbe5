/*
 * Tells the retail 1.2 game from others by looking for two texts in a short stretch of its program
 * file. A missing file, a failed seek or too short a read ends as 0, like another version.
 */
#include "drivers/ipx/war2ver.h"

#include <cstring>

#include "pc/api/dos.h"

namespace {

constexpr int32_t kVersionOffset = 441768;  // 6BDA8h
constexpr uint16_t kVersionBytes = 50;
constexpr uint16_t kRetail12 = 2;

}  // namespace

uint16_t war2_version_of(const uint8_t* bytes, uint16_t n) {
    constexpr uint16_t kRetail = 6;
    constexpr uint16_t kVersion = 3;
    for (uint16_t i = 0; i + kRetail <= n && i <= 43; ++i) {
        if (std::memcmp(bytes + i, "RETAIL", kRetail) != 0) continue;
        // The search starts after RETAIL: found at 10, it lets 1.2 match from 16 on.
        for (uint16_t j = i + kRetail; j + kVersion <= n && j <= 46; ++j) {
            if (std::memcmp(bytes + j, "1.2", kVersion) == 0) return kRetail12;
        }
    }
    return 0;
}

uint16_t version_optWAN() {
    dos::File* f = dos::fopen("WAR2.EXE", "rb");
    if (f == nullptr) return 0;
    uint8_t bytes[kVersionBytes];
    size_t got = 0;
    if (dos::fseek(f, kVersionOffset, dos::seek_set) == 0)
        got = dos::fread(bytes, 1, sizeof bytes, f);
    dos::fclose(f);
    return war2_version_of(bytes, static_cast<uint16_t>(got));
}
