/*
 * Carries interrupt calls between a spawned child and its parent as messages over a socket pair.
 * In the child, bridge_attach sends kHello, and the parent's bridge_wait answers with vectors and
 * far-heap blocks. From then on a call of a bound vector goes through forward as kCall; serve_call
 * runs the handler and sends kReturn. The blocks are copied whole in both directions, so one side
 * sees the other's writes only when a call starts or ends. bridge_open has to come before the fork
 * and bridge_forked after it.
 */
#include "pc/bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/machine.h"

namespace pc {

namespace {

// Messages: a 32-bit type and a 32-bit body length, then the body.
enum Kind : uint32_t {
    kHello = 1,    // child: send me your vectors and blocks
    kWelcome = 2,  // parent: vector list, then the blocks
    kCall = 3,     // child: address, IF, registers, then the blocks
    kReturn = 4,   // parent: registers, then the blocks
};

constexpr uint32_t kMaxBody = 1u << 21;  // more than all of conventional memory

// Both sides apply this test: serve_hello when it offers vectors and bridge_attach when it accepts
// them.
bool is_hardware_vector(unsigned n) {
    return (n >= 0x08 && n <= 0x0F) || n == 0x1C || (n >= 0x70 && n <= 0x77);
}

// Loops because a stream socket may take only part of the buffer. MSG_NOSIGNAL turns a vanished
// peer into a false result; a SIGPIPE would by default end the process.
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A read of 0 means the peer has closed its end, so a message cut short counts as a failure. With
// n == 0 nothing is read and the result is true.
bool read_all(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Collects a whole body first, because the header needs its length. Numbers go out low byte first
// whatever the host's order: u32(0x00012345) appends 45 23 01 00.
class Writer {
  public:
    void u16(uint16_t v) {
        b_.push_back(static_cast<uint8_t>(v));
        b_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void bytes(const uint8_t* p, uint32_t n) { b_.insert(b_.end(), p, p + n); }
    bool send(int fd, uint32_t kind) const {
        uint8_t head[8];
        for (int i = 0; i < 4; ++i) {
            head[i] = static_cast<uint8_t>(kind >> (8 * i));
            head[4 + i] = static_cast<uint8_t>(b_.size() >> (8 * i));
        }
        return write_all(fd, head, sizeof head) && write_all(fd, b_.data(), b_.size());
    }

  private:
    std::vector<uint8_t> b_;
};

// Failure is sticky: reading past the end clears ok_ and yields 0 or nullptr, so a caller may read
// several fields and test ok() once. Only the next receive resets it.
class Reader {
  public:
    // Reads one message; false when the channel is gone or the message is malformed.
    bool receive(int fd, uint32_t& kind) {
        uint8_t head[8];
        if (!read_all(fd, head, sizeof head)) return false;
        kind = 0;
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i) {
            kind |= uint32_t{head[i]} << (8 * i);
            len |= uint32_t{head[4 + i]} << (8 * i);
        }
        // Tested before the buffer is sized, since the length is whatever the peer wrote.
        if (len > kMaxBody) return false;
        b_.assign(len, 0);
        at_ = 0;
        ok_ = true;
        return read_all(fd, b_.data(), len);
    }
    uint16_t u16() {
        if (at_ + 2 > b_.size()) {
            ok_ = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(b_[at_] | (b_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t{u16()} << 16);
    }
    // The pointer leads into b_ and is valid only until the next receive.
    const uint8_t* bytes(uint32_t n) {
        if (at_ + n > b_.size()) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = b_.data() + at_;
        at_ += n;
        return p;
    }
    bool ok() const { return ok_; }

  private:
    std::vector<uint8_t> b_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The register order is part of the message format and must stay the same as in get_regs.
void put_regs(Writer& w, const Regs& r) {
    for (uint16_t v : {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags}) w.u16(v);
}

void get_regs(Reader& rd, Regs& r) {
    for (uint16_t* v : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp, &r.ds, &r.es, &r.flags})
        *v = rd.u16();
}

using Areas = std::vector<FarHeap::Block>;

// Layout: the block count, then for each block its linear address, its size and its contents.
// get_areas reads the same sequence.
void put_areas(Writer& w, Memory& mem, const Areas& areas) {
    w.u32(static_cast<uint32_t>(areas.size()));
    for (const auto& a : areas) {
        w.u32(a.lin);
        w.u32(a.bytes);
        w.bytes(mem.host(a.lin, a.bytes), a.bytes);
    }
}

// Copies the blocks of a message into memory; with known, only those blocks.
bool get_areas(Reader& rd, Memory& mem, Areas* learnt, const Areas* known) {
    uint32_t n = rd.u32();
    for (uint32_t i = 0; i < n && rd.ok(); ++i) {
        // Braces evaluate their initialisers left to right, so the address is read before the
        // size, as put_areas wrote them.
        FarHeap::Block a{rd.u32(), rd.u32()};
        const uint8_t* p = rd.bytes(a.bytes);
        uint8_t* dst = mem.host(a.lin, a.bytes);
        if (!p || !dst) return false;
        if (known) {
            bool found = false;
            // Address and size must both match a known block; a part of a block is refused as
            // well.
            for (const auto& k : *known) found = found || (k.lin == a.lin && k.bytes == a.bytes);
            if (!found) return false;
        }
        std::memcpy(dst, p, a.bytes);
        if (learnt) learnt->push_back(a);
    }
    return rd.ok();
}

// --- parent side -----------------------------------------------------------

struct Served {
    Areas areas;                    // what the child was given
    std::vector<uint32_t> entries;  // the handlers it may call (linear)
};

void serve_hello(Machine& m, int fd, Served& s) {
    Writer w;
    // Gathered in a first pass because the count precedes the entries in the message.
    std::vector<uint8_t> vectors;
    for (unsigned n = 0; n < 256; ++n) {
        FarPtr v = m.cpu().get_vector(static_cast<uint8_t>(n));
        if (is_hardware_vector(n) || !Cpu::is_handler_address(v) || !m.cpu().has_code(v)) continue;
        vectors.push_back(static_cast<uint8_t>(n));
    }
    w.u32(static_cast<uint32_t>(vectors.size()));
    for (uint8_t n : vectors) {
        FarPtr v = m.cpu().get_vector(n);
        s.entries.push_back(v.linear());
        w.u16(n);
        w.u16(v.seg);
        w.u16(v.off);
    }
    // The list is fixed at the hello: blocks the parent allocates later do not travel, and
    // serve_call checks incoming blocks against this copy.
    s.areas = m.heap().blocks();
    put_areas(w, m.memory(), s.areas);
    w.send(fd, kWelcome);
}

bool serve_call(Machine& m, int fd, Reader& rd, Served& s) {
    FarPtr at{};
    at.seg = rd.u16();
    at.off = rd.u16();
    bool interrupts = rd.u16() != 0;
    Regs r{};
    get_regs(rd, r);
    if (!rd.ok() || !get_areas(rd, m.memory(), nullptr, &s.areas)) return false;
    // Only what was handed out as a vector may be called.
    bool handed_out = false;
    // Compared by linear address, so a different segment:offset pair for the same byte also
    // matches: 1234:0005 and 1230:0045 are both 12345h.
    for (uint32_t e : s.entries) handed_out = handed_out || e == at.linear();
    if (!handed_out || !m.cpu().has_code(at)) return false;
    bool saved = m.cpu().interrupts_enabled();
    // The handler sees the interrupt flag the child had at the call. The parent's own flag is put
    // back afterwards, so the child's state does not stay behind.
    m.cpu().set_interrupt_flag(interrupts);
    m.cpu().call_far(at, r);
    m.cpu().set_interrupt_flag(saved);
    Writer w;
    put_regs(w, r);
    put_areas(w, m.memory(), s.areas);
    return w.send(fd, kReturn);
}

// --- child side ------------------------------------------------------------

int child_fd = -1;
Areas child_areas;

// Stands in for the parent's handler and blocks until the reply arrives. When the channel fails, r
// keeps its values and child_fd becomes -1, so later calls return at once.
void forward(FarPtr at, Regs& r) {
    if (child_fd < 0) return;
    Machine& m = Machine::current();
    Writer w;
    w.u16(at.seg);
    w.u16(at.off);
    w.u16(m.cpu().interrupts_enabled() ? 1 : 0);
    put_regs(w, r);
    put_areas(w, m.memory(), child_areas);
    Reader rd;
    uint32_t kind = 0;
    // A parent that has gone away answers like a bare IRET.
    if (!w.send(child_fd, kCall) || !rd.receive(child_fd, kind) || kind != kReturn) {
        ::close(child_fd);
        child_fd = -1;
        return;
    }
    // Decoded into a copy, so that r stays untouched if the reply is short or names an unknown
    // block.
    Regs back{};
    get_regs(rd, back);
    if (!rd.ok() || !get_areas(rd, m.memory(), nullptr, &child_areas)) return;
    r = back;
}

}  // namespace

bool bridge_open(Bridge& b) {
    int sv[2];
    // Both ends are close-on-exec, so the child's end survives an exec only if that flag is
    // cleared on it first.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    b.fd = sv[0];
    b.child_fd = sv[1];
    return true;
}

// While the parent still holds a copy of the child's end, the child's exit would not show up as
// end of file on b.fd. Setting -1 makes a second call harmless, which bridge_close relies on.
void bridge_forked(Bridge& b) {
    if (b.child_fd >= 0) ::close(b.child_fd);
    b.child_fd = -1;
}

void bridge_close(Bridge& b) {
    bridge_forked(b);
    if (b.fd >= 0) ::close(b.fd);
    b.fd = -1;
}

int bridge_wait(Machine& m, Bridge& b, pid_t pid) {
    Served served;
    int wstatus = 0;
    // Neither waitpid with WNOHANG nor poll with a zero timeout blocks, so any pause in this loop
    // has to come from serve_background.
    while (b.fd >= 0) {
        pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
        if (w == pid) return wstatus;
        m.serve_background(b.fd);
        pollfd p{b.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) continue;
        Reader rd;
        uint32_t kind = 0;
        bool ok = rd.receive(b.fd, kind);
        if (ok && kind == kHello) {
            serve_hello(m, b.fd, served);
        } else if (ok && kind == kCall) {
            ok = serve_call(m, b.fd, rd, served);
        } else {
            ok = false;
        }
        // The child has ended (or speaks nonsense): it gets no more service.
        if (!ok) bridge_close(b);
    }
    // Reached once the channel is closed while the child has not been reaped yet; this wait
    // blocks, and starts again if a signal interrupts it.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return wstatus;
}

void bridge_attach(Machine& m) {
    const char* v = std::getenv(kEnvBridgeFd);
    if (!v || !*v) return;
    char* end = nullptr;
    long fd = std::strtol(v, &end, 10);
    ::unsetenv(kEnvBridgeFd);
    // The whole value must be a decimal number, and F_GETFD fails unless it names an open
    // descriptor.
    if (*end != '\0' || fd < 0 || fd > 1 << 20 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0)
        return;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    Writer hello;
    Reader rd;
    uint32_t kind = 0;
    if (!hello.send(static_cast<int>(fd), kHello) || !rd.receive(static_cast<int>(fd), kind) ||
        kind != kWelcome) {
        ::close(static_cast<int>(fd));
        return;
    }
    // Set before any vector is bound, because forward does nothing while child_fd is negative.
    child_fd = static_cast<int>(fd);
    uint32_t n = rd.u32();
    for (uint32_t i = 0; i < n && rd.ok(); ++i) {
        uint16_t vec = rd.u16();
        FarPtr at{};
        at.seg = rd.u16();
        at.off = rd.u16();
        // A refused entry has already been read in full, so skipping it leaves the reader at the
        // next one.
        if (!rd.ok() || vec > 0xFF || is_hardware_vector(vec) || !Cpu::is_handler_address(at))
            continue;
        // The address is captured by value because the handler outlives this pass of the loop. It
        // is the parent's own address, which serve_call looks up in its list.
        m.cpu().bind(at, [at](Regs& r) { forward(at, r); });
        m.cpu().set_vector(static_cast<uint8_t>(vec), at);
    }
    Areas areas;
    // No known list is passed, since this message is what defines the blocks.
    if (!get_areas(rd, m.memory(), &areas, nullptr)) areas.clear();
    // The parent's blocks are not the child's to hand out.
    for (const auto& a : areas)
        if (m.heap().reserve(a.lin, a.bytes)) child_areas.push_back(a);
}

}  // namespace pc
