#include <poll.h>
#include <sys/prctl.h>

#include <ctime>

#include "host/short_slice.h"
#include "pc/backends/wait_fds.h"
#include "pc/display.h"

namespace pc {

bool wait_readable(uint64_t max_ns, const std::vector<int>& fds, int extra) {
    std::vector<pollfd> p;
    p.reserve(fds.size() + 1);
    for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
    if (extra >= 0) p.push_back(pollfd{extra, POLLIN, 0});
    // To the nanosecond: a wait rounded up to the millisecond leaves a paced
    // line idle for most of a millisecond after each burst a driver sends.
    if (max_ns > 1'000'000'000) max_ns = 1'000'000'000;
    timespec t{static_cast<time_t>(max_ns / 1'000'000'000),
               static_cast<long>(max_ns % 1'000'000'000)};
    int n = ppoll(p.data(), p.size(), &t, nullptr);
    return n > 0;
}

namespace {

// No window, no sound: the screen lives only in the video card (screenshots,
// wait-text) and input comes from the script.
class HeadlessDisplay final : public Display {
  public:
    bool open(std::string&) override {
        // The kernel's default slack (50 µs) would blur the waits for a paced
        // line's next byte.
        prctl(PR_SET_TIMERSLACK, 1000UL);
        short_slice::request();
        return true;
    }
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
