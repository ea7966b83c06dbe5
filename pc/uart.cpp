#include "pc/uart.h"

#include <time.h>

#include <algorithm>
#include <filesystem>

#include "host/hop_trace.h"
#include "pc/machine.h"

namespace pc {

namespace {

enum Reg : uint16_t {
    kData = 0,
    kIer = 1,
    kIir = 2,
    kLcr = 3,
    kMcr = 4,
    kLsr = 5,
    kMsr = 6,
    kScr = 7
};

constexpr uint8_t kLcrDlab = 0x80;

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrErrors = 0x1E;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxEmpty = 0x40;

constexpr uint8_t kIerReceive = 0x01;
constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kIerLine = 0x04;
constexpr uint8_t kIerModem = 0x08;

constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirModem = 0x00;
constexpr uint8_t kIirTransmit = 0x02;
constexpr uint8_t kIirReceive = 0x04;
constexpr uint8_t kIirLine = 0x06;
constexpr uint8_t kIirTimeout = 0x0C;
constexpr uint8_t kIirFifos = 0xC0;

constexpr uint8_t kDeltaCts = 0x01;
constexpr uint8_t kDeltaDsr = 0x02;
constexpr uint8_t kTrailingRi = 0x04;
constexpr uint8_t kDeltaDcd = 0x08;

constexpr uint64_t kClockHz = 115200;
// The line keeps its time through a host that runs the program late; a
// program that stopped for longer than this finds the line starting afresh.
constexpr uint64_t kMaxLagNs = 1'000'000'000;
// A status read on the PC's bus: about a microsecond.
constexpr uint64_t kBusReadNs = 1'000;
// The chip's time runs at most this far ahead of the host's before the
// reading program is made to wait for it.
constexpr uint64_t kBusLeadNs = 100'000;
constexpr uint8_t kTriggers[4] = {1, 4, 8, 14};

}  // namespace

Uart::Uart(const UartConfig& config, std::unique_ptr<SerialLine> line, Pic& pic, const Clock& clock)
    : config_(config), line_(std::move(line)), pic_(pic), clock_(clock) {
    if (!line_) line_ = std::make_unique<NullLine>();
}

bool Uart::attach(PortBus& bus) {
    return bus.attach(config_.base, 8, *this);
}

void Uart::detach(PortBus& bus) {
    // The chip would have finished sending after the program ended.
    send_all_now();
    bus.detach(config_.base);
}

void Uart::hand_over() {
    send_all_now();
    // The line's own buffer would be lost with the process.
    if (opened_) line_->pump(true);
}

void Uart::send_all_now() {
    if (tsr_busy_) {
        tsr_busy_ = false;
        shifted_out(tsr_);
    }
    while (tx_.count) shifted_out(tx_.pop());
}

void Uart::set_line(std::unique_ptr<SerialLine> line) {
    line_ = line ? std::move(line) : std::make_unique<NullLine>();
    opened_ = false;
    line_dtr_ = line_rts_ = -1;
    line_format_ = LineFormat{};
}

void Uart::set_paced(bool paced) {
    if (config_.paced && !paced) {
        // What was on its way goes out at once.
        send_all_now();
        if (ier_ & kIerTransmit) thre_pending_ = true;
        rx_busy_ = false;
    }
    config_.paced = paced;
    update_irq();
}

uint64_t Uart::frame_ns() const {
    // In half bits: start, data, parity, and 1, 1.5 (5 data bits) or 2 stops.
    uint64_t data = (lcr_ & 3u) + 5u;
    uint64_t halves = 2 + 2 * data + ((lcr_ & 0x08) ? 2 : 0);
    halves += (lcr_ & 0x04) ? (data == 5 ? 3 : 4) : 2;
    uint64_t divisor = divisor_ ? divisor_ : 65536u;
    return halves * divisor * 1'000'000'000ull / (2 * kClockHz);
}

uint64_t Uart::chip_now() const {
    uint64_t host = clock_.now_ns();
    return bus_ns_ > host ? bus_ns_ : host;
}

void Uart::bus_read() {
    // Only a paced line has a time to wait for; tests on the virtual clock
    // move the time themselves.
    if (!config_.paced || clock_.is_virtual()) return;
    uint64_t host = clock_.now_ns();
    bus_ns_ = (bus_ns_ > host ? bus_ns_ : host) + kBusReadNs;
    if (bus_ns_ - host < kBusLeadNs) return;
    uint64_t lead = bus_ns_ - host;
    timespec t{0, static_cast<long>(lead)};
    nanosleep(&t, nullptr);
}

void Uart::ensure_open() {
    if (opened_) return;
    opened_ = true;
    line_->open();
    // A carrier that was up before this program is no change.
    line_in_ = line_->modem_status() & 0xF0;
}

uint8_t Uart::inputs() const {
    if (!(mcr_ & kMcrLoop)) return line_in_;
    uint8_t v = 0;
    if (mcr_ & kMcrRts) v |= line_status::kCts;
    if (mcr_ & kMcrDtr) v |= line_status::kDsr;
    if (mcr_ & kMcrOut1) v |= line_status::kRi;
    if (mcr_ & kMcrOut2) v |= line_status::kDcd;
    return v;
}

void Uart::set_inputs(uint8_t before, uint8_t after) {
    uint8_t changed = before ^ after;
    if (changed & line_status::kCts) deltas_ |= kDeltaCts;
    if (changed & line_status::kDsr) deltas_ |= kDeltaDsr;
    if ((before & line_status::kRi) && !(after & line_status::kRi)) deltas_ |= kTrailingRi;
    if (changed & line_status::kDcd) deltas_ |= kDeltaDcd;
}

uint8_t Uart::interrupt_id() const {
    if ((ier_ & kIerLine) && (errors_ & kLsrErrors)) return kIirLine;
    if (ier_ & kIerReceive) {
        if (fifo_) {
            if (rx_.count >= trigger_) return kIirReceive;
            if (rx_.count > 0 && char_timeout_) return kIirTimeout;
        } else if (rx_.count) {
            return kIirReceive;
        }
    }
    if ((ier_ & kIerTransmit) && thre_pending_) return kIirTransmit;
    if ((ier_ & kIerModem) && (deltas_ & 0x0F)) return kIirModem;
    return kIirNone;
}

void Uart::update_irq() {
    // OUT2 drives the card's interrupt buffer; loopback takes OUT2 off the pin.
    // Called after every register access: the order of the causes only
    // matters to interrupt_id(), so the cheapest tests come first.
    bool level = false;
    if ((mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2 && ier_ != 0) {
        level = ((ier_ & kIerTransmit) && thre_pending_) ||
                ((ier_ & kIerReceive) && rx_.count != 0 &&
                 (!fifo_ || rx_.count >= trigger_ || char_timeout_)) ||
                ((ier_ & kIerLine) && (errors_ & kLsrErrors)) ||
                ((ier_ & kIerModem) && (deltas_ & 0x0F));
    }
    if (level == irq_level_) return;
    irq_level_ = level;
    if (level) {
        pic_.raise(config_.irq);
    } else {
        pic_.lower(config_.irq);
    }
}

void Uart::forward_outputs() {
    // In loopback the far end keeps the levels it had: a modem does not see
    // the few microseconds of a loopback probe as a hang-up.
    if (mcr_ & kMcrLoop) return;
    int dtr = (mcr_ & kMcrDtr) ? 1 : 0;
    int rts = (mcr_ & kMcrRts) ? 1 : 0;
    if (dtr != line_dtr_) {
        line_dtr_ = dtr;
        line_->set_dtr(dtr == 1);
    }
    if (rts != line_rts_) {
        line_rts_ = rts;
        line_->set_rts(rts == 1);
    }
}

void Uart::forward_format() {
    LineFormat f;
    uint32_t divisor = divisor_ ? divisor_ : 65536u;
    f.bps = static_cast<uint32_t>(kClockHz / divisor);
    if (f.bps == 0) f.bps = 1;
    f.data_bits = static_cast<uint8_t>((lcr_ & 3) + 5);
    f.parity = (lcr_ & 0x08) ? ((lcr_ & 0x10) ? 2 : 1) : 0;
    f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
    if (f == line_format_) return;
    line_format_ = f;
    line_->set_format(f);
}

// Every access a program makes comes through here, so only the accesses that
// can change an interrupt cause look at the interrupt line again.
uint8_t Uart::port_read(uint16_t offset) {
    ensure_open();
    uint8_t v = 0xFF;
    switch (offset & 7) {
        case kData:
            if (lcr_ & kLcrDlab) return static_cast<uint8_t>(divisor_ & 0xFF);
            v = read_rbr();
            break;
        case kIer:
            return (lcr_ & kLcrDlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
        case kIir:
            v = read_iir();
            break;
        case kLcr:
            return lcr_;
        case kMcr:
            return mcr_;
        case kLsr:
            return read_lsr();
        case kMsr:
            v = read_msr();
            break;
        case kScr:
            // The 8250 has no scratch register: the bus floats.
            return config_.type == UartType::i8250 ? 0xFF : scr_;
    }
    update_irq();
    return v;
}

void Uart::port_write(uint16_t offset, uint8_t value) {
    ensure_open();
    switch (offset & 7) {
        case kData:
            if (lcr_ & kLcrDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            } else {
                // Of the causes, a written byte can change only the holding
                // register's (loopback keeps the line low whatever it does).
                bool was = thre_pending_;
                write_thr(value);
                if (thre_pending_ != was) update_irq();
            }
            return;
        case kIer:
            if (lcr_ & kLcrDlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
                return;
            }
            write_ier(value);
            break;
        case kIir:
            write_fcr(value);
            break;
        case kLcr:
            write_lcr(value);
            return;
        case kMcr:
            write_mcr(value);
            break;
        case kScr:
            if (config_.type != UartType::i8250) scr_ = value;
            return;
        default:
            // LSR and MSR are not written by programs that mean well; the
            // chips' factory test behaviour is not modelled.
            return;
    }
    update_irq();
}

uint8_t Uart::read_rbr() {
    if (rx_.count) {
        rbr_ = rx_.pop();
        char_timeout_ = false;
        rx_last_ = config_.paced ? chip_now() : 0;
        // A handler that empties the FIFO finds the line's next bytes at once,
        // as far as the program's looks allow.
        if (rx_.count == 0 && !config_.paced) fill_from_line();
    }
    return rbr_;
}

uint8_t Uart::read_iir() {
    uint8_t id = interrupt_id();
    // Reading the identification is what acknowledges a transmitter interrupt.
    if (id == kIirTransmit) thre_pending_ = false;
    if (fifo_) id |= kIirFifos;
    return id;
}

uint8_t Uart::read_lsr() {
    bus_read();
    bool changed = errors_ != 0;
    // A program that waits on the status has let the line's time pass.
    if (!config_.paced && tx_.count && ++lsr_polls_ >= kLsrPollsPerSend) {
        send_unpaced();
        changed = true;
    }
    // The chip shifts on its own clock: a program that polls the status
    // between safe points still sees the holding register empty in time.
    if (config_.paced && tsr_busy_) {
        shift_until(chip_now());
        changed = true;
    }
    uint8_t v = errors_;
    if (rx_.count) v |= kLsrDataReady;
    if (tx_.count == 0) {
        v |= kLsrThrEmpty;
        if (!tsr_busy_) v |= kLsrTxEmpty;
    }
    errors_ = 0;
    if (changed) update_irq();
    return v;
}

uint8_t Uart::read_msr() {
    bus_read();
    uint8_t v = static_cast<uint8_t>(inputs() | deltas_);
    deltas_ = 0;
    return v;
}

void Uart::write_thr(uint8_t v) {
    thre_pending_ = false;
    if (tx_.count >= capacity()) {
        // A full holding register is overwritten; a full FIFO drops the byte.
        if (fifo_) return;
        tx_.clear();
    }
    tx_.push(v);
    if (!config_.paced) {
        // A loopback probe expects its byte back at once.
        if (tx_.count >= capacity() || (mcr_ & kMcrLoop)) {
            send_unpaced();
        } else {
            tx_filling_ = true;
        }
        return;
    }
    if (tsr_busy_) return;
    uint64_t now = chip_now();
    // The driver answers the transmitter's interrupt late only because the
    // host ran it late: on a PC the line would not have stopped.
    uint64_t at = tx_owed_ && now - tx_dry_at_ <= kMaxLagNs ? tx_dry_at_ : now;
    tx_owed_ = false;
    start_shift(at);
}

void Uart::send_unpaced() {
    lsr_polls_ = 0;
    if (tx_.count == 0) return;
    if (mcr_ & kMcrLoop) {
        while (tx_.count) shifted_out(tx_.pop());
    } else {
        uint8_t burst[16];
        uint8_t n = 0;
        while (tx_.count) burst[n++] = tx_.pop();
        hop_trace::event("uart.tx", n);
        line_->write(burst, n);
    }
    thre_pending_ = true;
}

void Uart::start_shift(uint64_t at) {
    tsr_ = tx_.pop();
    tsr_busy_ = true;
    tsr_done_ = at + frame_ns();
    if (tx_.count == 0) thre_pending_ = true;
}

void Uart::shift_until(uint64_t now) {
    while (tsr_busy_ && now >= tsr_done_) {
        tsr_busy_ = false;
        shifted_out(tsr_);
        if (tx_.count) {
            // Frames follow each other on the chip's clock, however late the
            // host looks; only a program stopped for good starts afresh.
            start_shift(now - tsr_done_ > kMaxLagNs ? now : tsr_done_);
        } else {
            tx_dry_at_ = tsr_done_;
            tx_owed_ = (ier_ & kIerTransmit) != 0;
            // Nothing more is coming: the last frame need not wait for the
            // line's send delay.
            if (!tx_owed_ && !(mcr_ & kMcrLoop)) line_->pump(true);
        }
    }
}

void Uart::shifted_out(uint8_t b) {
    if (mcr_ & kMcrLoop) {
        loop_receive(b);
    } else {
        line_->write(&b, 1);
    }
}

void Uart::loop_receive(uint8_t b) {
    if (rx_.count >= capacity()) {
        errors_ |= kLsrOverrun;
        // Without FIFO the new byte replaces the unread one; a full FIFO keeps
        // its bytes and the new one is lost.
        if (fifo_) return;
        rx_.clear();
    }
    rx_.push(b);
    char_timeout_ = false;
    rx_last_ = config_.paced ? chip_now() : 0;
}

void Uart::write_ier(uint8_t v) {
    const bool was_sending = ier_ & kIerTransmit;
    ier_ = v & 0x0F;
    if (!(ier_ & kIerTransmit)) {
        tx_owed_ = false;
        // The driver turns the transmitter's interrupt off when its ring is
        // empty: the rest of the FIFO goes at the next look, filled or not.
        if (was_sending) tx_filling_ = false;
    }
    // Enabling the transmitter interrupt with the holding register empty
    // raises it at once; that is how drivers start sending.
    thre_pending_ = (ier_ & kIerTransmit) && tx_.count == 0;
}

void Uart::write_fcr(uint8_t v) {
    if (config_.type != UartType::ns16550a) return;
    bool enable = v & 0x01;
    if (enable != fifo_) {
        fifo_ = enable;
        rx_.clear();
        tx_.clear();
        char_timeout_ = false;
    }
    if (!enable) return;
    if (v & 0x02) {
        rx_.clear();
        char_timeout_ = false;
    }
    if (v & 0x04) tx_.clear();
    if (tx_.count == 0 && (ier_ & kIerTransmit)) thre_pending_ = true;
    trigger_ = kTriggers[v >> 6];
}

void Uart::write_lcr(uint8_t v) {
    lcr_ = v;
    // The far end learns the speed once the divisor latch is closed again.
    if (!(v & kLcrDlab)) forward_format();
}

void Uart::write_mcr(uint8_t v) {
    uint8_t before = inputs();
    mcr_ = v & 0x1F;
    set_inputs(before, inputs());
    forward_outputs();
}

uint8_t Uart::wanted() const {
    size_t waiting = line_->available();
    return waiting < capacity() ? static_cast<uint8_t>(waiting) : capacity();
}

void Uart::fill_from_line() {
    // As fast as the program drains the receiver, a buffer's worth at a time,
    // but no more than a byte per look on average: a program that takes one
    // byte from its ring per look (each take is a look) would otherwise see
    // its ring overflow behind a flooding peer.
    // In loopback the receiver listens to the transmitter; the line's bytes wait.
    if (mcr_ & kMcrLoop) return;
    if (rx_.count != 0 || !line_->available() || credit_ < wanted()) return;
    uint8_t buf[16];
    size_t n = line_->read(buf, capacity());
    hop_trace::event("uart.rx", static_cast<long>(n));
    for (size_t i = 0; i < n; ++i) rx_.push(buf[i]);
    credit_ = static_cast<uint16_t>(credit_ - n);
    char_timeout_ = fifo_ && rx_.count < trigger_;
}

void Uart::receive_from_line(uint64_t now, uint32_t looks) {
    credit_ = static_cast<uint16_t>(std::min<uint32_t>(credit_ + looks, kMaxCredit));
    if (!config_.paced) {
        fill_from_line();
        return;
    }
    if (mcr_ & kMcrLoop) return;
    uint64_t frame = frame_ns();
    while (line_->available()) {
        if (!rx_busy_) {
            // The byte came some time after the line was last seen empty, and
            // cannot start before the previous one ended: a host that looks
            // late does not make the line slower.
            rx_busy_ = true;
            uint64_t from = rx_waited_ ? now : rx_looked_at_;
            if (rx_last_ > from) from = rx_last_;
            rx_done_ = from + frame;
        }
        if (now < rx_done_) return;
        if (rx_.count >= capacity()) {
            // The far end waits rather than overrunning: a program held up
            // between two safe points would have been interrupted on a PC.
            // The line's time goes on: once the program has taken the FIFO,
            // the bytes that arrived meanwhile come at once.
            if (now - rx_done_ > kMaxLagNs) rx_done_ = now;
            return;
        }
        uint8_t b = 0;
        line_->read(&b, 1);
        rx_.push(b);
        char_timeout_ = false;
        rx_last_ = rx_done_;
        rx_done_ += frame;
    }
    rx_busy_ = false;
    rx_looked_at_ = now;
    rx_waited_ = false;
}

void Uart::poll(uint32_t looks) {
    if (!opened_) return;
    chained_sends_ = 0;
    line_->pump(false);
    uint8_t before = inputs();
    line_in_ = line_->modem_status() & 0xF0;
    set_inputs(before, inputs());

    uint64_t now = config_.paced ? chip_now() : 0;
    // A FIFO the program is still filling waits one more look: sending it
    // part full would cost the driver an interrupt for every few bytes.
    if (!config_.paced && !tx_filling_) {
        bool ending = tx_.count != 0 && !(ier_ & kIerTransmit);
        send_unpaced();
        // The end of what the driver had to say need not wait for the
        // line's send delay.
        if (ending) line_->pump(true);
    }
    tx_filling_ = false;
    if (config_.paced) shift_until(now);
    receive_from_line(now, looks);
    if (fifo_ && rx_.count && rx_.count < trigger_ && !char_timeout_) {
        // Four character times without news: the 16550A's time-out.
        if (!config_.paced || now - rx_last_ >= 4 * frame_ns()) char_timeout_ = true;
    }
    update_irq();
}

uint64_t Uart::before_wait() {
    if (!opened_) return kNoEvent;
    if (!config_.paced) {
        bool sent = tx_.count != 0;
        send_unpaced();
        update_irq();
        line_->pump(true);
        // Something the program has not taken yet needs no timer, but bytes
        // held back for want of looks, or a driver that may refill the FIFO
        // just sent, must not wait for one.
        bool held = !(mcr_ & kMcrLoop) && rx_.count == 0 && line_->available();
        // A program that waits has taken what it had: the line may be as
        // far ahead as it ever is (a real line gives an idle program far
        // more, 630 bytes a tick at 115200). One interrupt then carries a
        // packet, not a FIFO and a hand-off back to the program per 16 bytes.
        if (held) credit_ = kMaxCredit;
        return held || (sent && irq_level_) ? 0 : kNoEvent;
    }
    line_->pump(true);
    uint64_t now = chip_now();
    // The machine sleeps until the line's descriptor or a paced event wakes
    // it: what comes meanwhile is seen when it comes.
    rx_waited_ = true;
    uint64_t next = kNoEvent;
    auto until = [&](uint64_t t) {
        uint64_t d = t > now ? t - now : 0;
        if (d < next) next = d;
    };
    if (tsr_busy_) until(tsr_done_);
    if (!(mcr_ & kMcrLoop) && line_->available() && rx_.count < capacity()) {
        until(rx_busy_ ? rx_done_ : now);
    }
    if (fifo_ && rx_.count && rx_.count < trigger_ && !char_timeout_) {
        until(rx_last_ + 4 * frame_ns());
    }
    return next;
}

void Uart::hand_off() {
    if (opened_) line_->send_now();
}

void Uart::interrupt_returned() {
    if (!opened_ || config_.paced || (mcr_ & kMcrLoop)) return;
    // The handler has written its burst: waiting for the next look would
    // cost a packet a look per FIFO, and a look of a resident driver serving
    // a game is a hand-off between two processes. Its next transmit
    // interrupt then runs in the same safe point. A driver whose source
    // never dries up still lets the machine look up. (A program of its own
    // that writes byte by byte would instead pay an interrupt a byte: the
    // machine calls this only for a resident driver, whose game hands it
    // packets whole.)
    if (tx_.count && chained_sends_ < kMaxChainedSends) {
        ++chained_sends_;
        tx_filling_ = false;
        send_unpaced();
        update_irq();
    }
}

// The machine's set of ports. One machine exists per process at a time.
namespace {

struct PortSet {
    Machine* machine = nullptr;
    std::array<std::unique_ptr<Uart>, 4> uarts;
    std::array<int, 4> watched{-1, -1, -1, -1};
    uint64_t polled_looks = 0;  // the machine's look count at the last poll
};

std::unique_ptr<PortSet> g_ports;

std::string phonebook_for(const Settings& s) {
    if (!s.phonebook.empty() || s.file.empty()) return s.phonebook;
    std::error_code ec;
    std::filesystem::path beside = std::filesystem::path(s.file).parent_path() / "phonebook.txt";
    return std::filesystem::is_regular_file(beside, ec) ? beside.string() : std::string();
}

PortSet* ports_of(Machine& m) {
    return g_ports && g_ports->machine == &m ? g_ports.get() : nullptr;
}

// Wakes the machine on line data, except while the line already holds all it
// will take in: a flooding peer would otherwise keep idle() from sleeping.
void watch(PortSet& set, int i) {
    Uart& u = *set.uarts[i];
    int fd = u.in_use() && u.line().wants_input() ? u.line().fd() : -1;
    if (fd == set.watched[i]) return;
    if (set.watched[i] >= 0) set.machine->unwatch_fd(set.watched[i]);
    if (fd >= 0) set.machine->watch_fd(fd);
    set.watched[i] = fd;
}

}  // namespace

void attach_serial_ports(Machine& m) {
    if (ports_of(m)) return;
    g_ports.reset();
    auto set = std::make_unique<PortSet>();
    set->machine = &m;
    const Settings& s = m.settings();
    std::string phonebook = phonebook_for(s);
    for (int i = 0; i < 4; ++i) {
        UartConfig c;
        c.base = s.com_base[i];
        c.irq = s.com_irq[i];
        switch (s.com_uart[i]) {
            case Settings::UartKind::ns8250:
                c.type = UartType::i8250;
                break;
            case Settings::UartKind::ns16450:
                c.type = UartType::ns16450;
                break;
            case Settings::UartKind::ns16550a:
                c.type = UartType::ns16550a;
                break;
        }
        c.paced = s.com_pacing[i] == Settings::PacingKind::automatic
                      ? paced_by_default(s.com[i])
                      : s.com_pacing[i] == Settings::PacingKind::on;
        auto line = make_serial_line(s.com[i], phonebook, "COM" + std::to_string(i + 1));
        set->uarts[i] = std::make_unique<Uart>(c, std::move(line), m.pic(), m.clock());
        set->uarts[i]->attach(m.ports());
    }
    g_ports = std::move(set);
}

void detach_serial_ports(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return;
    for (int i = 0; i < 4; ++i) {
        set->uarts[i]->detach(m.ports());
        if (set->watched[i] >= 0) m.unwatch_fd(set->watched[i]);
    }
    g_ports.reset();
}

void hand_over_serial_ports(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return;
    for (int i = 0; i < 4; ++i) set->uarts[i]->hand_over();
}

void poll_serial_ports(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return;
    // What the machine watches matters only when it sleeps: see before_wait.
    uint64_t looks = m.looks() - set->polled_looks;
    set->polled_looks = m.looks();
    auto n = static_cast<uint32_t>(std::min<uint64_t>(looks, Uart::kMaxCredit));
    for (int i = 0; i < 4; ++i) set->uarts[i]->poll(n);
}

uint64_t serial_ports_before_wait(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return Uart::kNoEvent;
    uint64_t next = Uart::kNoEvent;
    for (int i = 0; i < 4; ++i) {
        uint64_t t = set->uarts[i]->before_wait();
        if (t < next) next = t;
        watch(*set, i);
    }
    return next;
}

void serial_ports_hand_off(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return;
    for (auto& u : set->uarts) u->hand_off();
}

void serial_ports_after_interrupt(Machine& m) {
    PortSet* set = ports_of(m);
    if (!set) return;
    for (auto& u : set->uarts) u->interrupt_returned();
}

Uart* serial_port(Machine& m, int index) {
    PortSet* set = ports_of(m);
    if (!set || index < 0 || index > 3) return nullptr;
    return set->uarts[index].get();
}

}  // namespace pc
