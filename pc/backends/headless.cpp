#include <poll.h>

#include "pc/backends/wait_fds.h"
#include "pc/display.h"

namespace pc {

bool wait_readable(uint64_t max_ns, const std::vector<int>& fds, int extra) {
    std::vector<pollfd> p;
    p.reserve(fds.size() + 1);
    for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
    if (extra >= 0) p.push_back(pollfd{extra, POLLIN, 0});
    // Round up, so that a wait for the next tick does not wake just before it.
    uint64_t ms = (max_ns + 999'999) / 1'000'000;
    int timeout = ms > 1000 ? 1000 : static_cast<int>(ms);
    int n = poll(p.data(), p.size(), timeout);
    return n > 0;
}

namespace {

// No window, no sound: the screen lives only in the video card (screenshots,
// wait-text) and input comes from the script.
class HeadlessDisplay final : public Display {
  public:
    bool open(std::string&) override { return true; }
    void present(const VideoCard&) override {}
    void pump(Keyboard&, Mouse&) override {}
    void wait(uint64_t max_ns, const std::vector<int>& fds) override { wait_readable(max_ns, fds); }
    void tone(unsigned) override {}
};

}  // namespace

std::unique_ptr<Display> make_headless_display() {
    return std::make_unique<HeadlessDisplay>();
}

}  // namespace pc
