// The input script: keys, text, mouse moves and clicks, waits and screenshots
// played into the machine one command a line, read lazily from a descriptor
// that the programs started one after another share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keymap.h"
#include "pc/settings.h"

namespace pc {

class Machine;

// What the script acts on. The machine is one; tests bring their own.
class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    // False when the keyboard buffer has no room.
    virtual bool push_key(keymap::Key key) = 0;
    virtual bool mouse_present() const = 0;
    virtual void set_mouse_position(int x, int y) = 0;
    virtual void set_mouse_buttons(uint16_t buttons) = 0;
    virtual uint16_t mouse_buttons() const = 0;
    virtual uint64_t mouse_state_reads() const = 0;
    virtual uint64_t now_ns() const = 0;
    virtual bool shows_text(std::string_view cp437) const = 0;
    // Changes whenever the screen does; a look at an unchanged screen is skipped.
    virtual uint64_t screen_generation() const = 0;
    virtual bool screenshot(const std::string& path, std::string& error) = 0;
};

struct ScriptCommand {
    enum class Kind { key, type, mouse, click, press, release, wait, wait_text, screenshot };
    Kind kind = Kind::key;
    std::vector<keymap::Key> keys;  // key, type
    int x = 0, y = 0;               // mouse, click, press, release
    uint16_t button = 1;            // 1 left, 2 right
    uint64_t ms = 0;                // wait, wait-text
    std::string text;               // wait-text (CP437), screenshot (host path)
};

class Script {
  public:
    enum class Status { running, exhausted, failed };

    static constexpr uint64_t kDefaultWaitTextMs = 10000;

    // One line of a script. A blank line or a comment gives no command.
    // False with a message (no line number) when the line cannot be read.
    static bool parse_line(std::string_view line, std::optional<ScriptCommand>& out,
                           std::string& error);
    // Reads the whole file before the run; the message is "PC_INPUT line N: ...".
    static bool validate_file(const std::string& path, std::string& error);

    // The script of this process: the descriptor inherited in PC_INPUT_FD (an
    // empty script when that is not open), or PC_INPUT opened (and exported for
    // the programs this one starts); an empty, exhausted script for a headless
    // machine without one; otherwise null.
    static std::unique_ptr<Script> create(const Settings& settings);

    // No script at all: exhausted from the start.
    Script() = default;
    // Reads from fd, which stays open and is shared with other processes; the
    // line numbers go on from the descriptor's offset.
    explicit Script(int fd);
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Advances the current command as far as it can go now; starts the next
    // ones that finish at once. On failure, message() says why.
    Status advance(ScriptHost& host);
    // The machine's safe point: advance(); a failure is written on stderr and
    // the caller switches the machine off with status 101.
    Status step(Machine& m);
    // The program checks or waits for a key and none is there: when the script
    // has run out the machine is switched off (100); a failure gives 101.
    void input_wanted(Machine& m);

    // The script has nothing more to do: end of file and the last command done.
    bool exhausted() const { return eof_ && !current_; }
    const std::string& message() const { return message_; }

    // Before this process starts another that will read the script: gives back a
    // command that has not taken effect yet (a wait, a wait-text, keys not yet
    // typed), so that the next reader runs it instead.
    void hand_over();

  private:
    void resync();
    bool read_line(std::string& line, int64_t& start);
    bool next_command();
    // True when the current command is done.
    bool run(ScriptHost& host);
    void fail(const std::string& why);

    int fd_ = -1;
    bool eof_ = true;
    bool failed_ = false;
    int line_no_ = 0;
    int64_t expected_offset_ = -1;  // where our own reading left the descriptor
    std::string message_;

    std::optional<ScriptCommand> current_;
    int current_line_ = 0;
    int64_t current_offset_ = -1;
    bool started_ = false;
    size_t typed_ = 0;
    bool pressed_ = false;
    // The last change of the buttons, and the program's reads of the state then.
    bool button_changed_ = false;
    uint64_t reads_at_change_ = 0;
    uint64_t looked_generation_ = 0;
    bool looked_ = false;
    uint64_t start_ns_ = 0;
    uint64_t next_check_ns_ = 0;
};

}  // namespace pc
