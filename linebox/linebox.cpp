#include "linebox/linebox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "lib/hop_trace.h"
#include "linebox/modem.h"
#include "linebox/net.h"
#include "linebox/phonebook.h"
#include "linebox/rfc2217.h"

namespace linebox {

namespace {

namespace ms = rfc2217::modemstate;

// Beyond this much unsent output towards one side, stop reading the other.
constexpr size_t kBacklog = 256 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
constexpr Millis kRedialDelay = 1000;
constexpr Millis kDtrDropMs = 50;
constexpr const char* kSignature = "Korvanelle line box";

bool parse_int(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

bool parse_linebox_args(int argc, const char* const* argv, LineBoxOptions& out,
                        std::string& error) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char*& v) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        long n = 0;
        if (arg == "--mode") {
            if (!value(v)) return false;
            if (std::strcmp(v, "modem") == 0) {
                out.mode = LineBoxOptions::Mode::modem;
            } else if (std::strcmp(v, "direct") == 0) {
                out.mode = LineBoxOptions::Mode::direct;
            } else {
                error = "--mode takes modem or direct";
                return false;
            }
        } else if (arg == "--listen-uart") {
            if (!value(v)) return false;
            out.uart = v;
        } else if (arg == "--phonebook") {
            if (!value(v)) return false;
            out.phonebook = v;
        } else if (arg == "--answer") {
            if (!value(v)) return false;
            out.answer = v;
        } else if (arg == "--target") {
            if (!value(v)) return false;
            out.target = v;
        } else if (arg == "--listen") {
            if (!value(v)) return false;
            out.listen = v;
        } else if (arg == "--log") {
            if (!value(v)) return false;
            out.log = v;
        } else if (arg == "--idle-exit") {
            if (!value(v)) return false;
            if (!parse_int(v, 0, 86400, n)) {
                error = "--idle-exit takes seconds, 0 to 86400";
                return false;
            }
            out.idle_exit_ms = static_cast<int>(n * 1000);
        } else if (arg == "--idle-exit-ms") {
            if (!value(v)) return false;
            if (!parse_int(v, 0, 86400000, n)) {
                error = "--idle-exit-ms takes milliseconds";
                return false;
            }
            out.idle_exit_ms = static_cast<int>(n);
        } else if (arg == "--line-speed") {
            if (!value(v)) return false;
            if (!parse_int(v, 0, 1000000, n)) {
                error = "--line-speed takes bits per second";
                return false;
            }
            out.line_speed = static_cast<uint32_t>(n);
        } else if (arg == "--ring-interval-ms") {
            if (!value(v)) return false;
            if (!parse_int(v, 10, 60000, n)) {
                error = "--ring-interval-ms takes 10 to 60000";
                return false;
            }
            out.ring_interval_ms = static_cast<int>(n);
        } else if (arg == "--handshake-ms") {
            if (!value(v)) return false;
            if (!parse_int(v, 0, 60000, n)) {
                error = "--handshake-ms takes 0 to 60000";
                return false;
            }
            out.handshake_ms = static_cast<int>(n);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (out.uart.empty()) {
        error = "--listen-uart is required";
        return false;
    }
    if (out.mode == LineBoxOptions::Mode::direct && out.target.empty() == out.listen.empty()) {
        error = "a direct line needs either --target HOST:PORT or --listen [HOST:]PORT";
        return false;
    }
    return true;
}

struct LineBox::Impl : rfc2217::Listener, ModemLine {
    explicit Impl(LineBoxOptions o)
        : opt(std::move(o)), modem(*this, book, modem_options(opt)), start(clock::now()) {}

    static Modem::Options modem_options(const LineBoxOptions& o) {
        Modem::Options m;
        m.line_speed = o.line_speed;
        m.ring_interval = o.ring_interval_ms;
        m.handshake = o.handshake_ms;
        m.ring_pulse = o.ring_interval_ms / 3;
        return m;
    }

    using clock = std::chrono::steady_clock;
    Millis now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    }

