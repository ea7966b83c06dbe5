// A headless machine whose COM1 has a scripted far end: the peer answers what
// the client sends, message boxes are answered with keys, and every wait of
// the client moves the virtual clock on by one tick.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/config.h"
#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/lobby/config_file.h"
#include "client/lobby/main_bar.h"
#include "client/serial/busy_panel.h"
#include "pc/api/sound.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/font.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/serial_line.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "tests/client/support/client_reset.h"
#include "tests/client/support/test_machine.h"

namespace linktest {

constexpr uint8_t kStatusIdle = pc::line_status::kCts | pc::line_status::kDsr;
constexpr uint8_t kStatusCall = kStatusIdle | pc::line_status::kDcd;

struct Key {
    uint8_t scan;
    uint8_t ch;
};
inline constexpr Key kEnter{0x1C, 13}, kEscape{0x01, 27}, kTab{0x0F, 9};

// When the client has sent `when` (after what earlier rules consumed), the
// peer sends `reply` and sets the status inputs to `status` (when >= 0).
struct Rule {
    std::string when;
    std::string reply;
    int status = -1;
    bool escape = false;  // the player presses Escape then
};

// A message box the client is expected to show: its first line, and the key
// that answers it.
struct Box {
    std::string line;
    Key key = kEnter;
};

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fresh_test_dir("link");
        pc::Settings s = headless_settings(dir_);
        machine_ = std::make_unique<pc::Machine>(s);
        if (!pc::serial_port(*machine_, 0)) {
            pc::attach_serial_ports(*machine_);
            attached_here_ = true;
        }
        auto line = std::make_unique<pc::ScriptedLine>(kStatusIdle);
        line_ = line.get();
        pc::serial_port(*machine_, 0)->set_line(std::move(line));
        machine_->keyboard().set_wanted_hook([this] { step(); });

