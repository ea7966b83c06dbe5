/*
 * Plays a text script into the machine, one command at a time, in small steps that never block on
 * a wait. Each step reads a line from the descriptor if no command is current, parses it, and runs
 * it through a ScriptHost until it finishes or has to wait for time, the screen, keyboard room or
 * a mouse read. The file offset of the descriptor is shared between processes, so the reader takes
 * no byte past its own line and recounts line numbers when the offset has moved. A failure is kept
 * and stops all later commands.
 */
#include "pc/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "pc/screenshot.h"
#include "pc/video.h"

namespace pc {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
// wait-text looks at the screen this often.
constexpr uint64_t kTextCheckNs = 100 * kNsPerMs;
// Commands that finish at once are run in a row, up to this many per step.
constexpr int kCommandsPerStep = 32;
// One day, 86,400,000 ms. Multiplied by kNsPerMs this is 8.64e13, far inside 64 bits, so the time
// comparisons in run() cannot overflow.
constexpr uint64_t kMaxMs = 24ull * 3600 * 1000;
constexpr const char* kFdVariable = "PC_INPUT_FD";

// Carriage returns count as blanks, so scripts with CRLF line ends parse the same. The result is a
// view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Double quotes around a text keep the spaces at its ends.
std::string_view unquote(std::string_view s) {
    // The size test keeps a lone quote as text, since it would otherwise match as both front and
    // back.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Accepts plain decimal digits only, and the whole of the text: "12x" fails because parsing stops
// at the x. Overflow is reported through ec. On failure out keeps its old value.
bool parse_uint(std::string_view s, uint64_t max, uint64_t& out) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > max) return false;
    out = v;
    return true;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string q(std::string_view s) {
    return "'" + std::string(s) + "'";
}

bool parse_position(std::string_view verb, std::string_view args, bool with_button,
                    ScriptCommand& c, std::string& error) {
    // Runs of blanks count as one separator, so "10  20 right" gives three words and sets x 10, y
    // 20 and the right button. For commands without a button a third word is an error.
    std::vector<std::string_view> w = words(args);
    std::string usage = std::string(verb) + (with_button ? " X Y [left|right]" : " X Y");
    if (w.size() < 2 || w.size() > (with_button ? 3u : 2u)) {
        error = "expected " + usage;
        return false;
    }
    uint64_t x = 0, y = 0;
    if (!parse_uint(w[0], Mouse::kWidth - 1, x) || !parse_uint(w[1], Mouse::kHeight - 1, y)) {
        error = "position " + std::string(w[0]) + " " + std::string(w[1]) +
                " is not on the screen (0-639 0-479)";
        return false;
    }
    c.x = static_cast<int>(x);
    c.y = static_cast<int>(y);
    // The left button is the default, and naming it explicitly changes nothing.
    c.button = Mouse::kLeft;
    if (w.size() == 3) {
        if (w[2] == "right") {
            c.button = Mouse::kRight;
        } else if (w[2] != "left") {
            error = "button " + q(w[2]) + " is not left or right";
            return false;
        }
    }
    return true;
}

// The machine as the script sees it.
class MachineHost final : public ScriptHost {
  public:
    // Holds only a reference, so the machine must outlive it; step() makes a new one for each
    // call.
    explicit MachineHost(Machine& m) : m_(m) {}
    bool push_key(keymap::Key k) override { return m_.keyboard().push(k.scan, k.ch); }
    bool mouse_present() const override { return m_.mouse().present(); }
    void set_mouse_position(int x, int y) override { m_.mouse().set_position(x, y); }
    void set_mouse_buttons(uint16_t b) override { m_.mouse().set_buttons(b); }
    uint16_t mouse_buttons() const override { return m_.mouse().buttons(); }
    uint64_t mouse_state_reads() const override { return m_.mouse().state_reads(); }
    uint64_t now_ns() const override { return m_.clock().now_ns(); }
    bool shows_text(std::string_view t) const override { return m_.video().shows_text(t); }
    uint64_t screen_generation() const override { return m_.video().generation(); }
    bool screenshot(const std::string& path, std::string& error) override {
        return write_screenshot(m_.video(), path, error);
    }

  private:
    Machine& m_;
};

}  // namespace

