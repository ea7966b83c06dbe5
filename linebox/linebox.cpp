/*
 * Joins a serial port reached over a socket, speaking RFC 2217, to a remote TCP or TLS peer,
 * either through a modem that dials and answers or as a direct link. parse_linebox_args fills the
 * options, LineBox::open takes the lock and the listening sockets, and LineBox::run then turns one
 * poll loop until it is stopped or idle for long enough. A turn advances the timers, waits, serves
 * the ready descriptors and sends what they produced. UART bytes arrive through the codec's
 * Listener calls, and the modem acts on the line through the ModemLine calls. Both change the same
 * Impl state, so handlers recheck it before they use a descriptor.
 */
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
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/hop_trace.h"
#include "host/net.h"
#include "host/rfc2217.h"
#include "host/setting_table.h"
#include "linebox/modem.h"
#include "linebox/phonebook.h"
#include "linebox/tls_dial.h"

namespace linebox {

namespace {

namespace ms = rfc2217::modemstate;

// Beyond this much unsent output towards one side, stop reading the other.
constexpr size_t kBacklog = 256 * 1024;
constexpr size_t kReadChunk = 16 * 1024;
// The wait before a direct line tries its target again, after a failed attempt and after a lost
// link alike.
constexpr Millis kRedialDelay = 1000;
// How long DTR must stay low on a direct line before the link is closed; a shorter dip leaves it
// up.
constexpr Millis kDtrDropMs = 50;
constexpr const char* kSignature = "Korvanelle line box";

// Accepts decimal text that is a number to its last character and lies within lo..hi; on failure
// out keeps its value. With 0..86400, "30" gives 30, while "30x" stops at the x, "" converts
// nothing and "90000" is out of range, so those three are refused.
bool parse_int(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    // strtol reports an overflow through errno and leaves it alone on success, so an old error
    // must be cleared first.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < lo || v > hi) return false;
    out = v;
    return true;
}

// One row of the option table. The parser calls apply with the row itself, so a shared function
// such as number can read its limits there; when apply returns false the parser reports refusal.
// The limits hold for the number as typed, before unit multiplies it.
struct Option {
    std::string_view name;
    std::string_view value;  // what follows the option, for the help
    bool (*apply)(LineBoxOptions&, const Option&, const char* value);
    long lo = 0, hi = 0;       // numbers
    long unit = 1;             // numbers: what one counts in the field (1000: seconds to ms)
    std::string_view refusal;  // the message for a value it does not take
    std::string_view help;
};

bool mode(LineBoxOptions& o, const Option&, const char* v) {
    if (std::strcmp(v, "modem") == 0) {
        o.mode = LineBoxOptions::Mode::modem;
    } else if (std::strcmp(v, "direct") == 0) {
        o.mode = LineBoxOptions::Mode::direct;
    } else {
        return false;
    }
    return true;
}

// The field is a template argument, so one function serves the string options and still fits the
// table's plain function pointer. It takes whatever text it gets, which is why those rows carry no
// refusal.
template <auto Field>
bool text(LineBoxOptions& o, const Option&, const char* v) {
    o.*Field = v;
    return true;
}

// Checks the typed number against the row's limits, then scales it and converts it to the field's
// own type. For --idle-exit, "30" passes 0..86400 and is stored as 30 * 1000 = 30000 ms; the upper
// limit gives 86400000, which still fits a 32-bit long.
template <auto Field>
bool number(LineBoxOptions& o, const Option& opt, const char* v) {
    long n = 0;
    if (!parse_int(v, opt.lo, opt.hi, n)) return false;
    o.*Field = static_cast<std::remove_cvref_t<decltype(o.*Field)>>(n * opt.unit);
    return true;
}

using O = LineBoxOptions;

// Every option, in the order the help lists them.
constexpr Option kOptions[] = {
    {.name = "--mode",
     .value = "modem|direct",
     .apply = mode,
     .refusal = "--mode takes modem or direct",
     .help = "a modem that dials and answers, or a direct line (modem)"},
    {.name = "--listen-uart",
     .value = "ENDPOINT",
     .apply = text<&O::uart>,
     .help = "where the UART connects: unix:PATH, PATH or tcp:HOST:PORT (required)"},
    {.name = "--phonebook",
     .value = "FILE",
     .apply = text<&O::phonebook>,
     .help = "modem: the numbers it dials"},
    {.name = "--answer",
     .value = "[HOST:]PORT",
     .apply = text<&O::answer>,
     .help = "modem: take incoming calls there"},
    {.name = "--target",
     .value = "HOST:PORT",
     .apply = text<&O::target>,
     .help = "direct: the peer to link to"},
    {.name = "--listen",
     .value = "[HOST:]PORT",
     .apply = text<&O::listen>,
     .help = "direct: wait there for the peer instead"},
    {.name = "--log", .value = "FILE", .apply = text<&O::log>, .help = "log file (stderr)"},
    {.name = "--idle-exit",
     .value = "SECONDS",
     .apply = number<&O::idle_exit_ms>,
     .lo = 0,
     .hi = 86400,
     .unit = 1000,
     .refusal = "--idle-exit takes seconds, 0 to 86400",
     .help = "end with no UART and the line down this long; 0: never (30)"},
    {.name = "--idle-exit-ms",
     .value = "MS",
     .apply = number<&O::idle_exit_ms>,
     .lo = 0,
     .hi = 86400000,
     .refusal = "--idle-exit-ms takes milliseconds",
     .help = "the same in milliseconds"},
    {.name = "--line-speed",
     .value = "BPS",
     .apply = number<&O::line_speed>,
     .lo = 0,
     .hi = 1000000,
     .refusal = "--line-speed takes bits per second",
     .help = "modem: CONNECT speed; 0: the UART's own (0)"},
    {.name = "--ring-interval-ms",
     .value = "MS",
     .apply = number<&O::ring_interval_ms>,
     .lo = 10,
     .hi = 60000,
     .refusal = "--ring-interval-ms takes 10 to 60000",
     .help = "modem: time between RINGs (6000)"},
    {.name = "--handshake-ms",
     .value = "MS",
     .apply = number<&O::handshake_ms>,
     .lo = 0,
     .hi = 60000,
     .refusal = "--handshake-ms takes 0 to 60000",
     .help = "modem: carrier training before CONNECT (1500)"},
};

}  // namespace

// Expects argv to begin with the first option, not the program's name. Options are applied as they
// are read, so after a failure out holds those before the bad one. A repeated option overwrites
// the earlier value, and --idle-exit and --idle-exit-ms share one field, so the later of the two
// counts.
bool parse_linebox_args(int argc, const char* const* argv, LineBoxOptions& out,
                        std::string& error) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        const Option* opt = setting_table::find(kOptions, arg);
        if (!opt) {
            error = "unknown option " + arg;
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--log --mode" names a
        // log file called --mode.
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (!opt->apply(out, *opt, argv[++i])) {
            error = std::string(opt->refusal);
            return false;
        }
    }
    if (out.uart.empty()) {
        error = "--listen-uart is required";
        return false;
    }
    // The two empty() results are equal when both addresses are missing and when both are given,
    // so this one test demands exactly one of them.
    if (out.mode == LineBoxOptions::Mode::direct && out.target.empty() == out.listen.empty()) {
        error = "a direct line needs either --target HOST:PORT or --listen [HOST:]PORT";
        return false;
    }
    return true;
}

