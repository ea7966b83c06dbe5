/*
 * Gathers the serial settings, the modem init text, the program directory, a BIOS checksum, the
 * installation marker's time and the Windows indicator into one payload and sends it.
 * send_identification sizes the buffer from the two texts, identification_build fills it through
 * Writer, and the buffer is freed once send_frame returns.
 */
#include "client/lobby/identification.h"

#include <cstring>

#include "client/core/config.h"
#include "client/core/marker.h"
#include "client/core/windows_indicator.h"
#include "client/lobby/frames.h"
#include "client/serial/serial.h"
#include "lib/le.h"
#include "pc/api/memory.h"

namespace {

constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint32_t kBiosBytes = 16384;
// Fixed fields around the two texts, their NULs included.
constexpr uint16_t kFixed = 18;

class Writer {
  public:
    Writer(uint8_t* out, uint16_t room) : out_(out), room_(room) {}
    // A byte beyond room is counted but not stored, so size() tells the length needed and
    // identification_build can return 0 for a short buffer.
    void byte(uint8_t v) {
        if (n_ < room_) out_[n_] = v;
        ++n_;
    }
    void word(uint16_t v) {
        uint8_t b[2];
        le::put16(b, v);
        bytes(b, 2);
    }
    void dword(uint32_t v) {
        uint8_t b[4];
        le::put32(b, v);
        bytes(b, 4);
    }
    void bytes(const uint8_t* p, uint16_t n) {
        for (uint16_t i = 0; i < n; ++i) byte(p[i]);
    }
    void text(const char* s) {
        for (; *s; ++s) byte(static_cast<uint8_t>(*s));
        byte(0);
    }
    uint32_t size() const { return n_; }

  private:
    uint8_t* out_;
    uint16_t room_;
    uint32_t n_ = 0;
};

}  // namespace

uint32_t crc32_register(uint32_t crc, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The mask is all ones when the low bit is 1 and zero otherwise, so the polynomial is
        // applied without a branch: a register of 1 becomes EDB88320h.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t bios_rom_crc() {
    const auto* rom = static_cast<const uint8_t*>(dos::MK_FP(kBiosSegment, 0));
    return crc32_register(0xFFFFFFFFu, rom, kBiosBytes);
}

uint16_t identification_build(uint8_t* out, uint16_t room) {
    PortSettings ps;
    config_get_port(&ps);
    // A configured IRQ wins; zero falls back on the port's parity: port 1 gives 4, port 2 gives 3.
    uint8_t irq = static_cast<uint8_t>(ps.irq != 0 ? ps.irq : (ps.port & 1) ? 4 : 3);
    uint16_t base = ps.base != 0 ? ps.base : com_bios_base(ps.port);
    Writer w(out, room);
    w.word(ps.speed);
    w.byte(static_cast<uint8_t>(ps.port & 0xFF));
    w.byte(irq);
    w.word(base);
    w.text(config_text(CFG_INIT));
    w.text(program_directory());
    w.dword(bios_rom_crc());
    w.dword(static_cast<uint32_t>(installation_marker_time()));
    w.word(windows_indicator());
    return w.size() <= room ? static_cast<uint16_t>(w.size()) : 0;
}

void send_identification() {
    uint32_t room = kFixed + std::strlen(config_text(CFG_INIT)) + std::strlen(program_directory());
    // send_frame adds 5 bytes, so a payload of 65520 still makes a frame that fits its 16-bit
    // size.
    if (room > 0xFFF0) return;
    auto* buffer = static_cast<uint8_t*>(dos::farmalloc(room));
    if (!buffer) return;
    uint16_t n = identification_build(buffer, static_cast<uint16_t>(room));
    if (n) send_frame(FRAME_IDENTIFICATION, buffer, n);
    dos::farfree(buffer);
}
