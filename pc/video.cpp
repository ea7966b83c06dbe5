/*
 * Keeps the screen in two stores, text cells in emulated memory at kTextBase and pixels in frame_,
 * with mode_ choosing which one is shown and searched. service_int10 turns register calls into the
 * public methods, and those that alter mode or cursor copy the new state to the BIOS data area
 * through sync_bios_area. Changes are announced through changed(), which raises generation_; since
 * programs can also write text memory directly, generation() compares that memory with a snapshot.
 * Rendering looks cells or pixels up in palette_, and render_rgb then turns the resulting colour
 * numbers into RGB.
 */
#include "pc/video.h"

#include <algorithm>
#include <cstring>

#include "pc/cp437.h"
#include "pc/font.h"
#include "pc/machine.h"

namespace pc {

namespace {

// BIOS data area fields of the video BIOS.
constexpr uint32_t kBda = 0x400;
constexpr uint32_t kBdaMode = kBda + 0x49;
constexpr uint32_t kBdaColumns = kBda + 0x4A;
constexpr uint32_t kBdaPageSize = kBda + 0x4C;
constexpr uint32_t kBdaPageStart = kBda + 0x4E;
// One word: the column in the low byte, the row in the high byte.
constexpr uint32_t kBdaCursorPos = kBda + 0x50;
constexpr uint32_t kBdaCursorShape = kBda + 0x60;
constexpr uint32_t kBdaPage = kBda + 0x62;
constexpr uint32_t kBdaCrtc = kBda + 0x63;
constexpr uint32_t kBdaRows = kBda + 0x84;
constexpr uint32_t kBdaCharHeight = kBda + 0x85;

constexpr uint8_t kBlankAttr = 0x07;
// Mode 12h keeps a BIOS text grid too: 80x30 cells of 8x16 pixels.
constexpr int kGraphicsRows = VideoCard::kHeight / 16;
// 25 rows of 16 lines give 400, so text mode renders lower than the 480 lines of graphics mode.
constexpr int kTextPixelHeight = VideoCard::kRows * 16;

// Display combination codes (int 10h AX=1A00h, BL).
constexpr uint8_t kDccEgaColour = 0x04;
constexpr uint8_t kDccVgaColour = 0x08;

}  // namespace

VideoCard::VideoCard(Memory& mem, Settings::VideoKind kind)
    : mem_(mem), kind_(kind), frame_(static_cast<size_t>(kWidth * kHeight), 0) {
    for (int i = 0; i < 16; ++i) palette_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Writes to mem at once, so the memory must be usable before the card is built; frame_ already
    // has its full size here.
    set_mode(kTextMode);
}

// Copies one way, from the members to memory. Nothing here reads these fields back, so a program's
// own writes to them don't move the cursor and are overwritten by the next sync.
void VideoCard::sync_bios_area() {
    const bool text = !graphics();
    mem_.write8(kBdaMode, mode_);
    mem_.write16(kBdaColumns, kColumns);
    mem_.write16(kBdaPageSize, text ? 0x1000 : 0);
    mem_.write16(kBdaPageStart, 0);
    mem_.write8(kBdaCursorPos, static_cast<uint8_t>(cursor_col_));
    mem_.write8(kBdaCursorPos + 1, static_cast<uint8_t>(cursor_row_));
    mem_.write8(kBdaCursorShape, cursor_shape_ & 0xFF);
    mem_.write8(kBdaCursorShape + 1, cursor_shape_ >> 8);
    mem_.write8(kBdaPage, 0);
    mem_.write16(kBdaCrtc, 0x3D4);
    // The field holds the last row number, not the count: 24 in text mode, 29 in graphics mode
    // (480 / 16 - 1).
    mem_.write8(kBdaRows, static_cast<uint8_t>((text ? kRows : kGraphicsRows) - 1));
    mem_.write16(kBdaCharHeight, 16);
}

void VideoCard::set_mode(uint8_t mode, bool clear) {
    // Modes 00h-03h are all shown as the 80x25 colour text mode.
    mode_ = mode == kGraphicsMode ? kGraphicsMode : kTextMode;
    cursor_row_ = 0;
    cursor_col_ = 0;
    cursor_shape_ = kNormalCursor;
    for (int i = 0; i < 16; ++i) palette_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Both stores are cleared whichever mode was chosen, so a later switch without clearing finds
    // no older picture. With clear false both keep their content, though cursor and palette are
    // still reset.
    if (clear) {
        std::fill(frame_.begin(), frame_.end(), 0);
        for (uint32_t i = 0; i < kTextBytes; i += 2) {
            mem_.write8(kTextBase + i, ' ');
            mem_.write8(kTextBase + i + 1, kBlankAttr);
        }
    }
    sync_bios_area();
    changed();
}

// The limit is what a byte in the BIOS data area can hold, not the visible grid. A position such
// as row 200 is therefore legal, and code that uses the cursor to reach a cell has to check or
// clamp it first.
void VideoCard::set_cursor(int row, int col) {
    cursor_row_ = std::clamp(row, 0, 255);
    cursor_col_ = std::clamp(col, 0, 255);
    sync_bios_area();
    changed();
}

void VideoCard::set_cursor_shape(uint16_t shape) {
    cursor_shape_ = shape;
    sync_bios_area();
    changed();
}

// No range check: the caller keeps row and col inside the grid. Row 1, column 2 is cell 82, so its
// character is at offset 164 and its attribute at 165.
uint8_t VideoCard::char_at(int row, int col) const {
    return mem_.read8(kTextBase + static_cast<uint32_t>((row * kColumns + col) * 2));
}

uint8_t VideoCard::attr_at(int row, int col) const {
    return mem_.read8(kTextBase + static_cast<uint32_t>((row * kColumns + col) * 2 + 1));
}

void VideoCard::put_cell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= kRows || col < 0 || col >= kColumns) return;
    uint32_t at = kTextBase + static_cast<uint32_t>((row * kColumns + col) * 2);
    mem_.write8(at, ch);
    mem_.write8(at + 1, attr);
    changed();
}

