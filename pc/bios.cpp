#include "pc/bios.h"

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/multiplex.h"
#include "pc/pic.h"
#include "pc/video.h"

namespace pc {

using namespace bios_layout;

Bios::Bios(Machine& m) : m_(m) {}

void Bios::boot() {
    Memory& mem = m_.memory();
    Cpu& cpu = m_.cpu();
    mem.load_rom(make_rom_image());

    const uint32_t bda = uint32_t{kDataSegment} << 4;
    // The BIOS lists the ports where the settings put them.
    for (int i = 0; i < 4; ++i) {
        mem.write16(bda + kComBaseTable + 2 * i, m_.settings().com_base[static_cast<size_t>(i)]);
    }
    // One floppy drive, 80x25 colour, four serial ports.
    mem.write16(bda + kEquipment, 0x0001 | (0b10 << 4) | (4 << 9));
    mem.write16(bda + kMemorySizeKib, 640);
    mem.write32(bda + kTickCount, 0);
    mem.write8(bda + kMidnight, 0);

    for (int n = 0; n < 256; ++n) cpu.set_vector(static_cast<uint8_t>(n), kIret);
    for (int irq = 1; irq < 16; ++irq) {
        const FarPtr at{kUnclaimedIrqEntry.seg,
                        static_cast<uint16_t>(kUnclaimedIrqEntry.off + irq)};
        cpu.bind(at, [this, irq](Regs&) { unclaimed_irq(irq); });
        cpu.set_vector(static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8), at);
    }

    cpu.bind(kTimerEntry, [this](Regs& r) { timer_tick(r); });
    cpu.set_vector(0x08, kTimerEntry);
    cpu.bind(kVideoEntry, [this](Regs& r) { m_.video().service_int10(r); });
    cpu.set_vector(0x10, kVideoEntry);
    cpu.bind(kEquipmentEntry, [this](Regs& r) {
        r.ax = m_.memory().read16((uint32_t{kDataSegment} << 4) + kEquipment);
    });
    cpu.set_vector(0x11, kEquipmentEntry);
    cpu.bind(kMemorySizeEntry, [](Regs& r) { r.ax = 640; });
    cpu.set_vector(0x12, kMemorySizeEntry);
    cpu.bind(kKeyboardEntry, [this](Regs& r) { m_.keyboard().service_int16(r); });
    cpu.set_vector(0x16, kKeyboardEntry);
    cpu.bind(kTimeOfDayEntry, [this](Regs& r) { time_of_day(r); });
    cpu.set_vector(0x1A, kTimeOfDayEntry);

    cpu.bind(kMultiplexEntry, [this](Regs& r) { m_.multiplex().service_int2f(r); });
    cpu.set_vector(0x2F, kMultiplexEntry);
    // DOS idle: programs that wait call int 28h; the machine sleeps instead of spinning.
    cpu.bind(kIdleEntry, [this](Regs&) { m_.idle(); });
    cpu.set_vector(0x28, kIdleEntry);
    if (m_.settings().mouse) {
        cpu.bind(kMouseEntry, [this](Regs& r) { m_.mouse().service_int33(r); });
        cpu.set_vector(0x33, kMouseEntry);
    }
}

uint32_t Bios::tick_count() const {
    return m_.memory().read32((uint32_t{kDataSegment} << 4) + kTickCount);
}

void Bios::timer_tick(Regs&) {
    Memory& mem = m_.memory();
    const uint32_t bda = uint32_t{kDataSegment} << 4;
    uint32_t t = mem.read32(bda + kTickCount) + 1;
    if (t >= kTicksPerDay) {
        t = 0;
        mem.write8(bda + kMidnight, 1);
    }
    mem.write32(bda + kTickCount, t);
    Regs user{};
    m_.cpu().interrupt(0x1C, user);
    m_.ports().out8(0x20, 0x20);
}

// As a PC BIOS does for a line nobody serves: the end of interrupt, without
// which the controller keeps the line in service and every line below it
// waits for ever; and a line that keeps firing is masked. A software INT on
// the vector (the line not in service) does nothing.
void Bios::unclaimed_irq(int irq) {
    Pic& pic = m_.pic();
    if (!(pic.isr() & (1u << irq))) return;
    PortBus& ports = m_.ports();
    if (irq >= 8) ports.out8(0xA0, 0x20);
    ports.out8(0x20, 0x20);
    // The cascade carries the slave's lines: it is never masked.
    if (irq == 2 || ++unclaimed_[irq] < kUnclaimedBeforeMask) return;
    const uint16_t mask_port = irq < 8 ? 0x21 : 0xA1;
    ports.out8(mask_port, static_cast<uint8_t>(ports.in8(mask_port) | (1u << (irq & 7))));
}

void Bios::time_of_day(Regs& r) {
    Memory& mem = m_.memory();
    const uint32_t bda = uint32_t{kDataSegment} << 4;
    if (r.ah() == 0x00) {
        uint32_t t = mem.read32(bda + kTickCount);
        r.cx = static_cast<uint16_t>(t >> 16);
        r.dx = static_cast<uint16_t>(t & 0xFFFF);
        r.set_al(mem.read8(bda + kMidnight));
        mem.write8(bda + kMidnight, 0);
    } else if (r.ah() == 0x01) {
        mem.write32(bda + kTickCount, (uint32_t{r.cx} << 16) | r.dx);
    }
}

}  // namespace pc