        reset_client_state();
        open_graphics();
        set_panel_colour(6);
        config_defaults();
        config_set_text(CFG_PHONE1, "0140001");
        config_set_text(CFG_PHONE2, "0140002");
        config_set_text(CFG_PSEUDO, "alice");
        config_set_text(CFG_PASSWORD, "secret1");
        config_set_byte(CFG_GAME_COUNT, 1);
        config_set_byte(CFG_GAMES, 1);
        config_set_text(CFG_INIT, "ATZ");
        install_main_button_bar();
        PortSettings ps{1, 9600, 0, 0};
        config_set_port(&ps);
        link_open(&ps);
        pump();
    }

    void TearDown() override {
        link_close();
        close_graphics();
        if (attached_here_) pc::detach_serial_ports(*machine_);
        machine_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Lets the UART and its interrupt move what is waiting.
    void pump() {
        pc::poll_serial_ports(*machine_);
        machine_->safe_point();
        receive_pump();
    }

    // What the client sent, as bytes.
    std::string sent() const {
        const auto& v = line_->sent();
        return std::string(v.begin(), v.end());
    }
    void clear_sent() { line_->sent().clear(), cursor_ = 0; }
    void peer(const std::string& bytes) { line_->peer_send(bytes); }
    void set_status(uint8_t s) { line_->set_status(s); }
    void call_up() {
        set_status(kStatusCall);
        for (int i = 0; i < 3; ++i) pump();
    }

    void rules(std::initializer_list<Rule> rs) {
        for (const Rule& r : rs) rules_.push_back(r);
    }
    void boxes(std::initializer_list<Box> bs) {
        for (const Box& b : bs) boxes_.push_back(b);
    }
    // Texts to look for in the busy panel while it is open.
    void watch_panel(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) watched_.push_back({t, false});
    }
    bool panel_showed(const std::string& text) const {
        for (const auto& w : watched_)
            if (w.text == text) return w.seen;
        return false;
    }
    // Keys pressed when the client next waits with no box open (Escape in
    // the middle of a phase), after `after_waits` waits.
    void key_during_wait(Key k, int after_waits) { wait_keys_.push_back({k, after_waits}); }

    // The first lines of the boxes shown, in order; "?" for one the test did
    // not expect.
    std::vector<std::string> shown_;
    // Called at every wait, before the rules.
    std::function<void()> on_wait;

    // Whether the screen shows text (CP437) in colour within the rectangle.
    bool screen_shows(const std::string& text, uint8_t colour, int x1 = 0, int y1 = 0, int x2 = 639,
                      int y2 = 479) const {
        const auto& v = machine_->video();
        int w = static_cast<int>(text.size()) * 8;
        for (int y = y1; y + 8 <= y2 + 1; ++y) {
            for (int x = x1; x + w <= x2 + 1; ++x) {
                if (matches_at(v, text, colour, x, y)) return true;
            }
        }
        return false;
    }

    pc::Machine& machine() { return *machine_; }
    const std::filesystem::path& dir() const { return dir_; }
    int waits_ = 0;
    // The line moves about one byte a wait: long packets want several waits a tick.
    int waits_per_tick = 1;

  private:
    struct Watched {
        std::string text;
        bool seen;
    };
    struct WaitKey {
        Key key;
        int after;
    };

    static bool matches_at(const pc::VideoCard& v, const std::string& text, uint8_t colour, int x,
                           int y) {
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t* g = pc::font::glyph8x8(static_cast<uint8_t>(text[i]));
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    bool on = (g[r] >> (7 - c)) & 1;
                    bool is = v.pixel(x + static_cast<int>(i) * 8 + c, y + r) == colour;
                    if (on != is) return false;
                }
            }
        }
        return true;
    }

    void press(Key k) { machine_->keyboard().push(k.scan, k.ch); }

    void step() {
        ++waits_;
        if (waits_ > 400000) {
            ADD_FAILURE() << "the client never stopped waiting";
            press(kEscape);
            return;
        }
        if (waits_ % waits_per_tick == 0) machine_->virtual_clock()->advance_ns(pc::Timer::kTickNs);
        pc::poll_serial_ports(*machine_);
        if (on_wait) on_wait();
        if (busy_panel_open()) {
            for (auto& w : watched_) {
                if (!w.seen) w.seen = screen_shows(w.text, 15, 320, 360, 631, 471);
            }
        }
        if (hold_count() > 0) {
            if (boxes_.empty()) {
                shown_.push_back("?");
                press(kEscape);
                return;
            }
            Box b = boxes_.front();
            boxes_.pop_front();
            shown_.push_back(screen_shows(b.line, 15, 0, 16, 639, 471) ? b.line : "?" + b.line);
            press(b.key);
            return;
        }
        if (!wait_keys_.empty() && --wait_keys_.front().after <= 0) {
            press(wait_keys_.front().key);
            wait_keys_.pop_front();
        }
        std::string s = sent();
        while (!rules_.empty()) {
            size_t at = s.find(rules_.front().when, cursor_);
            if (at == std::string::npos) break;
            cursor_ = at + rules_.front().when.size();
            Rule r = rules_.front();
            rules_.pop_front();
            if (r.status >= 0) set_status(static_cast<uint8_t>(r.status));
            if (!r.reply.empty()) peer(r.reply);
            if (r.escape) press(kEscape);
        }
    }

    std::filesystem::path dir_;
    std::unique_ptr<pc::Machine> machine_;
    pc::ScriptedLine* line_ = nullptr;
    bool attached_here_ = false;
    std::deque<Rule> rules_;
    std::deque<Box> boxes_;
    std::vector<Watched> watched_;
    std::deque<WaitKey> wait_keys_;
    size_t cursor_ = 0;
};

// CP437 bytes of a UTF-8 literal.
inline std::string cp(const char* utf8) {
    std::string out;
    pc::cp437::from_utf8(utf8, out);
    return out;
}

// Lets exactly n timer ticks pass on the virtual clock.
inline void pass_ticks(pc::Machine& m, uint32_t n) {
    uint32_t start = dos::bios_ticks();
    while (dos::bios_ticks() - start < n) {
        m.virtual_clock()->advance_ns(pc::Timer::kTickNs / 4);
        m.safe_point();
    }
}

inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
inline std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace linktest