void VideoCard::scroll(int top, int left, int bottom, int right, int lines, uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, kColumns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // A full-height scroll makes every source row fall outside the window, so the loops below
    // blank all of it without a separate path.
    if (lines == 0 || lines >= height || -lines >= height) lines = height;
    auto cell = [&](int row, int col) {
        return kTextBase + static_cast<uint32_t>((row * kColumns + col) * 2);
    };
    auto move_row = [&](int to, int from) {
        // A 16-bit move carries character and attribute together.
        for (int c = left; c <= right; ++c) mem_.write16(cell(to, c), mem_.read16(cell(from, c)));
    };
    auto blank_row = [&](int row) {
        for (int c = left; c <= right; ++c)
            mem_.write16(cell(row, c), static_cast<uint16_t>(' ' | (attr << 8)));
    };
    if (lines > 0) {
        for (int r = top; r <= bottom; ++r) {
            if (r + lines <= bottom) {
                move_row(r, r + lines);
            } else {
                blank_row(r);
            }
        }
    } else {
        int n = -lines;
        for (int r = bottom; r >= top; --r) {
            if (r - n >= top) {
                move_row(r, r - n);
            } else {
                blank_row(r);
            }
        }
    }
    changed();
}

void VideoCard::teletype(uint8_t ch, uint8_t graphics_colour) {
    const int rows = graphics() ? kGraphicsRows : kRows;
    // The stored cursor may lie outside the grid, so it is pulled to the last row or column before
    // anything is drawn.
    int row = std::min(cursor_row_, rows - 1);
    int col = std::min(cursor_col_, kColumns - 1);
    auto draw = [&](uint8_t c) {
        if (!graphics()) {
            // Teletype keeps the attribute already in the cell.
            put_cell(row, col, c, attr_at(row, col));
            return;
        }
        const uint8_t* g = font::glyph8x16(c);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                // The high bit of a glyph byte is the leftmost pixel. Unlit pixels are written as
                // 0, so a character replaces what was in its cell instead of being drawn over it.
                set_pixel(col * 8 + x, row * 16 + y, (g[y] & (0x80 >> x)) ? graphics_colour : 0);
            }
        }
    };
    switch (ch) {
        case '\r':
            col = 0;
            break;
        case '\n':
            // Line feed keeps the column; starting a fresh line takes a carriage return as well.
            ++row;
            break;
        case '\b':
            // Backspace only moves the cursor. It erases nothing and stops at column 0 without
            // going back to the previous row.
            if (col > 0) --col;
            break;
        case 0x07:
            break;
        default:
            draw(ch);
            // The wrap happens right after column 79 is filled, so a character in the last cell of
            // the last row scrolls the screen immediately.
            if (++col >= kColumns) {
                col = 0;
                ++row;
            }
            break;
    }
    // row started inside the grid and grew by at most one, so scrolling a single text row is
    // always enough.
    if (row >= rows) {
        row = rows - 1;
        if (graphics()) {
            // Source and target overlap, which memmove allows. One text row is 640 * 16 = 10240
            // bytes, and the lowest one is then cleared.
            std::memmove(frame_.data(), frame_.data() + kWidth * 16,
                         static_cast<size_t>(kWidth * (kHeight - 16)));
            std::fill(frame_.end() - kWidth * 16, frame_.end(), 0);
        } else {
            // The new bottom row takes its attribute from the old bottom-left cell, read before
            // the scroll moves it.
            scroll(0, 0, kRows - 1, kColumns - 1, 1, attr_at(kRows - 1, 0));
        }
    }
    // Also announces the change for graphics mode, where set_pixel and the memmove don't call
    // changed() themselves.
    set_cursor(row, col);
    if (ch != 0x07) echo(std::string_view(reinterpret_cast<const char*>(&ch), 1));
}

