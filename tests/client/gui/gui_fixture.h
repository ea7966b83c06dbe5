// A headless machine in graphics mode for the interface toolkit: scripted
// keys through the BIOS keyboard, scripted events for the mouse and the
// server, and golden screens.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/events.h"
#include "client/gui/draw.h"
#include "client/gui/menus.h"
#include "client/gui/modal.h"
#include "pc/api/bgi.h"
#include "pc/keyboard.h"
#include "pc/keymap.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/screenshot.h"
#include "pc/video.h"
#include "tests/client/support/client_reset.h"
#include "tests/client/support/test_machine.h"
#include "tests/support/golden.h"

namespace guitest {

// Scan codes for the keys the tests press.
struct Key {
    // Keys that produce no character have ch 0 and are known by their scan code alone. Tab and
    // Shift+Tab share scan code 0x0F and differ only in ch, 9 against 0.
    uint8_t scan;
    uint8_t ch;
};
inline constexpr Key kEnter{0x1C, 13}, kEscape{0x01, 27}, kTab{0x0F, 9}, kShiftTab{0x0F, 0},
    kUp{0x48, 0}, kDown{0x50, 0}, kLeft{0x4B, 0}, kRight{0x4D, 0}, kPageUp{0x49, 0},
    kPageDown{0x51, 0}, kBackspace{0x0E, 8}, kEnd{0x4F, 0}, kAltS{0x1F, 0}, kAltJ{0x24, 0},
    kAltC{0x2E, 0}, kAltA{0x1E, 0};
// A key without a character is reported as 256 plus its scan code: Alt+S has scan code 0x1F, which
// is 31, and 256 + 31 = 287.
inline constexpr uint16_t KEY_ALT_S = 287, KEY_ALT_J = 292, KEY_ALT_C = 302, KEY_ALT_A = 286;
// Typed characters all carry the same scan code, so a test can tell them apart only by ch.
inline Key ch(char c) {
    return Key{0x39, static_cast<uint8_t>(c)};
}

// Runs a test on its own machine and feeds it from two queues: feed() hands out keys when the
// keyboard is asked for one, and scripted() hands out events to modal windows. TearDown then
// checks that no window asked for more than it was given.
class GuiTest : public ::testing::Test {
  protected:
    // The machine must exist before the client state is reset and the graphics are opened, since
    // drawing goes to its video card. SetUp runs on the finished object, so the virtual
    // memory_kib() reaches a derived class's override.
    void SetUp() override {
        dir_ = fresh_test_dir("gui");
        pc::Settings s = headless_settings(dir_);
        s.memory_kib = memory_kib();
        machine_ = std::make_unique<pc::Machine>(s);
        machine_->keyboard().set_wanted_hook([this] { feed(); });
        reset_client_state();
        open_graphics();
        bgi::cleardevice();
        set_panel_colour(9);
        instance() = this;
    }

    // The event source goes first, because scripted() follows instance(), which is then cleared.
    // The graphics close while the machine still exists, and the directory is removed once the
    // machine is gone. The checks are EXPECT, so a failure does not stop the cleanup.
    void TearDown() override {
        set_modal_event_source(nullptr);
        instance() = nullptr;
        EXPECT_EQ(starved_, 0) << "a window waited for input the test did not give";
        EXPECT_EQ(hold_count(), 0u) << "a window left the hold raised";
        close_graphics();
        machine_.reset();
        std::filesystem::remove_all(dir_);
    }

    virtual uint32_t memory_kib() const { return 512; }

    // Keys reach the BIOS buffer one at a time, when the program looks for one.
    void keys(std::initializer_list<Key> ks) {
        for (Key k : ks) keys_.push_back(k);
    }
    void text(const std::string& s) {
        for (char c : s) keys_.push_back(ch(c));
    }

    // Events handed to modal windows before the keyboard is looked at.
    void events(std::initializer_list<Event> es) {
        for (const Event& e : es) events_.push_back(e);
        set_modal_event_source(&GuiTest::scripted);
    }
    // Word 0 holds x and word 1 holds y. The casts keep the bit pattern of a negative coordinate.
    static Event mouse(uint16_t type, int16_t x, int16_t y) {
        Event e;
        e.type = type;
        e.set_word(0, static_cast<uint16_t>(x));
        e.set_word(1, static_cast<uint16_t>(y));
        return e;
    }
    static Event key_event(uint16_t code) {
        Event e;
        e.type = EV_KEY;
        e.set_word(0, code);
        return e;
    }
    static Event server(uint8_t type) {
        Event e;
        e.type = EV_SERVER_COMMAND;
        e.set_command(ServerCommand{type, {}});
        return e;
    }
    // Called with each scripted event as it is delivered.
    std::function<void(const Event&)> on_event;

