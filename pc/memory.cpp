/*
 * Backs the emulated megabyte with one host buffer and hands out blocks of it by paragraph. The
 * constructor settles where the bytes live, and the accessors then work through the same pointer.
 * The heap's block list is a host-side map, so nothing written to emulated memory can damage it.
 */
#include "pc/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace pc {

Memory::Memory(int shared_fd) {
    // Tries the parent's descriptor, then a new memfd, then a plain vector. A failed mapping falls
    // through to the next, so inherited_ is true only when the parent's memory was really mapped.
    if (shared_fd >= 0) {
        void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd, 0);
        if (p != MAP_FAILED) {
            bytes_ = static_cast<uint8_t*>(p);
            fd_ = shared_fd;
            inherited_ = true;
            return;
        }
    }
    int fd = ::memfd_create("pc-memory", MFD_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, kSize) == 0) {
        void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            bytes_ = static_cast<uint8_t*>(p);
            fd_ = fd;
            return;
        }
    }
    if (fd >= 0) ::close(fd);
    own_.assign(kSize, 0);
    bytes_ = own_.data();
}

Memory::~Memory() {
    // A descriptor is kept only with a live mapping, and an adopted one is closed here too.
    if (fd_ < 0) return;
    ::munmap(bytes_, kSize);
    ::close(fd_);
}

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
    // Each byte gets its own wrap and ROM check: a word at EFFFFh stores its low byte and loses
    // the high one.
    write8(lin, v & 0xFF);
    write8(lin + 1, v >> 8);
}

void Memory::write32(uint32_t lin, uint32_t v) {
    write16(lin, v & 0xFFFF);
    write16(lin + 2, v >> 16);
}

uint8_t* Memory::host(uint32_t lin, uint32_t len) {
    if (lin >= kSize || len > kSize - lin) return nullptr;
    return bytes_ + lin;
}

const uint8_t* Memory::host(uint32_t lin, uint32_t len) const {
    if (lin >= kSize || len > kSize - lin) return nullptr;
    return bytes_ + lin;
}

int64_t Memory::linear_of(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < bytes_ || b >= bytes_ + kSize) return -1;
    return b - bytes_;
}

void Memory::load_rom(const std::vector<uint8_t>& image) {
    std::fill(bytes_ + kRomBase, bytes_ + kSize, 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kSize - kRomBase), bytes_ + kRomBase);
}

FarHeap::FarHeap(Memory& mem, uint16_t first_seg, uint32_t size_bytes)
    : mem_(mem), first_seg_(first_seg), size_paras_(size_bytes / 16) {}

FarPtr FarHeap::alloc(uint32_t bytes) {
    if (bytes == 0) return {};
    uint32_t need = (bytes + 15) / 16;
    uint32_t at = 0;
    // Blocks come in start order, with at as the end of the previous one. Given blocks at 0 (2
    // long) and 5, 40 bytes need 3 paragraphs; the gap 5 - 2 fits, so the block starts at 2.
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

uint16_t FarHeap::end_segment() const {
    if (used_.empty()) return first_seg_;
    const auto& [start, len] = *used_.rbegin();
    return static_cast<uint16_t>(first_seg_ + start + len);
}

bool FarHeap::free(FarPtr p) {
    if (p.is_null()) return false;
    uint32_t lin = p.linear();
    uint32_t base = uint32_t{first_seg_} << 4;
    if (lin < base || (lin - base) % 16 != 0) return false;
    // Free space is just the gaps between entries, so erasing one merges its neighbours. An
    // address inside a block matches no key.
    return used_.erase((lin - base) / 16) == 1;
}

uint32_t FarHeap::core_left() const {
    uint32_t best = 0, at = 0;
    for (const auto& [start, len] : used_) {
        best = std::max(best, start - at);
        at = start + len;
    }
    // After a shrink the last block may end beyond the arena; the test keeps the unsigned
    // subtraction from wrapping.
    if (size_paras_ > at) best = std::max(best, size_paras_ - at);
    return best * 16;
}

void FarHeap::resize(uint32_t size_bytes) {
    size_paras_ = size_bytes / 16;
}

}  // namespace pc
