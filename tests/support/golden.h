// Golden images. A missing golden fails the test; a run that sets
// KORV_UPDATE_GOLDEN=1 writes the picture it got in its place first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/screenshot.h"

namespace golden {

struct Image {
    std::vector<uint8_t> pixels;  // palette indices, row by row
    int w = 0;
    int h = 0;
};

inline bool update_requested() {
    const char* v = std::getenv("KORV_UPDATE_GOLDEN");
    return v && std::string(v) == "1";
}

// The golden at path into *want, after writing got (w by h) there when the run
// asks for it.
inline ::testing::AssertionResult load(const std::string& path, const std::vector<uint8_t>& got,
                                       int w, int h, Image* want) {
    std::string error;
    if (update_requested() && !pc::write_png_indices(path, got, w, h, error)) {
        return ::testing::AssertionFailure() << "cannot write " << path << ": " << error;
    }
    if (!std::filesystem::exists(path)) {
        return ::testing::AssertionFailure()
               << path << " is missing; KORV_UPDATE_GOLDEN=1 writes it from this run";
    }
    if (!pc::load_png_indices(path, want->pixels, want->w, want->h, error)) {
        return ::testing::AssertionFailure() << path << ": " << error;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace golden
