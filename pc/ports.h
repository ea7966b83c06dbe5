// The I/O port bus. Devices attach read and write handlers to port ranges.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pc {

// A device that answers its range of ports itself, offsets from the first.
class PortDevice {
  public:
    virtual uint8_t port_read(uint16_t offset) = 0;
    virtual void port_write(uint16_t offset, uint8_t value) = 0;

  protected:
    ~PortDevice() = default;
};

class PortBus {
  public:
    using Reader = std::function<uint8_t(uint16_t port)>;
    using Writer = std::function<void(uint16_t port, uint8_t value)>;

    PortBus();
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;

    // Returns false when the range overlaps one already attached.
    bool attach(uint16_t first, uint16_t count, Reader rd, Writer wr);
    // The same for a device that stays attached no longer than it lives; its
    // ports skip the call through a function object.
    bool attach(uint16_t first, uint16_t count, PortDevice& device);
    void detach(uint16_t first);

    // An unattached port reads FFh and ignores writes, as an empty ISA bus does.
    // Programs touch ports at every turn of their loops: one look-up, one call.
    uint8_t in8(uint16_t port) const {
        const Slot& s = slots_[index_[port]];
        return s.device->port_read(static_cast<uint16_t>(port - s.first));
    }
    void out8(uint16_t port, uint8_t value) {
        const Slot& s = slots_[index_[port]];
        s.device->port_write(static_cast<uint16_t>(port - s.first), value);
    }

  private:
    // A range served by function objects; they see the port, not the offset.
    class Functions final : public PortDevice {
      public:
        Functions(uint16_t first, Reader rd, Writer wr)
            : first_(first), rd_(std::move(rd)), wr_(std::move(wr)) {}
        uint8_t port_read(uint16_t offset) override {
            return rd_ ? rd_(static_cast<uint16_t>(first_ + offset)) : 0xFF;
        }
        void port_write(uint16_t offset, uint8_t value) override {
            if (wr_) wr_(static_cast<uint16_t>(first_ + offset), value);
        }

      private:
        uint16_t first_;
        Reader rd_;
        Writer wr_;
    };
    class Floating final : public PortDevice {
      public:
        uint8_t port_read(uint16_t) override { return 0xFF; }
        void port_write(uint16_t, uint8_t) override {}
    };
    struct Range {
        uint16_t first;
        uint16_t count;
        PortDevice* device;
        std::unique_ptr<Functions> functions;
    };
    struct Slot {
        PortDevice* device;
        uint16_t first;
    };
    static constexpr uint8_t kNoRange = 0xFF;
    void reindex();
    std::vector<Range> ranges_;
    Floating floating_;
    std::array<Slot, 256> slots_;
    std::array<uint8_t, 65536> index_;
};

}  // namespace pc