// Functions without a case leave the registers as they were.
void VideoCard::service_int10(Regs& r) {
    const int rows = graphics() ? kGraphicsRows : kRows;
    switch (r.ah()) {
        case 0x00:
            // Bit 7 of AL asks to keep the screen: AL=83h selects mode 03h without clearing.
            set_mode(r.al() & 0x7F, !(r.al() & 0x80));
            break;
        case 0x01:
            set_cursor_shape(r.cx);
            break;
        case 0x02:
            set_cursor(r.dh(), r.dl());
            break;
        case 0x03:
            r.set_dh(static_cast<uint8_t>(cursor_row_));
            r.set_dl(static_cast<uint8_t>(cursor_col_));
            r.cx = cursor_shape_;
            break;
        case 0x05:  // one display page only
            break;
        case 0x06:
        case 0x07: {
            // The sign carries the direction for scroll(): AH=06h gives positive counts, AH=07h
            // negative ones, and AL=0 blanks the window either way.
            int lines = r.al() == 0 ? 0 : (r.ah() == 0x06 ? r.al() : -r.al());
            if (!graphics()) scroll(r.ch(), r.cl(), r.dh(), r.dl(), lines, r.bh());
            break;
        }
        case 0x08:
            if (!graphics() && cursor_row_ < kRows && cursor_col_ < kColumns) {
                r.set_al(char_at(cursor_row_, cursor_col_));
                r.set_ah(attr_at(cursor_row_, cursor_col_));
            } else {
                r.ax = 0;
            }
            break;
        case 0x09:
        case 0x0A:
            // Characters at the cursor, the cursor stays.
            if (!graphics()) {
                for (int i = 0; i < r.cx; ++i) {
                    // A linear cell index lets the run continue on the next row. From row 0,
                    // column 78, a count of 4 fills cells 78 to 81, the last two being columns 0
                    // and 1 of row 1. The run ends at the last cell of the screen without
                    // scrolling.
                    int at = cursor_row_ * kColumns + cursor_col_ + i;
                    if (at >= kColumns * rows) break;
                    uint8_t attr = r.ah() == 0x09 ? r.bl() : attr_at(at / kColumns, at % kColumns);
                    put_cell(at / kColumns, at % kColumns, r.al(), attr);
                }
            }
            break;
        case 0x0E:
            teletype(r.al(), r.bl() ? r.bl() : 15);
            break;
        case 0x0F:
            r.set_al(mode_);
            r.set_ah(kColumns);
            r.set_bh(0);
            break;
        case 0x12:
            if (r.bl() == 0x10) {
                r.set_bh(0);    // colour
                r.set_bl(3);    // 256 KiB
                r.cx = 0x0009;  // switch settings of a colour display
            }
            break;
        case 0x1A:
            if (r.al() == 0x00) {
                // AL=1Ah on return is how a caller recognises that the function is supported.
                r.set_al(0x1A);
                r.set_bl(is_vga() ? kDccVgaColour : kDccEgaColour);
                r.set_bh(0);
            }
            break;
        default:
            break;
    }
}