bool Script::parse_line(std::string_view line, std::optional<ScriptCommand>& out,
                        std::string& error) {
    // Cleared first and filled only at the very end, so a blank line, a comment and an error all
    // leave it empty. The return value tells an error from a line with nothing to do.
    out.reset();
    std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') return true;
    size_t sp = text.find_first_of(" \t");
    // With no blank in the line, sp is npos and the whole text becomes the verb.
    std::string_view verb = text.substr(0, sp);
    std::string_view args =
        sp == std::string_view::npos ? std::string_view{} : trim(text.substr(sp));
    using Kind = ScriptCommand::Kind;
    ScriptCommand c;

    if (verb == "key") {
        c.kind = Kind::key;
        if (args.empty()) {
            error = "expected key NAME";
            return false;
        }
        std::optional<keymap::Key> k = keymap::from_name(args);
        if (!k) {
            error = "unknown key " + q(args);
            return false;
        }
        c.keys.push_back(*k);
    } else if (verb == "type") {
        c.kind = Kind::type;
        std::string_view t = unquote(args);
        if (t.empty()) {
            error = "expected type TEXT";
            return false;
        }
        if (!keymap::from_text(t, c.keys)) {
            error = "text " + q(t) + " has a character that no key gives";
            return false;
        }
    } else if (verb == "mouse") {
        c.kind = Kind::mouse;
        if (!parse_position(verb, args, false, c, error)) return false;
    } else if (verb == "click" || verb == "press" || verb == "release") {
        c.kind = verb == "click" ? Kind::click : verb == "press" ? Kind::press : Kind::release;
        if (!parse_position(verb, args, true, c, error)) return false;
    } else if (verb == "wait") {
        c.kind = Kind::wait;
        if (!parse_uint(args, kMaxMs, c.ms)) {
            error = "expected wait MS, not " + q(args);
            return false;
        }
    } else if (verb == "wait-text") {
        c.kind = Kind::wait_text;
        c.ms = kDefaultWaitTextMs;
        std::string_view t = args;
        // A last word that is a number is the time limit.
        size_t last = t.find_last_of(" \t");
        // "wait-text Ready 500" looks for Ready for up to 500 ms. A number standing alone is the
        // text itself, as no blank precedes it. In a quoted "Total 500" the last word ends in a
        // quote, so it fails as a number and stays in the text.
        if (last != std::string_view::npos) {
            uint64_t ms = 0;
            if (parse_uint(t.substr(last + 1), kMaxMs, ms)) {
                c.ms = ms;
                t = trim(t.substr(0, last));
            }
        }
        // Quotes come off only after the limit has been removed, because a trailing number would
        // hide the closing quote.
        t = unquote(t);
        if (t.empty()) {
            error = "expected wait-text TEXT [MS]";
            return false;
        }
        // Converted once here, since the screen search takes CP437; the failure message converts
        // it back to UTF-8.
        if (!utf8_to_cp437(t, c.text)) {
            error = "text " + q(t) + " has a character the screen cannot show";
            return false;
        }
    } else if (verb == "screenshot") {
        c.kind = Kind::screenshot;
        c.text = std::string(unquote(args));
        if (c.text.empty()) {
            error = "expected screenshot FILE";
            return false;
        }
    } else {
        error = "unknown command " + q(verb);
        return false;
    }
    out = std::move(c);
    return true;
}

// Uses the same parser as the run, so a syntax error is found before any command has acted. It
// opens the file separately and leaves the shared descriptor's offset alone.
bool Script::validate_file(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "PC_INPUT: " + q(path) + " cannot be read";
        return false;
    }
    std::string line;
    std::optional<ScriptCommand> c;
    // Every line counts, including blank ones and comments, so that the number matches a text
    // editor's.
    for (int n = 1; std::getline(in, line); ++n) {
        std::string why;
        if (!parse_line(line, c, why)) {
            error = "PC_INPUT line " + std::to_string(n) + ": " + why;
            return false;
        }
    }
    return true;
}

std::unique_ptr<Script> Script::create(const Settings& settings) {
    // An inherited descriptor takes precedence over the settings, since it may already be partway
    // through the script.
    if (const char* v = std::getenv(kFdVariable); v && *v) {
        uint64_t fd = 0;
        // F_GETFD only asks about the descriptor, so it detects a closed one without reading from
        // it or moving its offset.
        if (parse_uint(v, 0x7FFFFFFF, fd) && fcntl(static_cast<int>(fd), F_GETFD) != -1)
            return std::make_unique<Script>(static_cast<int>(fd));
        // Opening PC_INPUT again would play the script a second time from its start.
        std::fprintf(stderr, "pc: %s=%s is not an open descriptor; no more scripted input\n",
                     kFdVariable, v);
        return std::make_unique<Script>();
    }
    if (!settings.input.empty()) {
        // Left open across exec, so that the programs this one starts read on.
        int fd = ::open(settings.input.c_str(), O_RDONLY);
        if (fd >= 0) {
            // The environment passes on the descriptor's number, not the path, so a program
            // started later continues at the shared offset.
            setenv(kFdVariable, std::to_string(fd).c_str(), 1);
            return std::make_unique<Script>(fd);
        }
    }
    if (settings.display == Settings::DisplayKind::headless && settings.headless_power_off) {
        // With no descriptor and eof_ already true, this reports exhausted at once, which lets
        // input_wanted() switch the machine off when a key is wanted.
        return std::make_unique<Script>();
    }
    return nullptr;
}

