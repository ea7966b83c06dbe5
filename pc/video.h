// The VGA card and its BIOS (int 10h): the 80x25 colour text mode with its
// buffer at B800:0000, and the 640x480 16-colour graphics mode 12h with a
// framebuffer of palette indices. The backends ask it what the screen shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/settings.h"

namespace pc {

class VideoCard {
  public:
    static constexpr uint8_t kTextMode = 0x03;
    static constexpr uint8_t kGraphicsMode = 0x12;
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    static constexpr uint32_t kTextBase = 0xB8000;
    static constexpr uint32_t kTextBytes = kColumns * kRows * 2;
    // Cursor shapes (CH start line, CL end line); bit 5 of CH hides it.
    static constexpr uint16_t kNormalCursor = 0x0607;
    static constexpr uint16_t kHiddenCursor = 0x2000;
    // The default VGA colours of the 16 palette numbers, as 0xRRGGBB.
    static constexpr std::array<uint32_t, 16> kPalette = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };

    // Starts in text mode 03h with a cleared screen.
    VideoCard(Memory& mem, Settings::VideoKind kind);

    // The video BIOS: AH=00h set mode, 01h cursor shape, 02h/03h cursor
    // position, 05h page, 06h/07h scroll, 08h/09h/0Ah characters, 0Eh teletype,
    // 0Fh get mode, 12h/BL=10h EGA information, AX=1A00h display combination.
    void service_int10(Regs& r);

    const Memory& memory() const { return mem_; }

    void set_mode(uint8_t mode, bool clear = true);
    uint8_t mode() const { return mode_; }
    bool graphics() const { return mode_ == kGraphicsMode; }
    bool is_vga() const { return kind_ == Settings::VideoKind::vga; }

    // Cursor of the text mode, 0-based.
    void set_cursor(int row, int col);
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    void set_cursor_shape(uint16_t shape);
    uint16_t cursor_shape() const { return cursor_shape_; }

    // Text cells (character, attribute) in the B800 buffer.
    uint8_t char_at(int row, int col) const;
    uint8_t attr_at(int row, int col) const;
    void put_cell(int row, int col, uint8_t ch, uint8_t attr);
    // Scrolls the 0-based window rectangle up (lines > 0) or down (< 0);
    // 0 lines, or as many as the window has, blanks it.
    void scroll(int top, int left, int bottom, int right, int lines, uint8_t attr);
    // BIOS teletype: CR, LF, BS, BEL, wrapping and scrolling the whole screen.
    void teletype(uint8_t ch, uint8_t graphics_colour = 15);

    // Graphics framebuffer, row-major palette indices 0..15.
    uint8_t pixel(int x, int y) const { return frame_[static_cast<size_t>(y * kWidth + x)]; }
    void set_pixel(int x, int y, uint8_t c) {
        frame_[static_cast<size_t>(y * kWidth + x)] = c & 0x0F;
    }
    uint8_t* frame() { return frame_.data(); }
    const uint8_t* frame() const { return frame_.data(); }
    // Palette register i shows default colour number c (setbkcolor uses entry 0).
    void set_palette(int index, uint8_t colour);
    uint8_t palette(int index) const { return palette_[static_cast<size_t>(index & 15)]; }

    // Drawers call this after changing the screen.
    void changed();
    // Changes on every change of what the screen shows (direct writes to the
    // text buffer included).
    uint64_t generation() const;

    // What the screen shows, 0xRRGGBB: 640x480 in graphics mode, 640x400 in
    // text mode (8x16 cells, blink ignored, the cursor drawn).
    void render_rgb(std::vector<uint32_t>& out, int& w, int& h) const;
    // The palette indices of the screen (text mode rendered as for render_rgb).
    void render_indices(std::vector<uint8_t>& out, int& w, int& h) const;

    // Whether the CP437 text is visible: on one row of the text screen, or in
    // graphics mode drawn in the 8x8 font at magnification 1 or 2 in one colour.
    bool shows_text(std::string_view cp437_text) const;
    // The 25 rows of the text screen as UTF-8, trailing blanks removed.
    std::string text_rows() const;

    // Where console text also goes (as UTF-8) when the display is not a window.
    void set_text_echo(std::function<void(std::string_view utf8)> echo) { echo_ = std::move(echo); }
    void echo(std::string_view cp437_text) const;

  private:
    void sync_bios_area();
    bool find_in_frame(std::string_view text, int mag) const;

    Memory& mem_;
    Settings::VideoKind kind_;
    uint8_t mode_ = kTextMode;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    uint16_t cursor_shape_ = kNormalCursor;
    std::vector<uint8_t> frame_;
    std::array<uint8_t, 16> palette_{};
    std::function<void(std::string_view)> echo_;
    mutable uint64_t generation_ = 1;
    mutable std::vector<uint8_t> text_seen_;
};

}  // namespace pc