    // --- logging ---
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        FILE* f = log_file ? log_file : stderr;
        char stamp[32];
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::fprintf(f, "%s linebox[%d] ", stamp, static_cast<int>(getpid()));
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(f, fmt, ap);
        va_end(ap);
        std::fputc('\n', f);
        std::fflush(f);
    }

    bool modem_mode() const { return opt.mode == LineBoxOptions::Mode::modem; }

    // --- ModemLine ---
    void dial(const std::string& target) override {
        std::string host;
        uint16_t port = 0;
        if (!net::split_host_port(target, host, port)) {
            outcome = DialOutcome::no_carrier;
            have_outcome = true;
            return;
        }
        log("dial %s", target.c_str());
        net::ConnectResult r;
        connecting = net::tcp_connect_start(host, port, r);
        if (r == net::ConnectResult::pending) return;
        finish_connect(r);
    }
    void reread_phonebook() override {
        // The player edits the book while the line box outlives the programs.
        if (opt.phonebook.empty()) return;
        std::string why;
        if (!book.load(opt.phonebook, why)) log("%s", why.c_str());
    }
    void answer() override {
        log("answered");
        call = std::move(ringing_peer);
    }
    void hang_up() override {
        if (call.open() || connecting >= 0) log("hang up");
        call.close();
        net::close_fd(connecting);
        ringing_peer.close();
        have_outcome = false;
    }
    void send_remote(const uint8_t* data, size_t n) override { call.write(data, n); }

    void finish_connect(net::ConnectResult r) {
        have_outcome = true;
        switch (r) {
            case net::ConnectResult::connected:
                call = net::Stream(connecting);
                connecting = -1;
                outcome = DialOutcome::connected;
                log("connected");
                return;
            case net::ConnectResult::refused:
                outcome = DialOutcome::busy;
                break;
            default:
                outcome = DialOutcome::no_carrier;
                break;
        }
        log("call failed (%s)", r == net::ConnectResult::refused ? "refused" : "unreachable");
        net::close_fd(connecting);
    }

    // --- rfc2217::Listener (the UART side) ---
    void on_data(const uint8_t* data, size_t n) override {
        if (modem_mode()) {
            modem.from_dte(data, n, now());
        } else {
            call.write(data, n);
        }
    }

    void on_command(const rfc2217::Command& c) override {
        using rfc2217::Cmd;
        switch (c.cmd) {
            case Cmd::signature:
                codec->send_signature(kSignature);
                break;
            case Cmd::set_baudrate:
                if (c.value) {
                    baud = c.value;
                    modem.set_dte_speed(baud);
                }
                codec->send_command(c.cmd, baud);
                break;
            case Cmd::set_datasize:
                if (c.value >= 5 && c.value <= 8) datasize = static_cast<uint8_t>(c.value);
                codec->send_command(c.cmd, datasize);
                break;
            case Cmd::set_parity:
                if (c.value >= 1 && c.value <= 5) parity = static_cast<uint8_t>(c.value);
                codec->send_command(c.cmd, parity);
                break;
            case Cmd::set_stopsize:
                if (c.value >= 1 && c.value <= 3) stopsize = static_cast<uint8_t>(c.value);
                codec->send_command(c.cmd, stopsize);
                break;
            case Cmd::set_control:
                set_control(static_cast<uint8_t>(c.value));
                break;
            case Cmd::set_modemstate_mask:
                // Let the new mask see the present state at once.
                codec->notify_modemstate(sent_status);
                break;
            case Cmd::purge_data:
                codec->send_command(c.cmd, c.value);
                break;
            case Cmd::flowcontrol_suspend:
                suspended = true;
                break;
            case Cmd::flowcontrol_resume:
                suspended = false;
                break;
            default:
                break;
        }
    }

