// PNG pictures of the screen: what a user would see, for the input script,
// PC_SCREENSHOT and golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class VideoCard;

// Writes what the screen shows: a 16-entry palette PNG (the pixel values are
// the palette numbers), 640x480 in graphics mode and 640x400 in text mode.
bool write_screenshot(const VideoCard& video, const std::string& path, std::string& error);

// Writes palette indices 0..15 as a palette PNG with the default colours.
bool write_png_indices(const std::string& path, const std::vector<uint8_t>& indices, int w, int h,
                       std::string& error);

// Reads a PNG back into palette numbers: palette PNGs by their indices, other
// PNGs by matching each pixel against the 16 default colours (false when a
// pixel is none of them).
bool load_png_indices(const std::string& path, std::vector<uint8_t>& indices, int& w, int& h,
                      std::string& error);

}  // namespace pc