// Pixels and cells aren't touched: they hold palette indices, so the new colour appears at the
// next render. The masks keep later lookups in kPalette within its 16 entries.
void VideoCard::set_palette(int index, uint8_t colour) {
    palette_[static_cast<size_t>(index & 15)] = colour & 15;
    changed();
}

void VideoCard::changed() {
    ++generation_;
    // The constructor reaches this through set_mode, possibly with no current Machine, hence the
    // check.
    if (Machine::exists()) Machine::current().mark_dirty();
}

// Const for callers, yet it updates the mutable snapshot and counter. A put_cell can raise the
// number twice, once in changed() and once here, so compare values for inequality only. Graphics
// mode leaves the snapshot alone, and text changes made meanwhile are noticed once text mode is
// back.
uint64_t VideoCard::generation() const {
    if (!graphics()) {
        const uint8_t* text = mem_.host(kTextBase, kTextBytes);
        if (text_seen_.size() != kTextBytes ||
            std::memcmp(text_seen_.data(), text, kTextBytes) != 0) {
            text_seen_.assign(text, text + kTextBytes);
            ++generation_;
        }
    }
    return generation_;
}

void VideoCard::render_indices(std::vector<uint8_t>& out, int& w, int& h) const {
    w = kWidth;
    if (graphics()) {
        h = kHeight;
        out.resize(frame_.size());
        // The lookup is unchecked, so code writing through frame() must keep its values in 0..15,
        // as set_pixel does by masking.
        for (size_t i = 0; i < frame_.size(); ++i) out[i] = palette_[frame_[i]];
        return;
    }
    h = kTextPixelHeight;
    out.assign(static_cast<size_t>(w * h), 0);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            const uint8_t* g = font::glyph8x16(char_at(row, col));
            uint8_t a = attr_at(row, col);
            // Attribute 1Fh gives foreground entry 15 on background entry 1; 9Fh looks the same
            // because bit 7 is dropped.
            uint8_t fg = palette_[a & 15];
            uint8_t bg = palette_[(a >> 4) & 7];
            for (int y = 0; y < 16; ++y) {
                uint8_t* line = &out[static_cast<size_t>((row * 16 + y) * w + col * 8)];
                for (int x = 0; x < 8; ++x) line[x] = (g[y] & (0x80 >> x)) ? fg : bg;
            }
        }
    }
    // The cursor: scan lines of the shape, in the cell's colour. Shapes given
    // for 8-line cells are stretched over the 16 lines of the VGA cell.
    int start = (cursor_shape_ >> 8) & 0x1F;
    int end = cursor_shape_ & 0x1F;
    bool hidden = (cursor_shape_ & 0x2000) || start > end;
    if (hidden || cursor_row_ >= kRows || cursor_col_ >= kColumns) return;
    if (end < 8) {
        start *= 2;
        end = end * 2 + 1;
    }
    end = std::min(end, 15);
    uint8_t fg = palette_[attr_at(cursor_row_, cursor_col_) & 15];
    for (int y = start; y <= end; ++y) {
        uint8_t* line = &out[static_cast<size_t>((cursor_row_ * 16 + y) * w + cursor_col_ * 8)];
        std::fill(line, line + 8, fg);
    }
}

