#include "pc/resident.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "host/hop_trace.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace pc::resident {

namespace {

constexpr const char* kEnvChannel = "KORVPC_RESIDENT_FD";
constexpr const char* kEnvMemory = "KORVPC_MEMORY_FD";
constexpr const char* kEnvHeap = "KORVPC_HEAP_SEG";
constexpr const char* kEnvHandlers = "KORVPC_HANDLER_SEG";
// Each generation of programs gets its own 4 KiB of handler addresses.
constexpr uint16_t kHandlerSegmentStep = 0x0100;

enum Kind : uint32_t { kCall = 1, kServe = 2, kIdle = 3 };

struct Message {
    uint32_t kind = 0;
    uint16_t seg = 0;
    uint16_t off = 0;
    uint8_t iflag = 0;
    uint8_t handled = 0;
    uint64_t wait_ns = 0;
    // The child's looks since its previous message: the program's looks are
    // what earns its lines their bytes, wherever the line's chip is.
    uint32_t looks = 0;
    Regs regs{};
};
static_assert(std::is_trivially_copyable_v<Message>);

int env_int(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return -1;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 0 || n > 0xFFFF) return -1;
    return static_cast<int>(n);
}

bool open_fd(int fd) {
    return fd > 2 && ::fcntl(fd, F_GETFD) != -1;
}

constexpr uint64_t kSpinNs = 100'000;
// A yield that lasted this long gave the CPU to another program.
constexpr uint64_t kYieldedNs = 20'000;
// Once a yield has given the CPU away, the spin is not tried again for this
// long: a program that took the CPU keeps it until its slice ends (a scheduler
// tick, milliseconds), and the answer that comes meanwhile wakes nobody, since
// this side did not sleep. A sleeper is woken by it at once.
constexpr uint64_t kNoSpinNs = 1'000'000'000;
// While the host is busy, when the spin may be tried again (0: not busy).
uint64_t spin_again_at = 0;

uint64_t spin_clock_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

