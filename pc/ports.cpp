/*
 * Keeps the list of attached port ranges and rebuilds from it the two tables that in8() and out8()
 * use. Attaching and detaching pay for a full rebuild so that each access stays a plain look-up.
 */
#include "pc/ports.h"

#include <algorithm>

namespace pc {

PortBus::PortBus() {
    reindex();
}

bool PortBus::attach(uint16_t first, uint16_t count, PortDevice& device) {
    uint32_t end = uint32_t{first} + count;
    for (const auto& r : ranges_) {
        uint32_t rend = uint32_t{r.first} + r.count;
        if (first < rend && r.first < end) return false;
    }
    // Index FFh is reserved for unattached ports, which leaves room for 255 ranges.
    if (ranges_.size() >= kNoRange) return false;
    ranges_.push_back(Range{first, count, &device, nullptr});
    reindex();
    return true;
}

bool PortBus::attach(uint16_t first, uint16_t count, Reader rd, Writer wr) {
    auto functions = std::make_unique<Functions>(first, std::move(rd), std::move(wr));
    if (!attach(first, count, *functions)) return false;
    // Ownership moves in only after success; the object stays at the same heap address, so the
    // pointers already stored remain valid.
    ranges_.back().functions = std::move(functions);
    return true;
}

void PortBus::detach(uint16_t first) {
    std::erase_if(ranges_, [first](const Range& r) { return r.first == first; });
    reindex();
}

void PortBus::reindex() {
    slots_.fill(Slot{&floating_, 0});
    index_.fill(kNoRange);
    for (size_t i = 0; i < ranges_.size(); ++i) {
        const Range& r = ranges_[i];
        slots_[i] = Slot{r.device, r.first};
        uint32_t end = std::min<uint32_t>(uint32_t{r.first} + r.count, 65536u);
        for (uint32_t p = r.first; p < end; ++p) index_[p] = static_cast<uint8_t>(i);
    }
}

}  // namespace pc
