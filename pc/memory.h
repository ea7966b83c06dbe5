// Conventional memory of the emulated PC: 1 MiB addressed as segment:offset,
// with the far heap that stands in for DOS memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace pc {

struct FarPtr {
    uint16_t seg = 0;
    uint16_t off = 0;

    constexpr uint32_t linear() const { return ((uint32_t{seg} << 4) + off) & 0xFFFFF; }
    constexpr bool is_null() const { return seg == 0 && off == 0; }
    static constexpr FarPtr from_linear(uint32_t lin) {
        return FarPtr{static_cast<uint16_t>((lin >> 4) & 0xFFFF), static_cast<uint16_t>(lin & 0xF)};
    }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

class Memory {
  public:
    static constexpr uint32_t kSize = 0x100000;
    static constexpr uint32_t kRomBase = 0xF0000;  // F000:0000, 64 KiB

    // Fresh memory, in a mapping that a child program can share; or the
    // memory of a parent program, from the descriptor it handed down.
    explicit Memory(int shared_fd = -1);
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    // The descriptor of the shareable mapping, or -1 (plain host memory).
    int share_fd() const { return fd_; }
    // True when this memory is a parent program's.
    bool inherited() const { return inherited_; }

    uint8_t read8(uint32_t lin) const { return bytes_[lin & 0xFFFFF]; }
    uint16_t read16(uint32_t lin) const;
    uint32_t read32(uint32_t lin) const;
    // Writes into the ROM are dropped, as on the real bus.
    void write8(uint32_t lin, uint8_t v);
    void write16(uint32_t lin, uint16_t v);
    void write32(uint32_t lin, uint32_t v);

    uint8_t read8(FarPtr p) const { return read8(p.linear()); }
    uint16_t read16(FarPtr p) const { return read16(p.linear()); }
    void write8(FarPtr p, uint8_t v) { write8(p.linear(), v); }
    void write16(FarPtr p, uint16_t v) { write16(p.linear(), v); }

    // Host view of [lin, lin+len); null when it would run past 1 MiB.
    uint8_t* host(uint32_t lin, uint32_t len = 1);
    const uint8_t* host(uint32_t lin, uint32_t len = 1) const;
    // The linear address of a host pointer into this memory, or -1 when it is not one.
    int64_t linear_of(const void* p) const;

    // Fills the ROM (used once at boot; the image is fixed, see docs/machine.md).
    void load_rom(const std::vector<uint8_t>& image);

  private:
    uint8_t* bytes_ = nullptr;
    std::vector<uint8_t> own_;  // when no mapping could be made
    int fd_ = -1;
    bool inherited_ = false;
};

// DOS-style memory arena in paragraphs. First fit, coalescing on free.
class FarHeap {
  public:
    FarHeap(Memory& mem, uint16_t first_seg, uint32_t size_bytes);

    // Null FarPtr when there is no block of that size (size 0 is refused).
    FarPtr alloc(uint32_t bytes);
    // Frees a block returned by alloc; anything else is ignored and reported false.
    bool free(FarPtr p);
    // Bytes of the largest free block, like farcoreleft on a fresh heap.
    uint32_t core_left() const;
    uint32_t size() const { return size_paras_ * 16u; }
    // The first paragraph above every block in use (where a child's arena may begin).
    uint16_t end_segment() const;
    // Shrinks or grows the arena (tests force out-of-memory paths with it).
    void resize(uint32_t size_bytes);

  private:
    Memory& mem_;
    uint16_t first_seg_;
    uint32_t size_paras_;
    std::map<uint32_t, uint32_t> used_;  // start paragraph -> paragraphs
};

}  // namespace pc
