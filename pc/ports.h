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

    // Returns false when the range overlaps one already attached.
    bool attach(uint16_t first, uint16_t count, Reader rd, Writer wr);
    // The same for a device that stays attached no longer than it lives; its
    // ports skip the call through a function object.
    bool attach(uint16_t first, uint16_t count, PortDevice& device);
    void detach(uint16_t first);

    // An unattached port reads FFh and ignores writes, as an empty ISA bus does.
    uint8_t in8(uint16_t port) const {
        uint8_t i = (*index_)[port];
        if (i == kNoRange) return 0xFF;
        const Range& r = ranges_[i];
        if (r.device) return r.device->port_read(static_cast<uint16_t>(port - r.first));
        return r.rd ? r.rd(port) : 0xFF;
    }
    void out8(uint16_t port, uint8_t value) {
        uint8_t i = (*index_)[port];
        if (i == kNoRange) return;
        Range& r = ranges_[i];
        if (r.device) {
            r.device->port_write(static_cast<uint16_t>(port - r.first), value);
        } else if (r.wr) {
            r.wr(port, value);
        }
    }

  private:
    struct Range {
        uint16_t first;
        uint16_t count;
        Reader rd;
        Writer wr;
        PortDevice* device = nullptr;
    };
    static constexpr uint8_t kNoRange = 0xFF;
    void reindex();
    std::vector<Range> ranges_;
    // Programs touch ports at every turn of their loops: one look-up per port.
    std::unique_ptr<std::array<uint8_t, 65536>> index_;
};

}  // namespace pc