// Column 30 leaves room for the longest label. "--mode modem|direct" with its indent is 21
// characters and gets 9 spaces, so the help texts line up.
std::string linebox_help() {
    std::string out;
    for (const Option& o : kOptions)
        out +=
            setting_table::help_line(std::string(o.name) + " " + std::string(o.value), o.help, 30);
    return out;
}

// The state and the loop behind LineBox. It is the codec's listener on one side and the modem's
// line on the other, so calls from both end up here, inside the turn of run() that caused them.
struct LineBox::Impl : rfc2217::Listener, ModemLine {
    explicit Impl(LineBoxOptions o)
        : opt(std::move(o)), modem(*this, book, modem_options(opt)), start(clock::now()) {}

    static Modem::Options modem_options(const LineBoxOptions& o) {
        Modem::Options m;
        m.line_speed = o.line_speed;
        m.ring_interval = o.ring_interval_ms;
        m.handshake = o.handshake_ms;
        // The ring signal lasts a third of the interval: 6000 ms between RINGs gives a pulse of
        // 2000 ms.
        m.ring_pulse = o.ring_interval_ms / 3;
        return m;
    }

    using clock = std::chrono::steady_clock;
    // Milliseconds since construction on a steady clock, so setting the system time does not
    // disturb the timers. Times are therefore 0 or more, which leaves -1 free to mean that a timer
    // is not running.
    Millis now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    }

    // --- logging ---
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // Lines go to stderr until open() has opened a log file, and for good when no file was
        // named.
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
        // Flushed line by line, so the log is current while the process runs and a crash does not
        // take the last lines with it.
        std::fflush(f);
    }

    bool modem_mode() const { return opt.mode == LineBoxOptions::Mode::modem; }

    // --- ModemLine ---
    void dial(const CallTarget& target) override {
        std::string host;
        uint16_t port = 0;
        // Kept because the connect may finish in a later turn, when finish_connect and start_tls
        // still need the address and the TLS choice.
        dialled = target;
        if (!net::split_host_port(target.address, host, port)) {
            // A bad address is not reported to the modem from inside its own dial call. The
            // outcome is stored, and advance_line hands it over on its next pass.
            outcome = DialOutcome::no_carrier;
            have_outcome = true;
            return;
        }
        log("dial %s%s", target.address.c_str(), target.tls ? " (TLS)" : "");
        net::ConnectResult r;
        connecting = net::tcp_connect_start(host, port, r);
        // A pending connect is watched by poll_set and completed by connect_done; an immediate
        // result takes the same path through finish_connect right here.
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
    // Ends the line at whatever stage it has reached: an open call, a TCP connect, a TLS handshake
    // or a caller still ringing.
    void hang_up() override {
        if (call.open() || connecting >= 0 || tls_dial) log("hang up");
        call.close();
        net::close_fd(connecting);
        tls_dial.reset();
        ringing_peer.close();
        // A result stored but not yet delivered belongs to the abandoned dial; left set, it would
        // reach the modem as the answer to a call that is gone.
        have_outcome = false;
    }
    void send_remote(const uint8_t* data, size_t n) override { call.write(data, n); }

    // Turns the result of the TCP connect into what the modem reports: a refused connection counts
    // as busy, other failures as no carrier. For a TLS number a TCP connection is only the first
    // half, so start_tls takes over and decides the outcome later.
    void finish_connect(net::ConnectResult r) {
        have_outcome = true;
        switch (r) {
            case net::ConnectResult::connected:
                if (dialled.tls) {
                    start_tls();
                    return;
                }
                // The descriptor now belongs to the call. Clearing connecting keeps poll_set from
                // watching it twice and hang_up from closing it a second time.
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

    // A TLS number: the call is up once the server's certificate has passed.
    void start_tls() {
        std::string why;
        // finish_connect has already set this flag, but the handshake is still to come. Without
        // the reset, advance_line would give the modem a stale outcome before the certificate was
        // checked.
        have_outcome = false;
        // The exchange hands the descriptor over and sets connecting to -1 in one step, so it has
        // one owner even when the start fails.
        tls_dial = TlsDial::start(std::exchange(connecting, -1), dialled, why);
        if (!tls_dial) {
            refuse_tls(why);
            return;
        }
        serve_tls_dial();
    }

    // Takes the handshake one step further and returns at once if it needs more; poll_set then
    // waits for the direction it asked for. start_tls calls it directly for the first step,
    // serve() for the later ones.
    void serve_tls_dial() {
        std::string why;
        switch (tls_dial->step(why)) {
            case TlsDial::Step::more:
                return;
            case TlsDial::Step::refused:
                tls_dial.reset();
                refuse_tls(why);
                return;
            case TlsDial::Step::connected:
                break;
        }
        log("connected (%s)", tls_dial->description().c_str());
        // The stream has to be taken out before the reset below destroys the object that holds it.
        call = tls_dial->take_stream();
        tls_dial.reset();
        outcome = DialOutcome::connected;
        have_outcome = true;
    }

    void refuse_tls(const std::string& why) {
        log("TLS call to %s refused: %s", dialled.address.c_str(), why.c_str());
        outcome = DialOutcome::no_carrier;
        have_outcome = true;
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
                // A value of 0 changes nothing, so it works as a query: the reply carries the
                // speed in force, 9600 until another is set.
                if (c.value) {
                    baud = c.value;
                    modem.set_dte_speed(baud);
                }
                codec->send_command(c.cmd, baud);
                break;
            case Cmd::set_datasize:
                // The size, parity and stop settings are recorded and reported back. A value
                // outside the range leaves the setting alone, and the reply shows the one in
                // force: a request for 0 data bits is answered with 8 at the start.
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
        // A request that sets something is echoed as it came; one that asks for a state has the
        // reply replaced with the present value. Break is reported as off whatever went before.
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
        // A repeated setting is dropped here, so sending "DTR off" again does not restart the drop
        // timer of a direct line.
        if (on == dtr) return;
        dtr = on;
        log("DTR %s", on ? "on" : "off");
        if (modem_mode()) {
            modem.set_dtr(on, now());
        } else if (!on) {
            // The link is not closed yet, advance_line does that after kDtrDropMs. With DTR off at
            // 1000 ms, DTR on at 1030 clears the timer and the link stays; still off at 1050, it
            // is closed.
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

    // Reports a change of the line once, with delta bits for what moved. When a direct link comes
    // up, DCD is the one bit that differs, so the UART gets CTS, DSR and DCD plus the DCD delta.
    // The ring bit counts when it falls, as a trailing edge.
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
        // Holds the levels without the deltas, or the next comparison would see changes that never
        // happened. It is updated with no UART connected too, and accept_uart shows it to the next
        // one.
        sent_status = st;
        if (codec) codec->notify_modemstate(st | deltas);
    }

    // Frames the modem's output for the UART. With no UART connected the bytes are discarded, so
    // they neither pile up nor greet the next program with old text.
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
            // The old UART's last bytes still go through its own codec before it is dropped, so
            // what it sent before leaving is acted on.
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
        // A new connection starts its protocol negotiation afresh. DTR, the speed and the call
        // stay as the previous UART left them, which lets a call outlive the program that dialled
        // it.
        codec = std::make_unique<rfc2217::Codec>(rfc2217::Role::server);
        codec->start();
        codec->notify_modemstate(sent_status);
        suspended = false;
        log("UART connected (carrier %s)", (sent_status & ms::kDcd) ? "present" : "absent");
    }

    void drop_uart() {
        uart.close();
        codec.reset();
        // The idle exit counts from here; run() sets the same field at its start for a line box to
        // which no UART ever connects.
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
        // The modem decides whether it can ring. Once it agrees, the socket waits in ringing_peer
        // until answer() makes it the call or the caller goes.
        if (!modem.incoming_call(now())) {
            log("incoming call refused: line busy");
            ::close(fd);
            return;
        }
        ringing_peer = net::Stream(fd);
        log("incoming call");
    }

    bool line_busy() const { return modem_mode() ? modem.busy() : call.open(); }

    // Starts a connect to the target when the line has none and DTR is on. The first attempt does
    // not wait for a UART; the later ones need one connected, so an unattended box does not keep
    // dialling.
    void direct_connect(Millis t) {
        if (!opt.listen.empty() || call.open() || connecting >= 0) return;
        if (!dtr || t < next_attempt) return;
        if (!uart.open() && !first_attempt) return;
        first_attempt = false;
        std::string host;
        uint16_t port = 0;
        // The result can be ignored because open() has already refused a target that does not
        // split.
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

    // One turn of run(), step by step.
    struct PollSet {
        // Descriptors that are not open are left out, so positions vary from turn to turn and the
        // indices below are the way back to them.
        std::vector<pollfd> fds;
        // Where each descriptor is in fds, -1 when it is not polled.
        int wake = -1, listen = -1, answer = -1, uart = -1, call = -1, connecting = -1,
            ringing = -1, tls = -1;
        short uart_ev = 0, call_ev = 0;  // what was asked of the UART and the call
        bool ready(int i, short ev) const {
            // poll reports errors and hang-ups unasked. Counting them as ready sends the handler
            // to the socket, where the failing read or write reveals the end.
            return i >= 0 && (fds[static_cast<size_t>(i)].revents & (ev | POLLERR | POLLHUP));
        }
    };
    // Timers of the modem or the direct line, before the wait.
    void advance_line(Millis t);
    // Nothing connected and nothing on the line: the idle exit is counting.
    bool idle() const;
    PollSet poll_set() const;
    Millis poll_timeout(Millis t) const;
    void serve(const PollSet& p);
    void connect_done();
    void serve_uart(short events);
    void serve_call(short events);
    void serve_ringing();
    void send_pending();
    int run();

    // Members are built in this order: the modem's constructor arguments use opt and book, so both
    // must stay above it. The modem also receives the Impl while the members below are not yet
    // built, so its constructor must not call back into the line.
    LineBoxOptions opt;
    Phonebook book;
    Modem modem;
    clock::time_point start;
    FILE* log_file = nullptr;
    // Held from open() to the destructor; it marks the endpoint as taken for as long as this
    // object lives.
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
    CallTarget dialled;                 // the last dial's target
    std::unique_ptr<TlsDial> tls_dial;  // its handshake and certificate check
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
    std::vector<uint8_t> read_buf;  // what one read of run() brought
};

void LineBox::Impl::advance_line(Millis t) {
    if (modem_mode()) {
        // The flag is cleared before the modem is told, because the modem may act on the result
        // and a new dial could store an outcome of its own.
        if (have_outcome) {
            have_outcome = false;
            modem.dial_result(outcome, t);
        }
        modem.tick(t);
        // A caller who gave up, or a refused one: let the socket go.
        if (!modem.ringing() && ringing_peer.open()) ringing_peer.close();
        // The modem has let go of the line, so a socket still open has no owner left and is
        // closed.
        if (!modem.busy() && !modem.call_up() && call.open()) call.close();
        push_to_dte();
        return;
    }
    if (dtr_low_since >= 0 && t - dtr_low_since >= kDtrDropMs) {
        dtr_low_since = -1;
        if (call.open()) {
            log("DTR dropped: link closed");
            call.close();
        }
    }
    direct_connect(t);
}

bool LineBox::Impl::idle() const {
    // An idle_exit_ms of 0 keeps this false, so idleness does not end the process.
    return !uart.open() && !line_busy() && opt.idle_exit_ms > 0;
}

LineBox::Impl::PollSet LineBox::Impl::poll_set() const {
    PollSet p;
    auto add = [&p](int fd, short ev) -> int {
        if (fd < 0) return -1;
        p.fds.push_back({fd, ev, 0});
        return static_cast<int>(p.fds.size() - 1);
    };
    p.wake = add(wake[0], POLLIN);
    p.listen = add(uart_listen, POLLIN);
    p.answer = add(answer_listen, POLLIN);
    // Beyond the backlog towards one side, the other is not read.
    bool room_to_uart = uart.pending() < kBacklog;
    // Reading the UART needs room in both directions, since its commands and data can also produce
    // replies to itself. Reading the call needs room towards the UART alone.
    bool room_to_call = call.pending() < kBacklog;
    p.uart_ev = static_cast<short>((room_to_call && room_to_uart && !suspended ? POLLIN : 0) |
                                   (uart.pending() ? POLLOUT : 0));
    p.uart = uart.open() ? add(uart.fd(), p.uart_ev) : -1;
    // Writability is asked for only while output waits; an idle socket is nearly always writable
    // and would end each wait at once.
    p.call_ev = static_cast<short>((room_to_uart ? POLLIN : 0) | (call.pending() ? POLLOUT : 0));
    p.call = call.open() ? add(call.fd(), p.call_ev) : -1;
    p.connecting = add(connecting, POLLOUT);
    p.ringing = ringing_peer.open() ? add(ringing_peer.fd(), POLLIN) : -1;
    p.tls = tls_dial ? add(tls_dial->fd(), tls_dial->wants_write() ? POLLOUT : POLLIN) : -1;
    return p;
}

Millis LineBox::Impl::poll_timeout(Millis t) const {
    Millis timeout = 1000;
    // What the TLS session holds is read without waiting.
    if (call.buffered() && uart.pending() < kBacklog) return 0;
    if (modem_mode()) {
        Millis d = modem.next_deadline();
        // A negative deadline means the modem has none. With one at 5200 and t at 5000 the wait is
        // at most 200 ms; one already past gives 0.
        if (d >= 0) timeout = std::min(timeout, std::max<Millis>(0, d - t));
        // A dial made during this turn's tick may have failed at once; its outcome must not wait
        // for a descriptor to stir.
        if (have_outcome) timeout = 0;
    } else if (dtr_low_since >= 0) {
        timeout = std::min(timeout, std::max<Millis>(0, dtr_low_since + kDtrDropMs - t));
    } else if (!call.open() && connecting < 0 && opt.listen.empty()) {
        timeout = std::min(timeout, std::max<Millis>(0, next_attempt - t));
    }
    if (idle()) timeout = std::min(timeout, std::max<Millis>(0, idle_since + opt.idle_exit_ms - t));
    return timeout;
}

void LineBox::Impl::connect_done() {
    net::ConnectResult r = net::tcp_connect_finish(connecting);
    if (!modem_mode()) {
        direct_finish(r, now());
    } else if (modem.mode() == Modem::Mode::dialing) {
        // The outcome counts only while the modem is still dialling; otherwise nobody waits for
        // this connection and it is closed.
        finish_connect(r);
    } else {
        net::close_fd(connecting);
    }
}

void LineBox::Impl::serve_uart(short events) {
    read_buf.clear();
    bool alive = true;
    // The events passed in are those asked for, not those returned, so a bare hang-up also leads
    // to a read and is noticed, provided reading was asked for.
    if (events & POLLIN) alive = uart.read_some(read_buf, kReadChunk);
    hop_trace::event("lb.pc_in", static_cast<long>(read_buf.size()));
    if (!read_buf.empty() && codec) codec->feed(read_buf.data(), read_buf.size(), *this);
    if (alive) alive = uart.flush();
    if (!alive) drop_uart();
}

void LineBox::Impl::serve_call(short events) {
    read_buf.clear();
    bool alive = true;
    if (events & POLLIN) alive = call.read_some(read_buf, kReadChunk);
    hop_trace::event("lb.srv_in", static_cast<long>(read_buf.size()));
    if (!read_buf.empty()) {
        if (modem_mode()) {
            modem.remote_data(read_buf.data(), read_buf.size());
        } else if (uart.open() && codec) {
            codec->send_data(read_buf.data(), read_buf.size());
        }
    }
    if (alive) alive = call.flush();
    if (!alive) {
        // The peer's last bytes are framed before the modem learns of the hang-up, so whatever it
        // adds then comes after them.
        if (modem_mode()) push_to_dte();
        peer_gone();
    }
}

void LineBox::Impl::serve_ringing() {
    // Before the answer the caller's bytes are noise; an end is a hang-up.
    read_buf.clear();
    if (!ringing_peer.read_some(read_buf, kReadChunk)) {
        log("caller hung up before the answer");
        // The socket itself is closed by advance_line once the modem no longer rings.
        modem.incoming_gone();
    }
}

// Serves what poll found. An earlier step may have closed or reset what a later one would use,
// hence the second test of the present state beside the poll result. The listeners come last, so a
// UART that hung up in this turn is dropped before its successor is accepted.
void LineBox::Impl::serve(const PollSet& p) {
    if (p.ready(p.wake, POLLIN)) {
        char c[16];
        // Empties the pipe, or poll would return at once from then on. The loop ends because
        // open() made this end non-blocking.
        while (::read(wake[0], c, sizeof c) > 0) {
        }
    }
    if (p.ready(p.connecting, POLLOUT) && connecting >= 0) connect_done();
    if (p.ready(p.uart, POLLIN | POLLOUT) && uart.open()) serve_uart(p.uart_ev);
    // Data the TLS session has already decrypted does not show on the descriptor, so it is served
    // without a poll event, but not when the backlog held reading back.
    if ((p.ready(p.call, POLLIN | POLLOUT) || (call.buffered() && (p.call_ev & POLLIN))) &&
        call.open())
        serve_call(p.call_ev);
    if (p.ready(p.tls, POLLIN | POLLOUT) && tls_dial) serve_tls_dial();
    if (p.ready(p.ringing, POLLIN) && ringing_peer.open()) serve_ringing();
    if (p.ready(p.listen, POLLIN)) accept_uart();
    if (p.ready(p.answer, POLLIN)) accept_incoming();
}

// Sends what the UART side produced without waiting for the next turn.
void LineBox::Impl::send_pending() {
    // The order matters: a failed flush of the call makes the modem produce output and changes the
    // line status, and those must be in the codec before it is emptied into the UART stream and
    // flushed.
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

int LineBox::Impl::run() {
    // Taking the present state as already sent keeps the first push_status from reporting a change
    // that did not occur.
    sent_status = line_status();
    idle_since = now();
    while (!stopping.load()) {
        Millis t = now();
        advance_line(t);
        push_status();
        flush_codec();
        if (idle() && t - idle_since >= opt.idle_exit_ms) {
            log("idle: exit");
            return 0;
        }
        PollSet p = poll_set();
        if (poll(p.fds.data(), p.fds.size(), static_cast<int>(poll_timeout(t))) < 0) {
            // A signal ended the wait. Going round again tests stopping and works out a fresh
            // timeout.
            if (errno == EINTR) continue;
            log("poll failed: %s", std::strerror(errno));
            return 1;
        }
        serve(p);
        send_pending();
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
    // The socket file goes while the lock is still held. Released first, the lock could pass to
    // another line box, and this would remove its new socket. The path is empty unless open()
    // created the socket, so a box that found the endpoint busy leaves the owner's file alone.
    if (!impl_->socket_path.empty()) ::unlink(impl_->socket_path.c_str());
    net::close_fd(impl_->lock_fd);
    if (impl_->log_file) std::fclose(impl_->log_file);
    delete impl_;
}

// Takes the resources in order and returns false with a message at the first failure; what is
// already open stays in Impl for the destructor to close. busy is set for one case, an endpoint
// locked by another line box, so the caller can tell it from a real error.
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
        // Does not wait for the lock. The system releases it when its holder dies, so a lock file
        // left on disk does not block a new start.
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

    // One listener serves both modes: callers for the modem, the peer for a direct line. The other
    // mode's address is ignored.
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
        // A phone book that cannot be loaded is logged and the start goes on; reread_phonebook
        // tries again later.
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

// The flag is set before the byte is written, so the loop that wakes up finds it. Called before
// run(), it makes run() return at its first test. A write that fails because the pipe is full does
// no harm, as the bytes in it wake poll anyway.
void LineBox::stop() {
    impl_->stopping.store(true);
    if (impl_->wake[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(impl_->wake[1], &c, 1);
        (void)ignored;
    }
}

// Gives 0 when no listening address was set.
uint16_t LineBox::answer_port() const {
    return impl_->answer_listen >= 0 ? net::local_port(impl_->answer_listen) : 0;
}

}  // namespace linebox
