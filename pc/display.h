// Where the machine shows its screen and takes host input: a window, the host
// terminal, or nothing at all (headless). Chosen once, from the settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/settings.h"

namespace pc {

class VideoCard;
class Keyboard;
class Mouse;

class Display {
  public:
    virtual ~Display();
    // False with a one-line reason (no X display, no terminal...).
    virtual bool open(std::string& error) = 0;
    // Shows the screen when it changed since the last call.
    virtual void present(const VideoCard& video) = 0;
    // Host input into the PC.
    virtual void pump(Keyboard& keyboard, Mouse& mouse) = 0;
    // Sleeps until host input, a readable descriptor, or max_ns have passed.
    virtual void wait(uint64_t max_ns, const std::vector<int>& fds) = 0;
    // The speaker; 0 is silence.
    virtual void tone(unsigned hz) = 0;
    // The run's last program has ended: a window keeps its last screen, when
    // it shows anything, until a key or the window's close. Others end at once.
    virtual void keep_last_screen(const VideoCard&) {}

    static std::unique_ptr<Display> create(const Settings& settings);
};

// The backends, for create() and for tests that want one in particular.
std::unique_ptr<Display> make_headless_display();
std::unique_ptr<Display> make_sdl_display(int scale);
std::unique_ptr<Display> make_terminal_display();

}  // namespace pc