    void set_control(uint8_t v) {
        namespace ctl = rfc2217::control;
        uint8_t reply = v;
        switch (v) {
            case ctl::kDtrOn:
            case ctl::kDtrOff:
                set_dtr(v == ctl::kDtrOn);
                break;
            case ctl::kRtsOn:
            case ctl::kRtsOff:
                rts = v == ctl::kRtsOn;
                break;
            case ctl::kRequestDtr:
                reply = dtr ? ctl::kDtrOn : ctl::kDtrOff;
                break;
            case ctl::kRequestRts:
                reply = rts ? ctl::kRtsOn : ctl::kRtsOff;
                break;
            case ctl::kRequestBreak:
                reply = ctl::kBreakOff;
                break;
            case ctl::kRequestFlow:
                reply = flow;
                break;
            case ctl::kFlowNone:
            case ctl::kFlowXonXoff:
            case ctl::kFlowHardware:
                flow = v;
                break;
            default:
                break;
        }
        codec->send_command(rfc2217::Cmd::set_control, reply);
    }

    void set_dtr(bool on) {
        if (on == dtr) return;
        dtr = on;
        log("DTR %s", on ? "on" : "off");
        if (modem_mode()) {
            modem.set_dtr(on, now());
        } else if (!on) {
            dtr_low_since = now();
        } else {
            dtr_low_since = -1;
        }
    }

    // --- state pushed to the UART ---
    uint8_t line_status() const {
        if (modem_mode()) return modem.modem_status();
        uint8_t st = ms::kCts | ms::kDsr;
        if (call.open()) st |= ms::kDcd;
        return st;
    }

    void push_status() {
        uint8_t st = line_status();
        if (st == sent_status) return;
        uint8_t changed = st ^ sent_status;
        uint8_t deltas = 0;
        if (changed & ms::kCts) deltas |= ms::kDeltaCts;
        if (changed & ms::kDsr) deltas |= ms::kDeltaDsr;
        if ((changed & ms::kRi) && !(st & ms::kRi)) deltas |= ms::kTrailingRi;
        if (changed & ms::kDcd) {
            deltas |= ms::kDeltaDcd;
            log("carrier %s", (st & ms::kDcd) ? "up" : "down");
        }
        sent_status = st;
        if (codec) codec->notify_modemstate(st | deltas);
    }

    void push_to_dte() {
        std::vector<uint8_t>& bytes = modem.to_dte();
        if (!bytes.empty() && uart.open() && codec) {
            codec->send_data(bytes.data(), bytes.size());
        }
        bytes.clear();
    }

    void flush_codec() {
        if (codec && uart.open() && !codec->out().empty()) {
            uart.write(codec->out());
            codec->out().clear();
        }
    }

    // --- connections ---
    void accept_uart() {
        int fd = net::accept_nonblocking(uart_listen);
        if (fd < 0) return;
        if (uart.open()) {
            // The last UART may have gone without our noticing yet.
            std::vector<uint8_t> buf;
            bool alive = uart.read_some(buf, kReadChunk);
            if (!buf.empty() && codec) codec->feed(buf.data(), buf.size(), *this);
            if (!alive) drop_uart();
        }
        if (uart.open()) {
            // One UART at a time: a second program on the same port is refused.
            log("refused a second UART connection");
            ::close(fd);
            return;
        }
        uart = net::Stream(fd);
        codec = std::make_unique<rfc2217::Codec>(rfc2217::Role::server);
        codec->start();
        codec->notify_modemstate(sent_status);
        suspended = false;
        log("UART connected (carrier %s)", (sent_status & ms::kDcd) ? "present" : "absent");
    }

    void drop_uart() {
        uart.close();
        codec.reset();
        idle_since = now();
        log("UART disconnected, DTR %s, call %s", dtr ? "up" : "down",
            line_busy() ? "kept" : "down");
    }

    void accept_incoming() {
        int fd = net::accept_nonblocking(answer_listen);
        if (fd < 0) return;
        if (!modem_mode()) {
            if (call.open()) {
                ::close(fd);
                return;
            }
            call = net::Stream(fd);
            log("peer connected");
            return;
        }
        if (!modem.incoming_call(now())) {
            log("incoming call refused: line busy");
            ::close(fd);
            return;
        }
        ringing_peer = net::Stream(fd);
        log("incoming call");
    }

