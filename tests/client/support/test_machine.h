// What the fixtures that boot a machine for the client share: a fresh
// directory for the running test, and a headless machine on a virtual clock
// with that directory as drive C.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pc/settings.h"

inline std::filesystem::path fresh_test_dir(const std::string& kind) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("korv_" + kind + "_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline pc::Settings headless_settings(const std::filesystem::path& drive_c) {
    pc::Settings s;
    s.display = pc::Settings::DisplayKind::headless;
    s.clock = pc::Settings::ClockKind::virtual_clock;
    s.drives[2] = drive_c.string();
    return s;
}