Script::Script(int fd) : fd_(fd), eof_(false) {
    resync();
}

void Script::resync() {
    // Another process may have read part of the file: count the lines it took.
    off_t at = lseek(fd_, 0, SEEK_CUR);
    // A descriptor that cannot seek, such as a pipe, keeps its own running count. An unchanged
    // offset means nobody else has read, which spares a recount before every line.
    if (at < 0 || at == expected_offset_) return;
    line_no_ = 0;
    char buf[4096];
    for (off_t pos = 0; pos < at;) {
        // Limited to the bytes before the current offset, so newlines still to be read are not
        // counted.
        size_t want = static_cast<size_t>(std::min<off_t>(at - pos, sizeof buf));
        // pread leaves the shared offset where it is; a plain read would consume script text.
        ssize_t got = pread(fd_, buf, want, pos);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) line_no_ += buf[i] == '\n';
        pos += got;
    }
    expected_offset_ = at;
}

bool Script::read_line(std::string& line, int64_t& start) {
    line.clear();
    if (fd_ < 0) return false;
    resync();
    // Remembered so that hand_over() can seek back to the first byte of this line.
    start = expected_offset_;
    bool any = false;
    for (;;) {
        char ch = 0;
        // One byte at a time: what follows this line belongs to whoever reads next.
        ssize_t got = ::read(fd_, &ch, 1);
        if (got < 0 && errno == EINTR) continue;
        // A last line without a newline is still returned, because some bytes were read. The
        // following call reads none and gives false, which marks the end.
        if (got <= 0) return any;
        any = true;
        ++expected_offset_;
        if (ch == '\n') return true;
        line.push_back(ch);
    }
}

// Nothing clears failed_ afterwards, so the script stays stopped.
void Script::fail(const std::string& why) {
    failed_ = true;
    message_ = "PC_INPUT line " + std::to_string(current_line_) + ": " + why;
}

bool Script::next_command() {
    std::string line;
    int64_t start = -1;
    while (!eof_) {
        if (!read_line(line, start)) {
            eof_ = true;
            return false;
        }
        ++line_no_;
        std::optional<ScriptCommand> c;
        std::string why;
        // Set before parsing, because fail() puts it in the message.
        current_line_ = line_no_;
        if (!parse_line(line, c, why)) {
            fail(why);
            return false;
        }
        if (c) {
            current_ = std::move(c);
            current_offset_ = start;
            // Progress belongs to one command and starts afresh here. button_changed_ and
            // reads_at_change_ are left alone on purpose: the next mouse command must still wait
            // for the program to notice the previous change.
            started_ = false;
            typed_ = 0;
            pressed_ = false;
            return true;
        }
    }
    return false;
}

