#include "pc/machine.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/hop_trace.h"
#include "lib/le.h"
#include "pc/bios.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/multiplex.h"
#include "pc/resident.h"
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

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}
}  // namespace

Machine::Machine(const Settings& settings)
    : settings_(settings), memory_(resident::inherited_memory_fd()), cpu_(memory_) {
    current_ = this;
    uint32_t heap = settings_.memory_kib * 1024u;
    if (heap > kHeapLimit) heap = kHeapLimit;
    uint16_t heap_seg = kHeapSegment;
    // A child of a resident program: its memory is the parent's, and so are the
    // vectors, the clock's count and the blocks the parent holds.
    std::vector<uint8_t> parent_low;
    if (memory_.inherited()) {
        const uint8_t* low = memory_.host(0, kParentLowBytes);
        parent_low.assign(low, low + kParentLowBytes);
        uint16_t floor = resident::inherited_heap_floor();
        if (floor > heap_seg) {
            uint32_t taken = (uint32_t{floor} - heap_seg) * 16u;
            heap = taken >= heap ? 0 : heap - taken;
            heap_seg = floor;
        }
        if (uint16_t seg = resident::inherited_handler_segment(); seg != 0)
            cpu_.set_handler_segment(seg);
    }
    heap_ = std::make_unique<FarHeap>(memory_, heap_seg, heap);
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
    if (!parent_low.empty()) keep_parent_state(parent_low);
    attach_serial_ports(*this);
    dos_ = std::make_unique<Dos>(*this);
    if (settings_.display == Settings::DisplayKind::headless) {
        video_->set_text_echo([](std::string_view utf8) {
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            std::fflush(stdout);
        });
    }
    script_ = Script::create(settings_);
    if (memory_.inherited()) {
        parent_ = resident::connect();
        if (parent_) {
            cpu_.set_foreign([this](FarPtr at, Regs& r) {
                bool iflag = cpu_.interrupts_enabled();
                bool ran = parent_->call(at, r, iflag);
                cpu_.set_interrupt_flag(iflag);
                // The parent may have waited: the clock is looked at again.
                host_look_countdown_ = 1;
                return ran;
            });
        }
    }
}

void Machine::keep_parent_state(const std::vector<uint8_t>& low) {
    // Vectors on code this machine does not have lead to the parent's.
    for (int n = 0; n < 256; ++n) {
        const uint8_t* entry = low.data() + n * 4;
        FarPtr v{le::get16(entry + 2), le::get16(entry)};
        if (!cpu_.has_code(v)) cpu_.set_vector(static_cast<uint8_t>(n), v);
    }
    // One clock: the tick count and the midnight flag go on.
    for (uint32_t i = kTickCountAt; i < kTickCountAt + 5; ++i) memory_.write8(i, low[i]);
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
        ++irqs_served_;
        hop_trace::event("irq", vector);
        cpu_.interrupt(static_cast<uint8_t>(vector), r);
        if (serving_child_) serial_ports_after_interrupt(*this);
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
    if (serving_child_) owed_ticks_ = 0;
    if (host_look && parent_) parent_->serve();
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

void Machine::key_awaited() {
    awaited_generation_ = video_->generation();
    key_was_awaited_ = true;
}

void Machine::serve_child() {
    host_look_countdown_ = 1;
    safe_point();
}

void Machine::idle_up_to(uint64_t ns, int wake_fd) {
    if (!display_ || virtual_clock_) {
        serve_child();
        return;
    }
    // The child waits meanwhile: the time is this machine's, for its lines,
    // with interrupts on as an idle call leaves them.
    const bool saved = cpu_.interrupts_enabled();
    cpu_.set_interrupt_flag(true);
    if (!serving_child_) ns = std::min(ns, timer_->ns_to_next());
    const uint64_t end = clock_->now_ns() + ns;
    for (uint32_t turn = 0; turn < kMaxServeTurns; ++turn) {
        serve_child();
        // A receive interrupt may have completed what the child waits for,
        // here or while serving the child just before it idled: sleeping on
        // to the end of its tick would cost it up to 55 ms.
        if (irqs_served_ != child_seen_irqs_) break;
        uint64_t now = clock_->now_ns();
        if (now >= end) break;
        uint64_t line = serial_ports_before_wait(*this);
        if (pic_.any_request()) continue;
        hop_trace::event("idle.wait", static_cast<long>(line < end - now ? line : end - now));
        display_->wait(line < end - now ? line : end - now, fds_);
        hop_trace::event("idle.woke");
        if (wake_fd >= 0 && readable_now(wake_fd)) break;
    }
    cpu_.set_interrupt_flag(saved);
}

void Machine::idle() {
    if (serving_child_) {
        idle_up_to(timer_->ns_to_next());
        return;
    }
    host_look_countdown_ = 1;
    safe_point();
    if (virtual_clock_) return;
    if (parent_) {
        // The parent's devices are what this program waits for, most likely.
        if (display_) display_->present(*video_);
        uint64_t wait = timer_->ns_to_next();
        uint64_t line = serial_ports_before_wait(*this);
        hop_trace::event("child.idle", static_cast<long>(line < wait ? line : wait));
        parent_->idle(line < wait ? line : wait);
        hop_trace::event("child.idle_end");
    } else if (display_) {
        display_->present(*video_);
        uint64_t wait = timer_->ns_to_next();
        uint64_t line = serial_ports_before_wait(*this);
        hop_trace::event("idle.wait", static_cast<long>(line < wait ? line : wait));
        display_->wait(line < wait ? line : wait, fds_);
        hop_trace::event("idle.woke");
    }
    host_look_countdown_ = 1;
    safe_point();
}

void Machine::power_off(int status) {
    // A parent waiting for this program goes off with it.
    if (dos_) dos_->notify_power_off(status);
    switched_off_ = true;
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
    // A script's run is over when it ends; a program that no other waits for
    // leaves its last words on the screen for the player, unless it waited for
    // a key on them.
    const bool seen = key_was_awaited_ && video_->generation() == awaited_generation_;
    if (display_ && !switched_off_ && !script_ && !seen && dos_ && dos_->depth() == 0)
        display_->keep_last_screen(*video_);
    display_.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace pc
