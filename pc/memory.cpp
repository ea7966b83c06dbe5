#include "pc/memory.h"

#include <algorithm>
#include <iterator>

namespace pc {

Memory::Memory() : bytes_(kSize, 0) {}

uint16_t Memory::read16(uint32_t lin) const {
    return static_cast<uint16_t>(read8(lin) | (read8(lin + 1) << 8));
}

uint32_t Memory::read32(uint32_t lin) const {
    return uint32_t{read16(lin)} | (uint32_t{read16(lin + 2)} << 16);
}

void Memory::write8(uint32_t lin, uint8_t v) {
    lin &= 0xFFFFF;
    if (lin >= kRomBase) return;
    bytes_[lin] = v;
}

void Memory::write16(uint32_t lin, uint16_t v) {
    write8(lin, v & 0xFF);
    write8(lin + 1, v >> 8);
}

void Memory::write32(uint32_t lin, uint32_t v) {
    write16(lin, v & 0xFFFF);
    write16(lin + 2, v >> 16);
}

uint8_t* Memory::host(uint32_t lin, uint32_t len) {
    if (lin >= kSize || len > kSize - lin) return nullptr;
    return bytes_.data() + lin;
}

const uint8_t* Memory::host(uint32_t lin, uint32_t len) const {
    if (lin >= kSize || len > kSize - lin) return nullptr;
    return bytes_.data() + lin;
}

int64_t Memory::linear_of(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < bytes_.data() || b >= bytes_.data() + kSize) return -1;
    return b - bytes_.data();
}

void Memory::load_rom(const std::vector<uint8_t>& image) {
    std::fill(bytes_.begin() + kRomBase, bytes_.end(), 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kSize - kRomBase),
                bytes_.begin() + kRomBase);
}

FarHeap::FarHeap(Memory& mem, uint16_t first_seg, uint32_t size_bytes)
    : mem_(mem), first_seg_(first_seg), size_paras_(size_bytes / 16) {}

FarPtr FarHeap::alloc(uint32_t bytes) {
    if (bytes == 0) return {};
    uint32_t need = (bytes + 15) / 16;
    uint32_t at = 0;
    for (const auto& [start, len] : used_) {
        if (start - at >= need) break;
        at = start + len;
    }
    if (at + need > size_paras_) return {};
    used_[at] = need;
    uint32_t seg = first_seg_ + at;
    if (uint8_t* p = mem_.host(seg << 4, need * 16)) std::fill_n(p, need * 16, 0);
    return FarPtr{static_cast<uint16_t>(seg), 0};
}

bool FarHeap::free(FarPtr p) {
    if (p.is_null()) return false;
    uint32_t lin = p.linear();
    uint32_t base = uint32_t{first_seg_} << 4;
    if (lin < base || (lin - base) % 16 != 0) return false;
    return used_.erase((lin - base) / 16) == 1;
}

bool FarHeap::reserve(uint32_t lin, uint32_t bytes) {
    uint32_t base = uint32_t{first_seg_} << 4;
    if (bytes == 0 || lin < base || (lin - base) % 16 != 0) return false;
    uint32_t at = (lin - base) / 16;
    uint32_t need = (bytes + 15) / 16;
    if (at + need > size_paras_) return false;
    auto next = used_.lower_bound(at);
    if (next != used_.end() && next->first < at + need) return false;
    if (next != used_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > at) return false;
    }
    used_[at] = need;
    return true;
}

std::vector<FarHeap::Block> FarHeap::blocks() const {
    std::vector<Block> out;
    for (const auto& [start, len] : used_)
        out.push_back(Block{(uint32_t{first_seg_} + start) << 4, len * 16});
    return out;
}

uint32_t FarHeap::core_left() const {
    uint32_t best = 0, at = 0;
    for (const auto& [start, len] : used_) {
        best = std::max(best, start - at);
        at = start + len;
    }
    if (size_paras_ > at) best = std::max(best, size_paras_ - at);
    return best * 16;
}

void FarHeap::resize(uint32_t size_bytes) {
    size_paras_ = size_bytes / 16;
}

}  // namespace pc
