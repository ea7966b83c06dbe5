// One emulated PC per host process. The machine owns every device and service
// unit; system code reaches it only through the calls in pc/api/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/settings.h"

namespace pc {

class Bios;
class VideoCard;
class Keyboard;
class Mouse;
class Speaker;
class Multiplex;
class Dos;
class Display;
class Script;
namespace resident {
class Link;
}

class Machine {
  public:
    // Builds and boots a machine. The machine becomes current() for its lifetime;
    // only one exists at a time in a process.
    explicit Machine(const Settings& settings);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine& current() {
        if (!current_) no_machine();
        return *current_;
    }
    static bool exists() { return current_ != nullptr; }

    const Settings& settings() const { return settings_; }
    Memory& memory() { return memory_; }
    FarHeap& heap() { return *heap_; }
    Cpu& cpu() { return cpu_; }
    Pic& pic() { return pic_; }
    PortBus& ports() { return ports_; }
    const Clock& clock() const { return *clock_; }
    // Null unless the settings asked for the virtual clock.
    VirtualClock* virtual_clock() { return virtual_clock_; }
    Timer& timer() { return *timer_; }
    Bios& bios() { return *bios_; }
    VideoCard& video() { return *video_; }
    Keyboard& keyboard() { return *keyboard_; }
    Mouse& mouse() { return *mouse_; }
    Speaker& speaker() { return *speaker_; }
    Multiplex& multiplex() { return *multiplex_; }
    Dos& dos() { return *dos_; }
    Display& display() { return *display_; }
    Script* script() { return script_.get(); }

    // A point where the program may be interrupted: host input is taken in,
    // due timer ticks are raised, and pending IRQs run when IF is set.
    // Programs touch ports at every turn of their loops: between looks at the
    // host, only a request already latched can need the processor.
    void safe_point() {
        if (in_safe_point_) return;
        ++looks_;
        if (--host_look_countdown_ != 0) {
            // With IF clear nothing can be delivered, whatever is owed.
            if (!cpu_.interrupts_enabled() || !(pic_.any_request() || owed_ticks_ != 0)) return;
            safe_point_work(false);
            return;
        }
        host_look_countdown_ = virtual_clock_ ? 1 : kHostLookEvery;
        safe_point_work(true);
    }
    // How many times the program has come to a safe point.
    uint64_t looks() const { return looks_; }
    // A child of this resident program looked this many times meanwhile.
    void add_looks(uint32_t n) { looks_ += n; }
    // The program has nothing to do: wait (without burning the host CPU) for
    // host input, a device with news, or the next timer tick; then safe_point().
    void idle();
    // Devices whose news should wake idle() register a host file descriptor.
    void watch_fd(int fd);
    void unwatch_fd(int fd);
    // While a child of this resident program runs, the child owns the timer:
    // this machine raises no ticks, and serves its devices when the child asks.
    void set_serving_child(bool on) { serving_child_ = on; }
    void serve_child();
    // Waits up to ns for host input or a device, then serves as above; ends
    // as soon as an interrupt has run that the child has not had a chance to
    // see (it may have filled what the child waits for).
    void idle_up_to(uint64_t ns);
    // The child has had control back since the interrupts served so far.
    void child_looked() { child_seen_irqs_ = irqs_served_; }
    // How many hardware interrupts have run.
    uint64_t irqs_served() const { return irqs_served_; }
    // The program waits for a key: the player has the screen as it stands
    // before his eyes, and has no need of it once the program ends.
    void key_awaited();
    // The screen changed; the display is refreshed at the next safe point.
    void mark_dirty() { dirty_ = true; }

    // Switches the machine off: flushes what must be written (screenshot,
    // files) and ends the host process with this status.
    [[noreturn]] void power_off(int status);
    // Same as power_off for a program's own exit (the status is the program's).
    [[noreturn]] void program_exit(int status);

  private:
    [[noreturn]] static void no_machine();
    // host_look: the host's window, clock, lines and script are looked at too.
    void safe_point_work(bool host_look);
    void deliver_irqs();
    void present_if_due(uint64_t now_ns);
    void keep_parent_state(const std::vector<uint8_t>& low);
    // The vector table and the BIOS data, as a resident parent left them.
    static constexpr uint32_t kParentLowBytes = 0x500;
    static constexpr uint32_t kTickCountAt = 0x46C;
    // Bound on the looks one wait of a child takes (a line that never settles).
    static constexpr uint32_t kMaxServeTurns = 4096;  // 0040:006C and the midnight flag

    Settings settings_;
    Memory memory_;
    std::unique_ptr<FarHeap> heap_;
    Cpu cpu_;
    Pic pic_;
    PortBus ports_;
    std::unique_ptr<Clock> clock_;
    VirtualClock* virtual_clock_ = nullptr;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<VideoCard> video_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Mouse> mouse_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<Multiplex> multiplex_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<Script> script_;
    std::unique_ptr<resident::Link> parent_;
    bool serving_child_ = false;
    bool switched_off_ = false;
    // The screen's generation when the program last waited for a key.
    uint64_t awaited_generation_ = 0;
    bool key_was_awaited_ = false;
    bool dirty_ = true;
    bool in_safe_point_ = false;
    uint32_t owed_ticks_ = 0;
    uint64_t looks_ = 0;
    uint64_t irqs_served_ = 0;
    uint64_t child_seen_irqs_ = 0;
    // Programs reach a safe point at every port access, far more often than
    // the host's window, clock and screen need a look; on the host clock those
    // looks are taken at one safe point in this many. idle() always takes them.
    static constexpr uint32_t kHostLookEvery = 64;
    // Safe points until the next host look; 1 takes it at the next one.
    uint32_t host_look_countdown_ = 1;
    static inline Machine* current_ = nullptr;
    uint64_t last_present_ns_ = 0;
    std::vector<int> fds_;
};

}  // namespace pc
