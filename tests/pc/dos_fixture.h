// A temporary set of drives for the DOS tests: C: and D: are fresh host
// directories, and nothing of an outer DOS state leaks in.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/program_file.h"
#include "pc/dos.h"
#include "pc/settings.h"
#include "tests/support/host_files.h"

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
        host_files::write(host(rel), content);
    }

    std::string slurp(const std::string& rel) const { return host_files::read(host(rel)); }

    bool there(const std::string& rel) const { return fs::exists(host(rel)); }

    std::unique_ptr<pc::Dos> boot() {
        auto dos = std::make_unique<pc::Dos>(settings_);
        dos->set_console([this](std::string_view t) { console_ += t; });
        return dos;
    }

    // The stub that names a host program of the installation.
    void put_stub(const std::string& rel, const std::string& name) {
        std::vector<uint8_t> stub = pc::program_file::make_stub(name);
        fs::create_directories(host(rel).parent_path());
        put(rel, std::string(stub.begin(), stub.end()));
    }

    // A program file (a stub of the tests' programs) copied to the drives.
    void install_program(const fs::path& from, const std::string& rel) {
        fs::create_directories(host(rel).parent_path());
        fs::copy_file(from, host(rel), fs::copy_options::overwrite_existing);
        ::chmod(host(rel).c_str(), 0755);
    }

    // A script that waits for each text, then for the key request, and
    // presses Enter; empty when no text is awaited.
    static std::string answer_after(const std::vector<std::string>& shown,
                                    bool key_request = true) {
        std::string script;
        for (const std::string& t : shown) script += "wait-text " + t + " 5000\n";
        if (shown.empty()) return script;
        if (key_request) script += "wait-text Tapez une touche pour continuer 5000\n";
        return script + "key Enter\n";
    }

    // Starts programs on a fresh DOS with the script as their input (the
    // machines they boot read it); true when they used the whole script.
    bool run_scripted(const std::string& script, const std::function<void(pc::Dos&)>& start) {
        put("script.txt", script);
        const int fd = ::open(host("script.txt").c_str(), O_RDONLY);
        if (fd < 0) return false;
        ::setenv("PC_INPUT_FD", std::to_string(fd).c_str(), 1);
        auto dos = boot();
        start(*dos);
        ::unsetenv("PC_INPUT_FD");
        const bool used = ::lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(script.size());
        ::close(fd);
        return used;
    }

    fs::path root_;
    pc::Settings settings_;
    std::string console_;
};

}  // namespace dostest
