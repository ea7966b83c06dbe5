/*
 * Converts between picture files and arrays holding one palette number per pixel, using libpng in
 * both directions. Writing goes from the video card's rendered indices through a size check to a
 * helper that owns the libpng write state. Reading uses libpng's simplified API and maps colours
 * back to numbers. VideoCard::kPalette is the shared reference for both, so a picture written here
 * reads back as the same numbers only while that table is unchanged.
 */
#include "pc/screenshot.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "pc/video.h"

namespace pc {

namespace {

struct FileCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp; nothing with a destructor lives between
// setjmp and the calls that may jump.
bool write_palette_png(std::FILE* f, const std::vector<uint8_t>& indices, int w, int h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        // Palette entries are packed as 0xRRGGBB and the casts keep the low byte: 0xAA5500 gives
        // red 0xAA, green 0x55 and blue 0x00.
        uint32_t rgb = VideoCard::kPalette[static_cast<size_t>(i)];
        colours[i] = png_color{static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                               static_cast<png_byte>(rgb)};
    }
    // Rows point straight into indices without copying, so row 2 of a 640-wide picture starts at
    // byte 1280. The vector is built before setjmp so that a jump back still leaves it to be
    // destroyed normally on return.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(indices.data() + static_cast<size_t>(y) * w);
    }
    // A libpng error in the calls below resumes here with a nonzero value, and both libpng
    // structures are freed on that path as well.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png_indices(const std::string& path, const std::vector<uint8_t>& indices, int w, int h,
                       std::string& error) {
    // Checked before the file is opened, because opening with "wb" would empty an existing
    // picture. The row pointers also rely on there being at least w * h indices; extra ones are
    // ignored.
    if (w <= 0 || h <= 0 || indices.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) {
        error = "no picture to write";
        return false;
    }
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    if (!write_palette_png(f.get(), indices, w, h)) {
        error = "cannot write the PNG " + path;
        return false;
    }
    // The stream may still hold buffered bytes after libpng finishes. Flushing here lets a late
    // failure, such as a full disk, be reported, since the closer discards the result of fclose.
    if (std::fflush(f.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool write_screenshot(const VideoCard& video, const std::string& path, std::string& error) {
    std::vector<uint8_t> indices;
    int w = 0, h = 0;
    video.render_indices(indices, w, h);
    return write_png_indices(path, indices, w, h, error);
}

bool load_png_indices(const std::string& path, std::vector<uint8_t>& indices, int& w, int& h,
                      std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (image.format & PNG_FORMAT_FLAG_COLORMAP) {
        // Keep the stored indices; the palette must be the 16 default colours.
        image.format = PNG_FORMAT_RGB_COLORMAP;
        // The buffer is sized after the format is set, because the size macro depends on it: three
        // bytes for each entry.
        std::vector<uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
        indices.assign(count, 0);
        if (!png_image_finish_read(&image, nullptr, indices.data(), 0, colormap.data())) {
            error = path + ": " + image.message;
            return false;
        }
        // libpng may reorder the colour map; translate entries to palette numbers.
        std::vector<int> to_number(image.colormap_entries, -1);
        for (size_t e = 0; e < to_number.size(); ++e) {
            uint32_t rgb = (uint32_t{colormap[e * 3]} << 16) |
                           (uint32_t{colormap[e * 3 + 1]} << 8) | colormap[e * 3 + 2];
            for (int i = 0; i < 16; ++i) {
                // The search stops at the first match, so a colour listed twice in the palette
                // would give the lower number.
                if (VideoCard::kPalette[static_cast<size_t>(i)] == rgb) {
                    to_number[e] = i;
                    break;
                }
            }
        }
        for (auto& px : indices) {
            // The range test must come first, as it guards the lookup beside it.
            if (px >= to_number.size() || to_number[px] < 0) {
                error = path + ": a colour outside the 16-colour palette";
                return false;
            }
            px = static_cast<uint8_t>(to_number[px]);
        }
        return true;
    }
    // Without a colour map, libpng converts the picture to three bytes per pixel, and each pixel
    // is then matched exactly; there is no nearest-colour fallback.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        return false;
    }
    indices.assign(count, 0);
    for (size_t p = 0; p < count; ++p) {
        uint32_t v =
            (uint32_t{rgb[p * 3]} << 16) | (uint32_t{rgb[p * 3 + 1]} << 8) | rgb[p * 3 + 2];
        int found = -1;
        for (int i = 0; i < 16; ++i) {
            if (VideoCard::kPalette[static_cast<size_t>(i)] == v) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            error = path + ": a colour outside the 16-colour palette";
            return false;
        }
        indices[p] = static_cast<uint8_t>(found);
    }
    return true;
}

}  // namespace pc