    bool line_busy() const { return modem_mode() ? modem.busy() : call.open(); }

    void direct_connect(Millis t) {
        if (!opt.listen.empty() || call.open() || connecting >= 0) return;
        if (!dtr || t < next_attempt) return;
        if (!uart.open() && !first_attempt) return;
        first_attempt = false;
        std::string host;
        uint16_t port = 0;
        net::split_host_port(opt.target, host, port);
        net::ConnectResult r;
        connecting = net::tcp_connect_start(host, port, r);
        if (r == net::ConnectResult::pending) return;
        direct_finish(r, t);
    }

    void direct_finish(net::ConnectResult r, Millis t) {
        if (r == net::ConnectResult::connected) {
            call = net::Stream(connecting);
            connecting = -1;
            log("linked to %s", opt.target.c_str());
            return;
        }
        net::close_fd(connecting);
        next_attempt = t + kRedialDelay;
    }

    void peer_gone() {
        call.close();
        if (modem_mode()) {
            log("remote hung up");
            modem.remote_hangup(now());
        } else {
            log("peer disconnected");
            next_attempt = now() + kRedialDelay;
        }
    }

    int run();

    LineBoxOptions opt;
    Phonebook book;
    Modem modem;
    clock::time_point start;
    FILE* log_file = nullptr;
    int lock_fd = -1;
    std::string socket_path;

    int uart_listen = -1;
    int answer_listen = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};

    net::Stream uart;
    std::unique_ptr<rfc2217::Codec> codec;
    net::Stream call;
    net::Stream ringing_peer;
    int connecting = -1;
    bool have_outcome = false;
    DialOutcome outcome = DialOutcome::no_carrier;

    bool dtr = true;
    bool rts = true;
    bool suspended = false;
    uint8_t flow = rfc2217::control::kFlowNone;
    uint32_t baud = 9600;
    uint8_t datasize = 8;
    uint8_t parity = rfc2217::parity::kNone;
    uint8_t stopsize = 1;
    uint8_t sent_status = 0;
    Millis idle_since = 0;
    Millis dtr_low_since = -1;
    Millis next_attempt = 0;
    bool first_attempt = true;
};

