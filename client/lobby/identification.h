// The identification frame C5h that answers the server's request for it.
#pragma once

#include <cstdint>

// CRC-32 register over n bytes: reflected polynomial EDB88320h, starting at
// FFFFFFFFh, no final complement.
uint32_t crc32_register(uint32_t crc, const uint8_t* p, uint32_t n);
// Over the 16 KiB of BIOS memory from F000:0000.
uint32_t bios_rom_crc();
// The payload into out (room bytes); its length, 0 when it does not fit.
uint16_t identification_build(uint8_t* out, uint16_t room);
void send_identification();