// Returns true when the command is finished and false when it must be called again at a later
// step. It needs current_ to be set, and keeps its progress in members between calls.
bool Script::run(ScriptHost& h) {
    using Kind = ScriptCommand::Kind;
    ScriptCommand& c = *current_;
    const bool first = !started_;
    started_ = true;
    switch (c.kind) {
        case Kind::key:
        case Kind::type:
            // As many keys as the buffer takes now; the rest at later steps.
            while (typed_ < c.keys.size() && h.push_key(c.keys[typed_])) ++typed_;
            // typed_ remembers the position, so a text longer than the free room continues with
            // the first key that was refused.
            return typed_ == c.keys.size();
        case Kind::mouse:
        case Kind::click:
        case Kind::press:
        case Kind::release:
            break;
        case Kind::wait:
            // Time runs from the first attempt at the command, not from when the script began. A
            // wait of 0 is finished at once.
            if (first) start_ns_ = h.now_ns();
            return h.now_ns() - start_ns_ >= c.ms * kNsPerMs;
        case Kind::wait_text: {
            uint64_t now = h.now_ns();
            if (first) {
                start_ns_ = now;
                next_check_ns_ = now;
                looked_ = false;
            }
            bool late = now - start_ns_ >= c.ms * kNsPerMs;
            // The search is costly: only a screen that changed is searched again.
            const uint64_t gen = h.screen_generation();
            // After a look at 0 ms, a change at 30 ms is searched at the first step from 100 ms
            // on. When the limit passes, a changed screen gets one last look without waiting for
            // the interval; an unchanged one would only give the same answer.
            if ((now >= next_check_ns_ || late) && (!looked_ || gen != looked_generation_)) {
                next_check_ns_ = now + kTextCheckNs;
                looked_ = true;
                looked_generation_ = gen;
                if (h.shows_text(c.text)) return true;
            }
            if (late) {
                fail("\"" + cp437_to_utf8(c.text) + "\" did not appear within " +
                     std::to_string(c.ms) + " ms");
            }
            return false;
        }
        case Kind::screenshot: {
            std::string error;
            // Returning true does not hide an error here, as advance() tests failed_ before it
            // drops the command.
            if (!h.screenshot(c.text, error)) fail("screenshot " + c.text + ": " + error);
            return true;
        }
    }
    // The mouse commands.
    if (!h.mouse_present()) {
        fail("there is no mouse (PC_MOUSE=none)");
        return false;
    }
    if (first) {
        // A program that polls the mouse sees a button change only if it reads
        // the state in between: wait for that read before the next change.
        if (button_changed_ && h.mouse_state_reads() == reads_at_change_) {
            // Undoing started_ makes the next step count as the first again, so this test is
            // repeated and the pointer is not moved early. If the count was 7 at the last change,
            // the command starts once it differs from 7.
            started_ = false;
            return false;
        }
        // Moved before any button changes, so the program sees the press at the new position.
        h.set_mouse_position(c.x, c.y);
    }
    auto change_buttons = [&](uint16_t b) {
        h.set_mouse_buttons(b);
        button_changed_ = true;
        // The count is taken right after the change, so any later difference means the program has
        // read the new state.
        reads_at_change_ = h.mouse_state_reads();
    };
    switch (c.kind) {
        case Kind::press:
            // Combined with the buttons already held: with left (1) down, pressing right (2) gives
            // 3, and releasing right then gives 1 again.
            change_buttons(h.mouse_buttons() | c.button);
            return true;
        case Kind::release:
            change_buttons(h.mouse_buttons() & ~c.button);
            return true;
        case Kind::click:
            // A click needs at least two calls: the first presses and returns false, and a later
            // one releases. The release counts as a change too, so the next mouse command waits
            // for it to be read.
            if (!pressed_) {
                change_buttons(h.mouse_buttons() | c.button);
                pressed_ = true;
                return false;
            }
            // Let go only once the program has seen the button down.
            if (h.mouse_state_reads() == reads_at_change_) return false;
            change_buttons(h.mouse_buttons() & ~c.button);
            return true;
        default:
            return true;
    }
}

Script::Status Script::advance(ScriptHost& h) {
    // The cap bounds the work of one step, so a long run of instant commands cannot hold the
    // machine up; the rest follow at the next step.
    for (int n = 0; n < kCommandsPerStep && !failed_; ++n) {
        if (!current_ && !next_command()) break;
        // An unfinished command stays in current_ and is resumed by the next call.
        if (!run(h)) break;
        if (!failed_) current_.reset();
    }
    if (failed_) return Status::failed;
    // The end is noticed only by trying to read past it, so a script whose last command used up
    // the cap still reports running until the next step.
    return exhausted() ? Status::exhausted : Status::running;
}

Script::Status Script::step(Machine& m) {
    bool had_failed = failed_;
    MachineHost host(m);
    Status s = advance(host);
    // Printed only when the failure is new, since later steps return the same status again.
    if (s == Status::failed && !had_failed) std::fprintf(stderr, "%s\n", message_.c_str());
    return s;
}

void Script::input_wanted(Machine& m) {
    // The script gets a step first, because it may supply the very key the program is waiting for.
    switch (step(m)) {
        case Status::failed:
            m.power_off(101);
        case Status::exhausted:
            // The last keys may just have gone in: the program reads them first.
            if (m.keyboard().empty()) m.power_off(100);
            return;
        case Status::running:
            return;
    }
}

void Script::hand_over() {
    if (!current_ || failed_ || fd_ < 0 || current_offset_ < 0) return;
    using Kind = ScriptCommand::Kind;
    const Kind k = current_->kind;
    // Text that is partly typed stays with this process, since the next reader would type it again
    // from its first key. A wait handed over starts its full time again there.
    bool untouched = k == Kind::wait || k == Kind::wait_text ||
                     ((k == Kind::key || k == Kind::type) && typed_ == 0);
    if (!untouched) return;
    if (lseek(fd_, current_offset_, SEEK_SET) < 0) return;
    expected_offset_ = current_offset_;
    line_no_ = current_line_ - 1;
    current_.reset();
}

}  // namespace pc