int LineBox::Impl::run() {
    sent_status = line_status();
    idle_since = now();
    std::vector<uint8_t> buf;
    while (!stopping.load()) {
        Millis t = now();
        if (modem_mode()) {
            if (have_outcome) {
                have_outcome = false;
                modem.dial_result(outcome, t);
            }
            modem.tick(t);
            // A caller who gave up, or a refused one: let the socket go.
            if (!modem.ringing() && ringing_peer.open()) ringing_peer.close();
            if (!modem.busy() && !modem.call_up() && call.open()) call.close();
            push_to_dte();
        } else {
            if (dtr_low_since >= 0 && t - dtr_low_since >= kDtrDropMs) {
                dtr_low_since = -1;
                if (call.open()) {
                    log("DTR dropped: link closed");
                    call.close();
                }
            }
            direct_connect(t);
        }
        push_status();
        flush_codec();

        if (!uart.open() && !line_busy() && opt.idle_exit_ms > 0 &&
            t - idle_since >= opt.idle_exit_ms) {
            log("idle: exit");
            return 0;
        }

        std::vector<pollfd> fds;
        auto add = [&fds](int fd, short ev) -> int {
            if (fd < 0) return -1;
            fds.push_back({fd, ev, 0});
            return static_cast<int>(fds.size() - 1);
        };
        int i_wake = add(wake[0], POLLIN);
        int i_listen = add(uart_listen, POLLIN);
        int i_answer = add(answer_listen, POLLIN);
        bool room_to_uart = uart.pending() < kBacklog;
        bool room_to_call = call.pending() < kBacklog;
        short uart_ev =
            static_cast<short>((room_to_call && room_to_uart && !suspended ? POLLIN : 0) |
                               (uart.pending() ? POLLOUT : 0));
        int i_uart = uart.open() ? add(uart.fd(), uart_ev) : -1;
        short call_ev =
            static_cast<short>((room_to_uart ? POLLIN : 0) | (call.pending() ? POLLOUT : 0));
        int i_call = call.open() ? add(call.fd(), call_ev) : -1;
        int i_conn = add(connecting, POLLOUT);
        int i_ring = ringing_peer.open() ? add(ringing_peer.fd(), POLLIN) : -1;

        Millis timeout = 1000;
        if (modem_mode()) {
            Millis d = modem.next_deadline();
            if (d >= 0) timeout = std::min(timeout, std::max<Millis>(0, d - t));
            if (have_outcome) timeout = 0;
        } else if (dtr_low_since >= 0) {
            timeout = std::min(timeout, std::max<Millis>(0, dtr_low_since + kDtrDropMs - t));
        } else if (!call.open() && connecting < 0 && opt.listen.empty()) {
            timeout = std::min(timeout, std::max<Millis>(0, next_attempt - t));
        }
        if (!uart.open() && !line_busy() && opt.idle_exit_ms > 0) {
            timeout = std::min(timeout, std::max<Millis>(0, idle_since + opt.idle_exit_ms - t));
        }
        int rc = poll(fds.data(), fds.size(), static_cast<int>(timeout));
        if (rc < 0) {
            if (errno == EINTR) continue;
            log("poll failed: %s", std::strerror(errno));
            return 1;
        }
        auto ready = [&fds](int i, short ev) {
            return i >= 0 && (fds[static_cast<size_t>(i)].revents & (ev | POLLERR | POLLHUP));
        };
        if (ready(i_wake, POLLIN)) {
            char c[16];
            while (::read(wake[0], c, sizeof c) > 0) {
            }
        }
        if (ready(i_conn, POLLOUT) && connecting >= 0) {
            net::ConnectResult r = net::tcp_connect_finish(connecting);
            if (modem_mode()) {
                if (modem.mode() == Modem::Mode::dialing) {
                    finish_connect(r);
                } else {
                    net::close_fd(connecting);
                }
            } else {
                direct_finish(r, now());
            }
        }
        if (ready(i_uart, POLLIN | POLLOUT) && uart.open()) {
            buf.clear();
            bool alive = true;
            if (uart_ev & POLLIN) alive = uart.read_some(buf, kReadChunk);
            hop_trace::event("lb.pc_in", static_cast<long>(buf.size()));
            if (!buf.empty() && codec) codec->feed(buf.data(), buf.size(), *this);
            if (alive) alive = uart.flush();
            if (!alive) drop_uart();
        }
        if (ready(i_call, POLLIN | POLLOUT) && call.open()) {
            buf.clear();
            bool alive = true;
            if (call_ev & POLLIN) alive = call.read_some(buf, kReadChunk);
            hop_trace::event("lb.srv_in", static_cast<long>(buf.size()));
            if (!buf.empty()) {
                if (modem_mode()) {
                    modem.remote_data(buf.data(), buf.size());
                } else if (uart.open() && codec) {
                    codec->send_data(buf.data(), buf.size());
                }
            }
            if (alive) alive = call.flush();
            if (!alive) {
                if (modem_mode()) push_to_dte();
                peer_gone();
            }
        }
        if (ready(i_ring, POLLIN) && ringing_peer.open()) {
            // Before the answer the caller's bytes are noise; an end is a hang-up.
            buf.clear();
            if (!ringing_peer.read_some(buf, kReadChunk)) {
                log("caller hung up before the answer");
                modem.incoming_gone();
            }
        }
        if (ready(i_listen, POLLIN)) accept_uart();
        if (ready(i_answer, POLLIN)) accept_incoming();
        // Send what the UART side produced without waiting for the next turn.
        if (call.open() && call.pending())
            hop_trace::event("lb.srv_out", static_cast<long>(call.pending()));
        if (call.open() && call.pending() && !call.flush()) peer_gone();
        if (modem_mode()) push_to_dte();
        push_status();
        flush_codec();
        if (uart.open() && uart.pending())
            hop_trace::event("lb.pc_out", static_cast<long>(uart.pending()));
        if (uart.open() && uart.pending() && !uart.flush()) drop_uart();
    }
    log("stopped");
    return 0;
}

