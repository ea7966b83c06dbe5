/*
 * Runs input scripts line by line, first against a fake host and then on a real machine. With the
 * fake, a test calls advance(), changes the clock, screen, key room or mouse read count by hand,
 * and calls advance() again; each call carries out commands until one has to wait, the file ends
 * or a line fails. Scripts made on one descriptor share its file offset, which is how programs
 * that follow each other continue one script. The machine tests run in a child process, because
 * there the end of the script ends the process.
 */
#include "pc/script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/settings.h"

namespace pc {
namespace {

using Kind = ScriptCommand::Kind;

// A machine reduced to what the script touches.
struct FakeHost final : ScriptHost {
    // The most keys the queue may hold, not the space left. A test that sets it to 0 blocks every
    // key.
    size_t room = 15;
    std::deque<keymap::Key> keys;
    bool mouse = true;
    // Starts off the screen, at a position that no accepted mouse command can give.
    int x = -1, y = -1;
    uint16_t buttons = 0;
    // Every change in order, so that a press followed by its release still shows after buttons is
    // back at 0.
    std::vector<uint16_t> button_history;
    // Stands for the program reading the mouse state. Only the tests raise it, so a test decides
    // when a button change counts as seen.
    uint64_t reads = 0;
    uint64_t now = 0;
    std::string screen;
    int screen_checks = 0;
    std::vector<std::string> shots;
    bool shot_ok = true;

