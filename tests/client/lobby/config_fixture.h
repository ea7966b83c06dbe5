// A machine whose drive C is a fresh host directory with the client in
// C:\KORVANE, and windows fed from a script of keys and clicks (Escape once
// the script is used up, so that no window waits forever).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/modal.h"
#include "client/lobby/catalogue.h"
#include "pc/machine.h"
#include "pc/settings.h"
#include "tests/client/support/client_reset.h"
#include "tests/client/support/test_machine.h"
#include "tests/support/host_files.h"

namespace cfgtest {

namespace fs = std::filesystem;

// Scan and character of a key, as the BIOS gives them.
struct Key {
    uint8_t scan;
    uint8_t ch;
};
constexpr Key kEnter{0x1C, 13};
constexpr Key kEscape{0x01, 27};
constexpr Key kTab{0x0F, 9};
constexpr Key kBackspace{0x0E, 8};
constexpr Key kEnd{0x4F, 0};
constexpr Key kHome{0x47, 0};
constexpr Key kDown{0x50, 0};

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* n : {"KORVPC_DRIVE", "KORVPC_DIRS", "KORVPC_ENV", "KORVPC_PROGRAM",
                              "KORVPC_DEPTH", "KORVPC_PC", "KORVPC_OFF_FD"})
            ::unsetenv(n);
        char templ[] = "/tmp/korv_cfg_XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        root_ = templ;
        fs::create_directories(root_ / "c" / "KORVANE");
        settings_ = headless_settings(root_ / "c");
        settings_.mouse = false;
    }
    void TearDown() override {
        set_modal_event_source(nullptr);
        current_ = nullptr;
        // The serial form reopens the link; it must not outlive the machine.
        if (machine_ && link_is_open()) link_close();
        machine_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Boots the machine; the client runs from C:\KORVANE.
    void boot() {
        machine_ = std::make_unique<pc::Machine>(settings_);
        reset_client_state();
        current_ = this;
        set_modal_event_source(next_event);
        set_program_directory("C:\\KORVANE");
    }

    void type(std::initializer_list<Key> keys) {
        for (Key k : keys) script_.push_back(key_event(k));
    }
    void type_text(const std::string& text) {
        for (char c : text) script_.push_back(key_event(Key{0, static_cast<uint8_t>(c)}));
    }
    void type_times(Key k, int n) {
        for (int i = 0; i < n; ++i) script_.push_back(key_event(k));
    }
    // Left button pressed and released at (x, y).
    void click(int16_t x, int16_t y) {
        for (uint16_t type : {uint16_t{EV_LEFT_PRESS}, uint16_t{EV_LEFT_RELEASE}}) {
            Event e;
            e.type = type;
            e.set_word(0, static_cast<uint16_t>(x));
            e.set_word(1, static_cast<uint16_t>(y));
            script_.push_back(e);
        }
    }
    // What windows get once the script is used up, in a cycle (Escape alone
    // unless set).
    void set_fallback(std::initializer_list<Key> keys) {
        fallback_.assign(keys.begin(), keys.end());
    }
    // Keys the client asked for that the script did not have.
    int unscripted() const { return unscripted_; }
    bool script_used_up() const { return script_.empty(); }

    fs::path host(const std::string& rel) const { return root_ / "c" / rel; }
    void put(const std::string& rel, const std::string& content) {
        host_files::write(host(rel), content);
    }
    std::string slurp(const std::string& rel) const { return host_files::read(host(rel)); }
    bool there(const std::string& rel) const { return fs::exists(host(rel)); }

    static std::string source_file(const std::string& rel) {
        const char* dir = std::getenv("KORV_SOURCE_DIR");
        std::ifstream in(fs::path(dir ? dir : KORV_SOURCE_DIR_DEFAULT) / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
    pc::Settings settings_;
    std::unique_ptr<pc::Machine> machine_;

  private:
    static Event key_event(Key k) {
        Event e;
        e.type = EV_KEY;
        e.set_word(0, k.ch ? k.ch : static_cast<uint16_t>(256 + k.scan));
        return e;
    }
    static int16_t next_event(Event* e) {
        ConfigTest* t = current_;
        if (t->script_.empty()) {
            const Key k =
                t->fallback_.empty() ? kEscape : t->fallback_[t->unscripted_ % t->fallback_.size()];
            ++t->unscripted_;
            *e = key_event(k);
        } else {
            *e = t->script_.front();
            t->script_.pop_front();
        }
        return 1;
    }

    static inline ConfigTest* current_ = nullptr;
    std::deque<Event> script_;
    std::vector<Key> fallback_;
    int unscripted_ = 0;
};

// Little-endian word of a byte string.
inline uint16_t word_at(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}
// The text of a fixed field: up to its first NUL.
inline std::string text_at(const std::string& s, size_t at, size_t size) {
    std::string f = s.substr(at, size);
    return f.substr(0, f.find('\0'));
}

}  // namespace cfgtest
