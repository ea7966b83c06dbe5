// The master and slave 8259A interrupt controllers (ports 20h/21h and A0h/A1h),
// with the slave cascaded on IRQ 2 of the master.
#pragma once

#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Pic {
  public:
    // Programs the pair as the BIOS leaves it: vectors 08h and 70h, all unmasked
    // except what the BIOS masks (none here), cascade on IRQ 2.
    Pic();
    void attach(PortBus& bus);

    // Edge on line irq (0..15): latches the request.
    void raise(int irq);
    // Withdraws a latched request that has not been acknowledged yet.
    void lower(int irq);

    // The IRQ (0..15) that would be delivered now, or -1: highest priority
    // requested, unmasked, and above everything in service.
    int pending() const;
    // INTA: moves the pending IRQ to in-service and returns its vector, or -1.
    int acknowledge();

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    uint16_t irr() const;
    // Cheap test before pending(): is anything latched at all, masked or not?
    bool any_request() const { return (master_.irr | slave_.irr) != 0; }
    uint16_t isr() const;
    uint16_t imr() const;

  private:
    struct Chip {
        uint8_t irr = 0, isr = 0, imr = 0;
        uint8_t base = 0;
        uint8_t init_step = 0;  // 0 = ready; 2..4 = waiting for ICW2..ICW4
        bool icw4 = false;
        bool single = false;
        bool read_isr = false;
        bool poll = false;  // the next read of the command port is a poll
        bool auto_eoi = false;
        int highest(uint8_t mask_in_service) const;
        void eoi_highest();
    };
    int pending_on(const Chip& c) const;
    uint8_t read_chip(Chip& c, bool data);
    // The poll answer: 80h + line of the highest request, which it
    // acknowledges as INTA would; 00h when nothing is requested.
    uint8_t poll_chip(Chip& c);
    void write_chip(Chip& c, bool data, uint8_t v);

    // Each chip's two ports, straight from the bus.
    class ChipPorts final : public PortDevice {
      public:
        ChipPorts(Pic& pic, Chip& chip) : pic_(pic), chip_(chip) {}
        uint8_t port_read(uint16_t offset) override { return pic_.read_chip(chip_, offset & 1); }
        void port_write(uint16_t offset, uint8_t value) override {
            pic_.write_chip(chip_, offset & 1, value);
        }

      private:
        Pic& pic_;
        Chip& chip_;
    };

    Chip master_;
    Chip slave_;
    ChipPorts master_ports_{*this, master_};
    ChipPorts slave_ports_{*this, slave_};
};

}  // namespace pc