    // A refused key leaves the queue as it was, so the script has to keep that key and offer it
    // again at a later step.
    bool push_key(keymap::Key k) override {
        if (keys.size() >= room) return false;
        keys.push_back(k);
        return true;
    }
    bool mouse_present() const override { return mouse; }
    void set_mouse_position(int nx, int ny) override {
        x = nx;
        y = ny;
    }
    void set_mouse_buttons(uint16_t b) override {
        buttons = b;
        button_history.push_back(b);
    }
    uint16_t mouse_buttons() const override { return buttons; }
    uint64_t mouse_state_reads() const override { return reads; }
    uint64_t now_ns() const override { return now; }
    // Counting the searches changes the host inside a const method, hence the cast. This is
    // defined behaviour only because the tests never declare a FakeHost const.
    bool shows_text(std::string_view t) const override {
        ++const_cast<FakeHost*>(this)->screen_checks;
        return screen.find(t) != std::string::npos;
    }
    // The screen's text stands for the screen: it changes when the text does.
    uint64_t screen_generation() const override { return std::hash<std::string>{}(screen); }
    // The path is recorded even when the shot fails, so a test can see which shots were tried.
    bool screenshot(const std::string& path, std::string& error) override {
        shots.push_back(path);
        if (!shot_ok) error = "disk full";
        return shot_ok;
    }
};

// Nanoseconds in a millisecond: the host's clock counts the former, script lines give the latter.
constexpr uint64_t kMs = 1'000'000;

class ScriptFile : public testing::Test {
  protected:
    // Descriptors are closed here and not by the test bodies, as several Scripts may use one in
    // turn. If no script was opened, path_ is empty and remove finds nothing to delete.
    void TearDown() override {
        for (int fd : fds_) close(fd);
        std::filesystem::remove(path_);
    }
    int open_script(const std::string& text) {
        // The file is named after the running test, so tests do not overwrite each other's script.
        // A second call within one test would replace the first text.
        path_ = testing::TempDir() + "script_test_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is opened for reading.
        std::ofstream(path_, std::ios::binary) << text;
        int fd = ::open(path_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    std::string path_;
    std::vector<int> fds_;
};

// Records a test failure if the line is refused. The result is also empty for a blank or comment
// line, so check it before use where that could happen.
std::optional<ScriptCommand> parse(const std::string& line) {
    std::optional<ScriptCommand> c;
    std::string error;
    EXPECT_TRUE(Script::parse_line(line, c, error)) << line << ": " << error;
    return c;
}

TEST(ScriptParse, EveryCommandForm) {
    auto c = parse("key Shift+F9");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, Kind::key);
    ASSERT_EQ(c->keys.size(), 1u);
    // A key word has the scan code in its high byte and the character in its low byte; Shift+F9 is
    // scan code 0x5C with no character.
    EXPECT_EQ(c->keys[0].word(), 0x5C00);

    c = parse("type Salut à toi");
    EXPECT_EQ(c->kind, Kind::type);
    // Characters are counted, not bytes: the à takes two bytes in UTF-8 but gives one key, whose
    // code in CP437 is 0x85.
    EXPECT_EQ(c->keys.size(), 11u);
    EXPECT_EQ(c->keys[6].ch, 0x85);

    c = parse("mouse 639 479");
    EXPECT_EQ(c->kind, Kind::mouse);
    EXPECT_EQ(c->x, 639);
    EXPECT_EQ(c->y, 479);

    c = parse("click 10 20");
    EXPECT_EQ(c->kind, Kind::click);
    // Without a button name the left one is meant, which is 1; right is 2.
    EXPECT_EQ(c->button, 1);
    c = parse("press 1 2 right");
    EXPECT_EQ(c->kind, Kind::press);
    EXPECT_EQ(c->button, 2);
    c = parse("release 1 2 left");
    EXPECT_EQ(c->kind, Kind::release);
    EXPECT_EQ(c->button, 1);

    c = parse("wait 250");
    EXPECT_EQ(c->kind, Kind::wait);
    EXPECT_EQ(c->ms, 250u);

    c = parse("screenshot out/lobby.png");
    EXPECT_EQ(c->kind, Kind::screenshot);
    EXPECT_EQ(c->text, "out/lobby.png");
}

struct TextCase {
    const char* line;
    const char* text;  // CP437
    uint64_t ms;
};

// A last number is the time limit only if some text stands before it: "1234" alone is text with
// the default 10000 ms, while "3 2" waits 2 ms for "3". Quotes keep outer spaces and let a text
// end in a number.
TEST(ScriptParse, WaitTextTakesTheRestOfTheLineAndATrailingNumber) {
    const TextCase cases[] = {
        {"wait-text Bon fun", "Bon fun", 10000},
        {"wait-text Bon fun 500", "Bon fun", 500},
        {"wait-text \"  OK  \"", "  OK  ", 10000},
        {"wait-text \"  OK  \" 20", "  OK  ", 20},
        {"wait-text 1234", "1234", 10000},
        {"wait-text 3 2", "3", 2},
        {"wait-text \"Salon 3\"", "Salon 3", 10000},
        {"wait-text Mémoire insuffisante", "M\x82moire insuffisante", 10000},
        {"  wait-text   x   7  ", "x", 7},
    };
    for (const TextCase& t : cases) {
        auto c = parse(t.line);
        ASSERT_TRUE(c) << t.line;
        EXPECT_EQ(c->kind, Kind::wait_text) << t.line;
        EXPECT_EQ(c->text, t.text) << t.line;
        EXPECT_EQ(c->ms, t.ms) << t.line;
    }
}

// Such a line is accepted but yields no command, which callers must tell apart from a refusal. The
// lone "\r" is what a blank line with a DOS line end leaves.
TEST(ScriptParse, BlankAndCommentLinesGiveNothing) {
    for (const char* line : {"", "   ", "# key F9", "  # wait 5", "\r"}) {
        std::optional<ScriptCommand> c;
        std::string error;
        EXPECT_TRUE(Script::parse_line(line, c, error)) << line;
        EXPECT_FALSE(c) << line;
    }
}

struct BadCase {
    const char* line;
    const char* message;
};

// Names are matched by case, and # starts a comment only at the beginning of a line, so "wait 500
// # settle" is refused. The messages carry no line number, since parse_line sees a single line.
TEST(ScriptParse, BadLinesSayWhy) {
    const BadCase cases[] = {
        {"jump 3", "unknown command 'jump'"},
        {"Key F9", "unknown command 'Key'"},
        {"key", "expected key NAME"},
        {"key F13", "unknown key 'F13'"},
        {"type", "expected type TEXT"},
        {"type 10 €", "text '10 €' has a character that no key gives"},
        {"mouse 5", "expected mouse X Y"},
        {"mouse 640 0", "position 640 0 is not on the screen (0-639 0-479)"},
        {"mouse -1 0", "position -1 0 is not on the screen (0-639 0-479)"},
        {"click 1 2 middle", "button 'middle' is not left or right"},
        {"click 1 2 left 4", "expected click X Y [left|right]"},
        {"wait", "expected wait MS, not ''"},
        {"wait 1s", "expected wait MS, not '1s'"},
        {"wait 500 # settle", "expected wait MS, not '500 # settle'"},
        {"wait-text", "expected wait-text TEXT [MS]"},
        {"wait-text \"\"", "expected wait-text TEXT [MS]"},
        {"wait-text 5 €", "text '5 €' has a character the screen cannot show"},
        {"screenshot", "expected screenshot FILE"},
    };
    for (const BadCase& b : cases) {
        std::optional<ScriptCommand> c;
        std::string error;
        EXPECT_FALSE(Script::parse_line(b.line, c, error)) << b.line;
        EXPECT_EQ(error, b.message) << b.line;
    }
}

TEST_F(ScriptFile, ValidationNamesTheBadLine) {
    open_script("# start\nkey F9\n\nwait-text Bon fun\nclick 700 3\nkey Enter\n");
    std::string error;
    EXPECT_FALSE(Script::validate_file(path_, error));
    EXPECT_EQ(error, "PC_INPUT line 5: position 700 3 is not on the screen (0-639 0-479)");
    std::ofstream(path_) << "key F9\ntype abc\n";
    EXPECT_TRUE(Script::validate_file(path_, error));
    EXPECT_FALSE(Script::validate_file(path_ + ".none", error));
}

// With room for two, abcde goes in as ab, cd and e. Clearing the queue stands for the program
// reading its keys.
TEST_F(ScriptFile, KeysWaitForRoomInTheBuffer) {
    Script s(open_script("type abcde\nkey Enter\n"));
    FakeHost h;
    h.room = 2;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_EQ(h.keys.size(), 2u);
    h.keys.clear();
    EXPECT_EQ(s.advance(h), Script::Status::running);
    h.keys.clear();
    // The last letter and Enter share a step.
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    ASSERT_EQ(h.keys.size(), 2u);
    EXPECT_EQ(h.keys[0].ch, 'e');
    EXPECT_EQ(h.keys[1].word(), 0x1C0D);
    EXPECT_TRUE(s.exhausted());
}

// The press notes the read count, and the release waits until that count has moved. Released at
// once, the button could go up before a polling program had looked.
TEST_F(ScriptFile, ClickReleasesOnlyAfterTheProgramSawTheButton) {
    Script s(open_script("click 100 200 right\n"));
    FakeHost h;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_EQ(h.x, 100);
    EXPECT_EQ(h.y, 200);
    EXPECT_EQ(h.buttons, 2);
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_EQ(h.buttons, 2);
    ++h.reads;
    // The final release is not waited for: the script is exhausted in the same step.
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    EXPECT_EQ(h.buttons, 0);
    EXPECT_EQ(h.button_history, (std::vector<uint16_t>{2, 0}));
}

TEST_F(ScriptFile, PressAndReleaseKeepOtherButtons) {
    Script s(open_script("press 1 1\npress 2 2 right\nrelease 3 3\n"));
    FakeHost h;
    // A polling program only sees a change it has read: each change waits for
    // a read of the previous one.
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_EQ(h.button_history, (std::vector<uint16_t>{1}));
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_EQ(h.button_history, (std::vector<uint16_t>{1}));
    ++h.reads;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    ++h.reads;
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    // The right press adds 2 to the held 1, giving 3; the release names no button, so it takes
    // away the left one and leaves 2.
    EXPECT_EQ(h.button_history, (std::vector<uint16_t>{1, 3, 2}));
    EXPECT_EQ(h.x, 3);
}

// The wait counts from the step that first meets it: it starts at 5 ms, still holds at 104 and
// ends at 105, when the key follows in the same step.
TEST_F(ScriptFile, WaitUsesTheMachineClock) {
    Script s(open_script("wait 100\nkey a\n"));
    FakeHost h;
    h.now = 5 * kMs;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    h.now += 99 * kMs;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    EXPECT_TRUE(h.keys.empty());
    h.now += 1 * kMs;
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    EXPECT_EQ(h.keys.size(), 1u);
}

TEST_F(ScriptFile, WaitTextLooksAFewTimesASecondUntilTheTextComes) {
    Script s(open_script("wait-text Bon fun 1000\nkey Enter\n"));
    FakeHost h;
    // The first look comes at once, without waiting for an interval to pass.
    EXPECT_EQ(s.advance(h), Script::Status::running);
    int checks = h.screen_checks;
    EXPECT_EQ(checks, 1);
    h.now += 10 * kMs;
    s.advance(h);
    EXPECT_EQ(h.screen_checks, checks);  // too soon to look again
    h.now += 200 * kMs;
    s.advance(h);
    EXPECT_EQ(h.screen_checks, checks) << "an unchanged screen is not searched again";
    h.screen = "xx Bon fun xx";
    h.now += 100 * kMs;
    // The text is found 310 ms after the start, inside the limit of 1000, and Enter goes out in
    // the same step.
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    EXPECT_EQ(h.keys.size(), 1u);
}

// The limit is reached at exactly 300 ms, not after it. It runs out although the screen never
// changes, so the time check must not depend on a new screen.
TEST_F(ScriptFile, WaitTextThatNeverComesFailsWithItsLine) {
    Script s(open_script("key a\n\nwait-text Jamais 300\nkey b\n"));
    FakeHost h;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    h.now += 299 * kMs;
    EXPECT_EQ(s.advance(h), Script::Status::running);
    h.now += 1 * kMs;
    EXPECT_EQ(s.advance(h), Script::Status::failed);
    EXPECT_EQ(s.message(), "PC_INPUT line 3: \"Jamais\" did not appear within 300 ms");
    EXPECT_EQ(h.keys.size(), 1u);
    // Failure is final.
    EXPECT_EQ(s.advance(h), Script::Status::failed);
}

TEST_F(ScriptFile, BadLineFoundDuringTheRunFails) {
    Script s(open_script("key a\nkey Nope\n"));
    FakeHost h;
    EXPECT_EQ(s.advance(h), Script::Status::failed);
    EXPECT_EQ(s.message(), "PC_INPUT line 2: unknown key 'Nope'");
    EXPECT_EQ(h.keys.size(), 1u);
}

// The host's error text ends the message, and the second shot is never tried.
TEST_F(ScriptFile, ScreenshotAndItsFailure) {
    Script s(open_script("screenshot a.png\nscreenshot b.png\n"));
    FakeHost h;
    h.shot_ok = false;
    EXPECT_EQ(s.advance(h), Script::Status::failed);
    EXPECT_EQ(s.message(), "PC_INPUT line 1: screenshot a.png: disk full");
    EXPECT_EQ(h.shots, std::vector<std::string>{"a.png"});
}

// The line itself parses well; the missing mouse is noticed only when the command runs, since
// parsing knows no host.
TEST_F(ScriptFile, MouseCommandsNeedAMouse) {
    Script s(open_script("mouse 1 1\n"));
    FakeHost h;
    h.mouse = false;
    EXPECT_EQ(s.advance(h), Script::Status::failed);
    EXPECT_EQ(s.message(), "PC_INPUT line 1: there is no mouse (PC_MOUSE=none)");
}

// A script with nothing to do is not exhausted until a step has read to its end, whereas one
// without a file is so from the start.
TEST_F(ScriptFile, ExhaustedOnlyAtTheEndOfTheFile) {
    Script s(open_script("# only comments\n\n"));
    FakeHost h;
    EXPECT_FALSE(s.exhausted());
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    Script none;
    EXPECT_TRUE(none.exhausted());
    EXPECT_EQ(none.advance(h), Script::Status::exhausted);
}

TEST_F(ScriptFile, LastLineWithoutNewlineCounts) {
    Script s(open_script("key a\nkey b"));
    FakeHost h;
    EXPECT_EQ(s.advance(h), Script::Status::exhausted);
    EXPECT_EQ(h.keys.size(), 2u);
}

// Programs that follow each other share the descriptor: each reads no further
// than the command it runs, and line numbers go on.
TEST_F(ScriptFile, NextProgramReadsOnFromTheSharedOffset) {
    int fd = open_script("wait-text Menu 100\nkey x\nkey Bad\n");
    FakeHost h;
    {
        Script first(fd);
        EXPECT_EQ(first.advance(h), Script::Status::running);
        h.screen = "Menu";
        h.now += 100 * kMs;
        // The text came; key x is read but finds no room, so reading stops at line 2.
        h.room = 0;
        EXPECT_EQ(first.advance(h), Script::Status::running);
    }
    Script second(fd);
    FakeHost h2;
    EXPECT_EQ(second.advance(h2), Script::Status::failed);
    EXPECT_EQ(second.message(), "PC_INPUT line 3: unknown key 'Bad'");
}

TEST_F(ScriptFile, HandOverGivesAnUnfinishedWaitToTheNextProgram) {
    int fd = open_script("key a\nwait-text Jeu 5000\nkey b\n");
    FakeHost h;
    Script parent(fd);
    EXPECT_EQ(parent.advance(h), Script::Status::running);
    EXPECT_EQ(h.keys.size(), 1u);
    // Without this call the wait would stay with the parent and the child would begin at key b.
    parent.hand_over();

    Script child(fd);
    FakeHost h2;
    h2.screen = "Jeu";
    EXPECT_EQ(child.advance(h2), Script::Status::exhausted);
    ASSERT_EQ(h2.keys.size(), 1u);
    EXPECT_EQ(h2.keys[0].ch, 'b');
    // One look proves that the child took over the wait and did not start after it.
    EXPECT_EQ(h2.screen_checks, 1);
    // The parent, back after the child, finds the script read to its end.
    EXPECT_EQ(parent.advance(h), Script::Status::exhausted);
}

TEST_F(ScriptFile, LineNumbersGoOnAfterAnotherReaderMovedTheOffset) {
    int fd = open_script("key a\nkey b\nkey c\nwait 1\nkey Bad\n");
    FakeHost h;
    h.room = 1;
    Script parent(fd);
    EXPECT_EQ(parent.advance(h), Script::Status::running);  // a pushed, b waits
    {
        Script child(fd);
        FakeHost h2;
        EXPECT_EQ(child.advance(h2), Script::Status::running);  // c, then wait 1
    }
    h.keys.clear();
    h.room = 15;
    h.now += 10 * kMs;
    EXPECT_EQ(parent.advance(h), Script::Status::failed);
    EXPECT_EQ(parent.message(), "PC_INPUT line 5: unknown key 'Bad'");
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The whole path on a real machine: the program asks the BIOS for a key, the
// keyboard tells the script, and the script switches the machine off.
class ScriptOnMachine : public ScriptFile {
  protected:
    // An empty text leaves the input setting untouched, which gives a machine without a script.
    Settings headless(const std::string& script_text) {
        Settings s;
        s.display = Settings::DisplayKind::headless;
        s.clock = Settings::ClockKind::virtual_clock;
        if (!script_text.empty()) {
            open_script(script_text);
            s.input = path_;
        }
        return s;
    }
    // Never returns: the machine has to end the process from inside an interrupt. Function 01h
    // only looks at the next key and sets the zero flag if there is none; function 00h takes it
    // out, without which the same key would be seen for ever.
    static void poll_keys_forever(Machine& m) {
        for (;;) {
            Regs r;
            r.ax = 0x0100;
            m.cpu().interrupt(0x16, r);
            if (!r.zero()) {
                r.ax = 0x0000;
                m.cpu().interrupt(0x16, r);
            }
        }
    }
};

TEST_F(ScriptOnMachine, RunOutScriptEndsTheRunWith100) {
    Settings s = headless("key a\nkey b\n");
    EXPECT_EXIT(
        {
            unsetenv("PC_INPUT_FD");
            Machine m(s);
            poll_keys_forever(m);
        },
        testing::ExitedWithCode(100), "");
}

// Function 00h waits for a key, and none can ever come, so without this rule the program would
// hang.
TEST_F(ScriptOnMachine, NoScriptInHeadlessModeCountsAsRunOut) {
    Settings s = headless("");
    EXPECT_EXIT(
        {
            unsetenv("PC_INPUT_FD");
            Machine m(s);
            Regs r;
            r.ax = 0x0000;
            m.cpu().interrupt(0x16, r);
        },
        testing::ExitedWithCode(100), "");
}

// The message is matched against what the child process wrote to stderr; the exit code alone would
// not name the line.
TEST_F(ScriptOnMachine, FailedLineEndsTheRunWith101) {
    Settings s = headless("key a\nkey Nope\n");
    EXPECT_EXIT(
        {
            unsetenv("PC_INPUT_FD");
            Machine m(s);
            poll_keys_forever(m);
        },
        testing::ExitedWithCode(101), "PC_INPUT line 2: unknown key 'Nope'");
}

// The keys reach the program in order before the run ends.
TEST_F(ScriptOnMachine, ProgramReadsTheScriptedKeys) {
    Settings s = headless("type ok\nkey F9\n");
    EXPECT_EXIT(
        {
            unsetenv("PC_INPUT_FD");
            Machine m(s);
            std::string got;
            for (int i = 0; i < 3; ++i) {
                Regs r;
                r.ax = 0x0000;
                m.cpu().interrupt(0x16, r);
                char word[8];
                // Four digits, a space and the closing zero need 6 of the 8 bytes. The words are o
                // (scan code 18, character 6F), k (25, 6B) and F9, which has no character. They go
                // to stderr because the test process cannot see the child's variables.
                std::snprintf(word, sizeof word, "%04X ", r.ax);
                got += word;
            }
            std::fprintf(stderr, "%s\n", got.c_str());
            poll_keys_forever(m);
        },
        testing::ExitedWithCode(100), "186F 256B 4300");
}

}  // namespace
}  // namespace pc