LineBox::LineBox(LineBoxOptions options) : impl_(new Impl(std::move(options))) {}

LineBox::~LineBox() {
    net::close_fd(impl_->uart_listen);
    net::close_fd(impl_->answer_listen);
    net::close_fd(impl_->connecting);
    net::close_fd(impl_->wake[0]);
    net::close_fd(impl_->wake[1]);
    if (!impl_->socket_path.empty()) ::unlink(impl_->socket_path.c_str());
    net::close_fd(impl_->lock_fd);
    if (impl_->log_file) std::fclose(impl_->log_file);
    delete impl_;
}

bool LineBox::open(std::string& error, bool& busy) {
    Impl& m = *impl_;
    busy = false;
    const LineBoxOptions& o = m.opt;
    if (!o.log.empty()) {
        m.log_file = std::fopen(o.log.c_str(), "a");
        if (!m.log_file) {
            error = "cannot open log " + o.log;
            return false;
        }
    }
    if (pipe(m.wake) != 0) {
        error = "pipe failed";
        return false;
    }
    net::set_nonblocking(m.wake[0]);
    net::set_nonblocking(m.wake[1]);

    std::string uart = o.uart;
    if (uart.rfind("tcp:", 0) == 0) {
        std::string host;
        uint16_t port = 0;
        if (!net::split_host_port(uart.substr(4), host, port)) {
            error = "bad UART endpoint " + uart;
            return false;
        }
        m.uart_listen = net::tcp_listen(host, port, error);
        if (m.uart_listen < 0) return false;
    } else {
        if (uart.rfind("unix:", 0) == 0) uart = uart.substr(5);
        // The lock says which line box owns the endpoint; a socket file left by
        // one that died is then safe to replace.
        std::string lock = uart + ".lock";
        m.lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m.lock_fd < 0) {
            error = "cannot open " + lock;
            return false;
        }
        if (flock(m.lock_fd, LOCK_EX | LOCK_NB) != 0) {
            busy = true;
            error = "another line box serves " + uart;
            return false;
        }
        ::unlink(uart.c_str());
        m.uart_listen = net::unix_listen(uart, error);
        if (m.uart_listen < 0) return false;
        m.socket_path = uart;
    }

    std::string port_text = o.mode == LineBoxOptions::Mode::modem ? o.answer : o.listen;
    if (!port_text.empty()) {
        std::string host;
        uint16_t port = 0;
        if (!net::split_host_port(port_text, host, port, true)) {
            error = "bad listening address " + port_text;
            return false;
        }
        m.answer_listen = net::tcp_listen(host, port, error);
        if (m.answer_listen < 0) return false;
    }
    if (o.mode == LineBoxOptions::Mode::modem && !o.phonebook.empty()) {
        std::string why;
        if (!m.book.load(o.phonebook, why)) m.log("%s", why.c_str());
    }
    if (o.mode == LineBoxOptions::Mode::direct && !o.target.empty()) {
        std::string host;
        uint16_t port = 0;
        if (!net::split_host_port(o.target, host, port)) {
            error = "bad target " + o.target;
            return false;
        }
    }
    m.log("started: %s on %s%s%s, %zu phone book entries",
          o.mode == LineBoxOptions::Mode::modem ? "modem" : "direct line", o.uart.c_str(),
          port_text.empty() ? "" : ", listening on ", port_text.c_str(), m.book.size());
    return true;
}

int LineBox::run() {
    return impl_->run();
}

void LineBox::stop() {
    impl_->stopping.store(true);
    if (impl_->wake[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(impl_->wake[1], &c, 1);
        (void)ignored;
    }
}

uint16_t LineBox::answer_port() const {
    return impl_->answer_listen >= 0 ? net::local_port(impl_->answer_listen) : 0;
}

}  // namespace linebox
