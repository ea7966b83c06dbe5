// Reading a server command's payload in order without passing its end: past
// the end, numbers read as 0, texts as empty and records as missing.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/le.h"

class PayloadReader {
  public:
    // The data must be followed by a NUL, as every payload block is.
    PayloadReader(const uint8_t* data, uint16_t length) : data_(data), length_(data ? length : 0) {}

    uint16_t left() const { return static_cast<uint16_t>(length_ - at_); }
    bool empty() const { return left() == 0; }
    bool has(uint16_t n) const { return left() >= n; }
    // What has not been read yet (never null: an empty payload reads as "").
    const uint8_t* rest() const { return data_ ? data_ + at_ : kNothing; }

    uint8_t byte() { return has(1) ? data_[at_++] : 0; }
    // A word cut short by the payload's end reads its missing byte as 0.
    uint16_t word() {
        uint8_t b[2];
        b[0] = byte();
        b[1] = byte();
        return le::get16(b);
    }
    // The next n bytes, or null when fewer are left.
    const uint8_t* take(uint16_t n) {
        if (!has(n)) return nullptr;
        const uint8_t* p = data_ + at_;
        at_ = static_cast<uint16_t>(at_ + n);
        return p;
    }
    // The next text up to its NUL (or the end of the data).
    const char* text() {
        if (empty()) return reinterpret_cast<const char*>(kNothing);
        const char* p = reinterpret_cast<const char*>(data_ + at_);
        const size_t n = strnlen(p, left());
        at_ = static_cast<uint16_t>(at_ + (n < left() ? n + 1 : n));
        return p;
    }

  private:
    static constexpr uint8_t kNothing[1] = {0};
    const uint8_t* data_;
    uint16_t length_;
    uint16_t at_ = 0;
};