    uint64_t now_ns() const { return machine_->clock().now_ns(); }
    bool shows(const char* cp437) const { return machine_->video().shows_text(cp437); }
    // The beep is the only thing that waits: 100 ms of virtual time each.
    int beeps_since(uint64_t t0) const { return static_cast<int>((now_ns() - t0) / 100'000'000); }

    uint8_t px(int x, int y) const { return machine_->video().pixel(x, y); }
    // Returns a copy, so a test can keep the picture while later drawing changes the machine's own
    // buffer.
    std::vector<uint8_t> frame() const {
        const uint8_t* f = machine_->video().frame();
        return std::vector<uint8_t>(f, f + pc::VideoCard::kWidth * pc::VideoCard::kHeight);
    }
    // Pixels that differ between two frames, and their bounding box.
    struct Diff {
        // The box starts inside out, with x1 = 9999 and x2 = -1, so the first differing pixel sets
        // all four sides. With count 0 the box has no meaning.
        int count = 0, x1 = 9999, y1 = 9999, x2 = -1, y2 = -1;
    };
    static Diff diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        Diff d;
        for (int y = 0; y < pc::VideoCard::kHeight; ++y) {
            for (int x = 0; x < pc::VideoCard::kWidth; ++x) {
                // Frames hold one byte a pixel, row after row: in a 640-wide frame (5,2) is at 2 *
                // 640 + 5 = 1285. Both vectors must hold a full screen, as their sizes are not
                // checked here.
                size_t i = static_cast<size_t>(y * pc::VideoCard::kWidth + x);
                if (a[i] == b[i]) continue;
                ++d.count;
                d.x1 = std::min(d.x1, x);
                d.y1 = std::min(d.y1, y);
                d.x2 = std::max(d.x2, x);
                d.y2 = std::max(d.y2, y);
            }
        }
        return d;
    }

    // Compares the screen with tests/client/golden/NAME.png.
    void expect_golden(const std::string& name, const std::vector<uint8_t>& shot) {
        // The environment variable wins over the directory compiled in, so a built test can be run
        // against another source tree.
        const char* src = std::getenv("KORV_SOURCE_DIR");
        std::string root = src ? src : KORV_TEST_SOURCE_DIR;
        std::string path = root + "/tests/client/golden/" + name + ".png";
        golden::Image want;
        ASSERT_TRUE(golden::load(path, shot, pc::VideoCard::kWidth, pc::VideoCard::kHeight, &want));
        // The sizes are checked before diff(), which indexes by screen size. A failed ASSERT
        // leaves only this function; the calling test goes on.
        ASSERT_EQ(want.w, pc::VideoCard::kWidth);
        ASSERT_EQ(want.h, pc::VideoCard::kHeight);
        Diff d = diff(want.pixels, shot);
        EXPECT_EQ(d.count, 0) << name << ": " << d.count << " pixels differ within (" << d.x1 << ","
                              << d.y1 << ")-(" << d.x2 << "," << d.y2 << ")";
    }

    const std::filesystem::path& dir() const { return dir_; }
    pc::Machine& machine() { return *machine_; }
    int starved_ = 0;

  private:
    // The event source is a plain function pointer and cannot carry an object, so the running test
    // is found through this static. It is returned by reference so that SetUp and TearDown can
    // assign it.
    static GuiTest*& instance() {
        static GuiTest* current = nullptr;
        return current;
    }

    // Pushes exactly one key for each request. With the queue empty a waiting window would hang
    // the test, hence the Escape.
    void feed() {
        if (keys_.empty()) {
            // Nothing left to press: Escape gets the window out, and the test fails.
            ++starved_;
            machine_->keyboard().push(kEscape.scan, kEscape.ch);
            return;
        }
        Key k = keys_.front();
        keys_.pop_front();
        machine_->keyboard().push(k.scan, k.ch);
    }

    static int16_t scripted(Event* e) {
        GuiTest* t = instance();
        // With no scripted events left, the normal wait takes over, and that is how queued keys
        // get their turn after the events.
        if (t->events_.empty()) return wait_event(e);
        *e = t->events_.front();
        t->events_.pop_front();
        // The event has already left the queue, so the callback may queue more events or inspect
        // the screen as it stands before the window handles this one.
        if (t->on_event) t->on_event(*e);
        return static_cast<int16_t>(e->type);
    }

    std::filesystem::path dir_;
    std::unique_ptr<pc::Machine> machine_;
    std::deque<Key> keys_;
    std::deque<Event> events_;
};

}  // namespace guitest
