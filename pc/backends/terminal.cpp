/*
 * Shows the machine's text screen on an ANSI terminal and turns the bytes typed there into key
 * presses. open() switches the terminal to raw mode and must succeed before the other calls make
 * sense; present() then redraws the whole screen when the video generation changes, while pump()
 * takes in pending input and wait() sleeps until some arrives. The saved settings and the raw flag
 * are file-wide, because the exit handler has no object to reach them through.
 */
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/backends/wait_fds.h"
#include "pc/cp437.h"
#include "pc/display.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/termkeys.h"
#include "pc/video.h"

namespace pc {

namespace {

// The terminal as it was, put back however the process ends.
termios g_saved;
bool g_raw = false;

// Runs from both the destructor and the exit handler; the flag lets whichever comes first do the
// work and turns the other into a no-op.
void restore_terminal() {
    if (!g_raw) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    static constexpr char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    ssize_t ignored = ::write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
    g_raw = false;
}

constexpr char kQuit = '\x1C';
// The status of a bad setting: this display cannot serve the program.
constexpr int kCannotShow = 2;

// PC colour numbers in the order of the terminal's eight basic colours.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void write_all(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
        // A write may take only part of the text, so the loop resumes at done; an error drops the
        // rest of the text.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

class TerminalDisplay final : public Display {
  public:
    ~TerminalDisplay() override { restore_terminal(); }

    bool open(std::string& error) override {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            error = "PC_DISPLAY=terminal needs a terminal on standard input and output";
            return false;
        }
        if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
            error = "cannot read the terminal's settings";
            return false;
        }
        termios raw = g_saved;
        cfmakeraw(&raw);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
            error = "cannot put the terminal in raw mode";
            return false;
        }
        if (!g_raw) std::atexit(restore_terminal);
        g_raw = true;
        write_all("\x1b[2J");
        return true;
    }

    void present(const VideoCard& video) override {
        // Nothing of the program could be seen or answered from here on: the
        // run ends rather than wait for keys at a screen nobody sees.
        if (video.graphics()) {
            std::fputs(
                "pc: PC_DISPLAY=terminal cannot show the graphics mode this program set; "
                "run it with PC_DISPLAY=sdl\r\n",
                stderr);
            Machine::current().power_off(kCannotShow);
        }
        // An unchanged generation means the frame on the terminal still holds, so nothing is sent.
        if (video.generation() == shown_) return;
        shown_ = video.generation();
        std::string out = "\x1b[?25l\x1b[H";
        // No attribute equals -1, so the first cell sends its colours; later cells do so only on a
        // change.
        int last_attr = -1;
        for (int row = 0; row < VideoCard::kRows; ++row) {
            out += "\x1b[" + std::to_string(row + 1) + ";1H";
            for (int col = 0; col < VideoCard::kColumns; ++col) {
                int attr = video.attr_at(row, col);
                if (attr != last_attr) {
                    int fg = attr & 0x0F;
                    int bg = (attr >> 4) & 0x07;
                    // Attribute 1Eh has fg 14 and bg 1: bit 3 picks base 90, plus kAnsi[6] = 3
                    // gives 93, and 40 + kAnsi[1] = 44, so "0;93;44" is sent. Bit 7 was masked off
                    // above.
                    out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
                           std::to_string(40 + kAnsi[bg]) + "m";
                    last_attr = attr;
                }
                char ch = static_cast<char>(video.char_at(row, col));
                // Asking for pictures keeps control codes in video memory from reaching the
                // terminal as commands.
                out += ch == 0 ? std::string(" ") : cp437_to_utf8(std::string_view(&ch, 1), true);
            }
        }
        out += "\x1b[0m\x1b[" + std::to_string(video.cursor_row() + 1) + ";" +
               std::to_string(video.cursor_col() + 1) + "H";
        if (!(video.cursor_shape() & 0x2000)) out += "\x1b[?25h";
        write_all(out);
    }

    void pump(Keyboard& keyboard, Mouse&) override {
        char buf[256];
        // The zero timeout only looks, so the loop drains what is waiting without blocking the
        // machine.
        while (wait_readable(0, {}, STDIN_FILENO)) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) return;
            std::string_view bytes(buf, static_cast<size_t>(n));
            // Raw mode leaves no signal key: Ctrl+\ stands for closing the window.
            if (bytes.find(kQuit) != std::string_view::npos) Machine::current().power_off(0);
            std::vector<keymap::Key> keys;
            parse_terminal_input(bytes, keys);
            for (keymap::Key k : keys) keyboard.push(k.scan, k.ch);
        }
    }

    void wait(uint64_t max_ns, const std::vector<int>& fds) override {
        // Standard input is watched too, so a key ends the sleep early; its bytes stay unread for
        // pump().
        wait_readable(max_ns, fds, STDIN_FILENO);
    }

    void tone(unsigned hz) override {
        // The terminal's bell stands for the start of a tone.
        if (hz != 0 && hz_ == 0) write_all("\a");
        hz_ = hz;
    }

  private:
    uint64_t shown_ = 0;
    unsigned hz_ = 0;
};

}  // namespace

std::unique_ptr<Display> make_terminal_display() {
    return std::make_unique<TerminalDisplay>();
}

}  // namespace pc