void VideoCard::render_rgb(std::vector<uint32_t>& out, int& w, int& h) const {
    std::vector<uint8_t> idx;
    render_indices(idx, w, h);
    out.resize(idx.size());
    for (size_t i = 0; i < idx.size(); ++i) out[i] = kPalette[idx[i] & 15];
}

std::string VideoCard::text_rows() const {
    std::string out;
    for (int row = 0; row < kRows; ++row) {
        std::string line;
        for (int col = 0; col < kColumns; ++col) line += static_cast<char>(char_at(row, col));
        std::string utf8 = cp437::to_utf8(line, true);
        while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
        out += utf8;
        out += '\n';
    }
    return out;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found. Empty text
// counts as shown.
bool VideoCard::shows_text(std::string_view text) const {
    if (text.empty()) return true;
    if (!graphics()) {
        for (int row = 0; row < kRows; ++row) {
            std::string line;
            for (int col = 0; col < kColumns; ++col) line += static_cast<char>(char_at(row, col));
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    return find_in_frame(text, 1) || find_in_frame(text, 2);
}

bool VideoCard::find_in_frame(std::string_view text, int mag) const {
    const int pw = static_cast<int>(text.size()) * 8 * mag;
    const int ph = 8 * mag;
    if (pw > kWidth || ph > kHeight) return false;
    // The pattern as offsets into the framebuffer, lit and unlit pixels
    // interleaved so that a wrong place is usually rejected within a few reads.
    std::vector<int> lit, unlit;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* g = font::glyph8x8(static_cast<uint8_t>(text[i]));
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < 8 * mag; ++x) {
                // Dividing by mag repeats each font bit over a mag by mag block; at 2, pixels 0
                // and 1 both read the top bit.
                bool on = g[y / mag] & (0x80 >> (x / mag));
                int off = y * kWidth + static_cast<int>(i) * 8 * mag + x;
                (on ? lit : unlit).push_back(off);
            }
        }
    }
    // Text with no lit pixel cannot be told from any other blank area.
    if (lit.empty()) return true;
    std::vector<std::pair<int, bool>> order;
    order.reserve(lit.size() + unlit.size());
    for (size_t i = 0; i < std::max(lit.size(), unlit.size()); ++i) {
        if (i < lit.size()) order.emplace_back(lit[i], true);
        if (i < unlit.size()) order.emplace_back(unlit[i], false);
    }
    const int anchor = lit.front();
    const uint8_t* fb = frame_.data();
    for (int y = 0; y + ph <= kHeight; ++y) {
        for (int x = 0; x + pw <= kWidth; ++x) {
            const uint8_t* base = fb + y * kWidth + x;
            // The colour under the first lit pixel is taken as the text colour. All lit pixels
            // must equal it and all unlit ones differ from it, so the background may have several
            // colours. Raw frame indices are compared, not palette colours.
            const uint8_t c = base[anchor];
            bool match = true;
            for (const auto& [off, on] : order) {
                if ((base[off] == c) != on) {
                    match = false;
                    break;
                }
            }
            if (match) return true;
        }
    }
    return false;
}

void VideoCard::echo(std::string_view cp437_text) const {
    // Conversion is skipped when no echo function is set.
    if (echo_) echo_(cp437::to_utf8(cp437_text));
}

}  // namespace pc
