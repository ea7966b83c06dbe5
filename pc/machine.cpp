#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/multiplex.h"
#include "pc/screenshot.h"
#include "pc/script.h"
#include "pc/speaker.h"
#include "pc/uart.h"
#include "pc/video.h"

namespace pc {

namespace {
// The far heap starts above the vector table, the BIOS data and a little DOS,
// and ends where video memory begins.
constexpr uint16_t kHeapSegment = 0x0800;
constexpr uint32_t kHeapLimit = (0xA000u - kHeapSegment) * 16u;
// More owed ticks than this are dropped: a host that stalled for seconds should
// not make the program see a storm of ticks.
constexpr uint32_t kMaxOwedTicks = 91;
constexpr uint64_t kPresentIntervalNs = 16'000'000;
}  // namespace

Machine::Machine(const Settings& settings) : settings_(settings), cpu_(memory_) {
    current_ = this;
    uint32_t heap = settings_.memory_kib * 1024u;
    heap_ = std::make_unique<FarHeap>(memory_, kHeapSegment, heap > kHeapLimit ? kHeapLimit : heap);
    if (settings_.clock == Settings::ClockKind::virtual_clock) {
        auto vc = std::make_unique<VirtualClock>();
        virtual_clock_ = vc.get();
        clock_ = std::move(vc);
    } else {
        clock_ = std::make_unique<HostClock>();
    }
    timer_ = std::make_unique<Timer>(*clock_);
    pic_.attach(ports_);
    video_ = std::make_unique<VideoCard>(memory_, settings_.video);
    keyboard_ = std::make_unique<Keyboard>(memory_);
    mouse_ = std::make_unique<Mouse>(settings_.mouse);
    multiplex_ = std::make_unique<Multiplex>(*this, settings_.windows);
    speaker_ = std::make_unique<Speaker>([this](unsigned hz) {
        if (display_) display_->tone(hz);
    });
    speaker_->attach(ports_);
    display_ = Display::create(settings_);
    if (std::string error; !display_->open(error)) {
        std::fprintf(stderr, "pc: PC_DISPLAY: %s\n", error.c_str());
        std::fflush(stderr);
        std::exit(2);
    }
    bios_ = std::make_unique<Bios>(*this);
    bios_->boot();
    attach_serial_ports(*this);
    dos_ = std::make_unique<Dos>(*this);
    if (settings_.display == Settings::DisplayKind::headless) {
        video_->set_text_echo([](std::string_view utf8) {
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            std::fflush(stdout);
        });
    }
    script_ = Script::create(settings_);
}

Machine::~Machine() {
    detach_serial_ports(*this);
    if (current_ == this) current_ = nullptr;
}

void Machine::no_machine() {
    std::fputs("pc: no machine is running\n", stderr);
    std::abort();
}

void Machine::watch_fd(int fd) {
    for (int f : fds_) {
        if (f == fd) return;
    }
    fds_.push_back(fd);
}

void Machine::unwatch_fd(int fd) {
    std::erase(fds_, fd);
}

void Machine::deliver_irqs() {
    while (cpu_.interrupts_enabled()) {
        int vector = pic_.acknowledge();
        if (vector < 0) return;
        Regs r{};
        cpu_.interrupt(static_cast<uint8_t>(vector), r);
    }
}

void Machine::safe_point_work(bool host_look) {
    in_safe_point_ = true;
    if (host_look && display_) display_->pump(*keyboard_, *mouse_);
    if (host_look) poll_serial_ports(*this);
    if (host_look && script_) {
        switch (script_->step(*this)) {
            case Script::Status::failed:
                in_safe_point_ = false;
                power_off(101);
            default:
                break;
        }
    }
    // One reading of the clock serves the timer and the screen.
    uint64_t now = host_look ? clock_->now_ns() : 0;
    if (host_look) owed_ticks_ += timer_->take_elapsed(now);
    if (owed_ticks_ > kMaxOwedTicks) owed_ticks_ = kMaxOwedTicks;
    // One tick per request: the 8259 latches a single edge, so the next tick is
    // raised only once the previous one has been taken.
    while (owed_ticks_ > 0 && cpu_.interrupts_enabled() && !(pic_.irr() & 1)) {
        pic_.raise(0);
        --owed_ticks_;
        deliver_irqs();
    }
    deliver_irqs();
    if (host_look) present_if_due(now);
    in_safe_point_ = false;
}

void Machine::present_if_due(uint64_t now) {
    if (!display_) return;
    if (now - last_present_ns_ < kPresentIntervalNs && last_present_ns_ != 0) return;
    last_present_ns_ = now;
    display_->present(*video_);
}

void Machine::idle() {
    host_look_countdown_ = 0;
    safe_point();
    if (virtual_clock_) return;
    if (display_) {
        display_->present(*video_);
        uint64_t wait = timer_->ns_to_next();
        uint64_t line = serial_ports_before_wait(*this);
        display_->wait(line < wait ? line : wait, fds_);
    }
    host_look_countdown_ = 0;
    safe_point();
}

void Machine::power_off(int status) {
    // A parent waiting for this program goes off with it.
    if (dos_) dos_->notify_power_off(status);
    program_exit(status);
}

void Machine::program_exit(int status) {
    if (!settings_.screenshot.empty()) {
        std::string error;
        if (!write_screenshot(*video_, settings_.screenshot, error)) {
            std::fprintf(stderr, "pc: PC_SCREENSHOT: %s\n", error.c_str());
        }
    }
    if (dos_) dos_->shutdown();
    detach_serial_ports(*this);
    display_.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace pc
