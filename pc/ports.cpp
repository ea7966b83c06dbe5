#include "pc/ports.h"

#include <algorithm>

namespace pc {

bool PortBus::attach(uint16_t first, uint16_t count, Reader rd, Writer wr) {
    uint32_t end = uint32_t{first} + count;
    for (const auto& r : ranges_) {
        uint32_t rend = uint32_t{r.first} + r.count;
        if (first < rend && r.first < end) return false;
    }
    ranges_.push_back(Range{first, count, std::move(rd), std::move(wr)});
    return true;
}

void PortBus::detach(uint16_t first) {
    std::erase_if(ranges_, [first](const Range& r) { return r.first == first; });
}

const PortBus::Range* PortBus::find(uint16_t port) const {
    for (const auto& r : ranges_) {
        if (port >= r.first && port - r.first < r.count) return &r;
    }
    return nullptr;
}

uint8_t PortBus::in8(uint16_t port) const {
    const Range* r = find(port);
    if (!r || !r->rd) return 0xFF;
    return r->rd(port);
}

void PortBus::out8(uint16_t port, uint8_t value) {
    const Range* r = find(port);
    if (r && r->wr) r->wr(port, value);
}

}  // namespace pc