bool send_all(int fd, const Message& m) {
    for (;;) {
        ssize_t n = ::send(fd, &m, sizeof m, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(sizeof m)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool receive(int fd, Message& m) {
    // The other side mostly answers within microseconds; a process that
    // sleeps for it pays the host's wake-up (tens of microseconds on an idle
    // CPU) at every one of the many hand-offs a game's packet takes. Beside
    // a load the spin would only take the CPU from the other side: once a
    // yield has let another program run, this side sleeps, and goes on
    // sleeping at once for a while (kNoSpinNs).
    uint64_t now = spin_clock_ns();
    const uint64_t until = now < spin_again_at ? now : now + kSpinNs;
    while (now < until) {
        ssize_t n = ::recv(fd, &m, sizeof m, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof m)) return true;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
        sched_yield();
        uint64_t after = spin_clock_ns();
        if (after - now > kYieldedNs) {
            spin_again_at = after + kNoSpinNs;
            break;
        }
        now = after;
    }
    for (;;) {
        ssize_t n = ::recv(fd, &m, sizeof m, 0);
        if (n == static_cast<ssize_t>(sizeof m)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

bool offer(Machine& m, Offer& out) {
    out = Offer{};
    if (m.memory().share_fd() < 0 || !m.cpu().hooks_program_code()) return false;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
    out.parent_fd = sv[0];
    out.child_fd = sv[1];
    out.memory_fd = m.memory().share_fd();
    out.heap_floor = m.heap().end_segment();
    out.handler_seg = static_cast<uint16_t>(m.cpu().handler_segment() + kHandlerSegmentStep);
    return true;
}

void add_environment(const Offer& o, std::vector<std::string>& env) {
    env.push_back(std::string(kEnvChannel) + "=" + std::to_string(o.child_fd));
    env.push_back(std::string(kEnvMemory) + "=" + std::to_string(o.memory_fd));
    env.push_back(std::string(kEnvHeap) + "=" + std::to_string(o.heap_floor));
    env.push_back(std::string(kEnvHandlers) + "=" + std::to_string(o.handler_seg));
}

void add_inherited_environment(std::vector<std::string>& env) {
    for (const char* name : {kEnvChannel, kEnvMemory, kEnvHeap, kEnvHandlers}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
}

void keep_in_child(const Offer& o) {
    ::fcntl(o.child_fd, F_SETFD, 0);
    ::fcntl(o.memory_fd, F_SETFD, 0);
}

void child_started(Offer& o) {
    if (o.child_fd >= 0) ::close(o.child_fd);
    o.child_fd = -1;
}

void withdraw(Offer& o) {
    if (o.parent_fd >= 0) ::close(o.parent_fd);
    if (o.child_fd >= 0) ::close(o.child_fd);
    o.parent_fd = o.child_fd = -1;
}

void serve(Machine& m, Offer& o) {
    child_started(o);
    m.set_serving_child(true);
    Message q;
    while (receive(o.parent_fd, q)) {
        m.add_looks(q.looks);
        switch (q.kind) {
            case kCall: {
                Cpu& cpu = m.cpu();
                bool saved = cpu.interrupts_enabled();
                cpu.set_interrupt_flag(q.iflag != 0);
                q.handled = cpu.call_far(FarPtr{q.seg, q.off}, q.regs) ? 1 : 0;
                q.iflag = cpu.interrupts_enabled() ? 1 : 0;
                cpu.set_interrupt_flag(saved);
                break;
            }
            case kServe:
                m.serve_child();
                break;
            case kIdle:
                hop_trace::event("parent.idle", static_cast<long>(q.wait_ns));
                m.idle_up_to(q.wait_ns);
                hop_trace::event("parent.idle_end");
                break;
            default:
                break;
        }
        // After a call or an idle the child looks at its memory again; a
        // serve alone gives it no chance to before it idles.
        if (q.kind != kServe) m.child_looked();
        // The child may run for long before it asks again: what the driver
        // has sent does not wait for that.
        serial_ports_hand_off(m);
        if (!send_all(o.parent_fd, q)) break;
    }
    m.set_serving_child(false);
    withdraw(o);
}

int inherited_memory_fd() {
    int fd = env_int(kEnvMemory);
    if (!open_fd(fd) || !open_fd(env_int(kEnvChannel))) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(Memory::kSize)) return -1;
    return fd;
}

uint16_t inherited_heap_floor() {
    int v = env_int(kEnvHeap);
    return v < 0 ? 0 : static_cast<uint16_t>(v);
}

uint16_t inherited_handler_segment() {
    int v = env_int(kEnvHandlers);
    return v < 0 ? 0 : static_cast<uint16_t>(v);
}

std::unique_ptr<Link> connect() {
    int fd = env_int(kEnvChannel);
    if (!open_fd(fd)) return nullptr;
    return std::make_unique<Link>(fd);
}

Link::~Link() {
    if (fd_ >= 0) ::close(fd_);
}

bool Link::exchange(uint32_t kind, FarPtr at, Regs& r, bool& iflag, uint64_t ns) {
    if (fd_ < 0) return false;
    Message q;
    q.kind = kind;
    q.seg = at.seg;
    q.off = at.off;
    q.iflag = iflag ? 1 : 0;
    q.wait_ns = ns;
    q.regs = r;
    if (Machine::exists()) {
        uint64_t looks = Machine::current().looks();
        q.looks = static_cast<uint32_t>(std::min<uint64_t>(looks - sent_looks_, UINT32_MAX));
        sent_looks_ = looks;
    }
    if (!send_all(fd_, q) || !receive(fd_, q)) {
        // The parent is gone: its code with it.
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    r = q.regs;
    iflag = q.iflag != 0;
    return q.handled != 0;
}

bool Link::call(FarPtr at, Regs& r, bool& interrupt_flag) {
    return exchange(kCall, at, r, interrupt_flag, 0);
}

void Link::serve() {
    Regs r{};
    bool f = false;
    exchange(kServe, {}, r, f, 0);
}

void Link::idle(uint64_t ns) {
    Regs r{};
    bool f = false;
    exchange(kIdle, {}, r, f, ns);
}

}  // namespace pc::resident
