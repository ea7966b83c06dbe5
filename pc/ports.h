// The I/O port bus. Devices attach read and write handlers to port ranges.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pc {

class PortBus {
  public:
    using Reader = std::function<uint8_t(uint16_t port)>;
    using Writer = std::function<void(uint16_t port, uint8_t value)>;

    PortBus();

    // Returns false when the range overlaps one already attached.
    bool attach(uint16_t first, uint16_t count, Reader rd, Writer wr);
    void detach(uint16_t first);

    // An unattached port reads FFh and ignores writes, as an empty ISA bus does.
    uint8_t in8(uint16_t port) const;
    void out8(uint16_t port, uint8_t value);

  private:
    struct Range {
        uint16_t first;
        uint16_t count;
        Reader rd;
        Writer wr;
    };
    static constexpr uint8_t kNoRange = 0xFF;
    void reindex();
    std::vector<Range> ranges_;
    // Programs touch ports at every turn of their loops: one look-up per port.
    std::unique_ptr<std::array<uint8_t, 65536>> index_;
};

}  // namespace pc
