// A temporary set of drives for the DOS tests: C: and D: are fresh host
// directories, and nothing of an outer DOS state leaks in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "pc/dos.h"
#include "pc/settings.h"

namespace dostest {

namespace fs = std::filesystem;

class DriveFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* n : {"KORVPC_DRIVE", "KORVPC_DIRS", "KORVPC_ENV", "KORVPC_PROGRAM",
                              "KORVPC_DEPTH", "KORVPC_PC", "KORVPC_OFF_FD"})
            ::unsetenv(n);
        char templ[] = "/tmp/korv_dos_XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root_ = templ;
        fs::create_directories(root_ / "c");
        fs::create_directories(root_ / "d");
        settings_.drives[2] = (root_ / "c").string();
        settings_.drives[3] = (root_ / "d").string();
        settings_.display = pc::Settings::DisplayKind::headless;
        settings_.clock = pc::Settings::ClockKind::virtual_clock;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Host path under the temporary root ("c/KORVANE/X.CFG").
    fs::path host(const std::string& rel) const { return root_ / rel; }

    void put(const std::string& rel, const std::string& content) {
        fs::create_directories(host(rel).parent_path());
        std::ofstream(host(rel), std::ios::binary) << content;
    }

    std::string slurp(const std::string& rel) const {
        std::ifstream in(host(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    bool there(const std::string& rel) const { return fs::exists(host(rel)); }

    std::unique_ptr<pc::Dos> boot() {
        auto dos = std::make_unique<pc::Dos>(settings_);
        dos->set_console([this](std::string_view t) { console_ += t; });
        return dos;
    }

    fs::path root_;
    pc::Settings settings_;
    std::string console_;
};

}  // namespace dostest
