/*
 * Turns the bytes of a DTE into calls on a ModemLine, and the events of that line into result
 * codes and data. Bytes enter through from_dte(), which passes them to the AT line editor or to
 * the remote, depending on mode_. A finished line is parsed and run, and may start a dial whose
 * outcome arrives later through dial_result(). Replies and remote data share the queue to_dte_, so
 * the order of insertion is the order the DTE sees. Nothing here waits: deadlines are stored as
 * absolute times, with -1 for unset, and take effect when the owner calls tick().
 */
#include "linebox/modem.h"

#include <cctype>
#include <cstdio>

namespace linebox {

namespace {

constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;

struct SpeedCode {
    uint32_t speed;
    int code;
};
// Ordered by code, not by speed (9600 is 12, 7200 is 13), so a lookup has to scan rather than
// search by halves.
constexpr SpeedCode kSpeedCodes[] = {
    {1200, 5},   {600, 9},    {2400, 10},  {4800, 11},  {9600, 12},  {7200, 13},
    {12000, 14}, {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

}  // namespace

std::string result_text(ResultCode code) {
    switch (code) {
        case ResultCode::ok:
            return "OK";
        case ResultCode::connect:
            return "CONNECT";
        case ResultCode::ring:
            return "RING";
        case ResultCode::no_carrier:
            return "NO CARRIER";
        case ResultCode::error:
            return "ERROR";
        case ResultCode::no_dialtone:
            return "NO DIALTONE";
        case ResultCode::busy:
            return "BUSY";
        case ResultCode::no_answer:
            return "NO ANSWER";
    }
    return "ERROR";
}

// A speed without an entry falls back to 1, the plain CONNECT: 9600 gives 12, 300 gives 1.
int connect_code(uint32_t speed) {
    for (const SpeedCode& sc : kSpeedCodes) {
        if (sc.speed == speed) return sc.code;
    }
    return 1;
}

Modem::Modem(ModemLine& line, const Phonebook& book, Options options)
    : line_(line), book_(book), options_(options) {
    reset_profile();
}

// Restores settings and S registers only; the mode, a call in progress and the DTE speed stay as
// they are. S0 becomes 0, which turns automatic answering off.
void Modem::reset_profile() {
    s_.fill(0);
    s_[2] = '+';
    s_[3] = '\r';
    s_[4] = '\n';
    s_[5] = 8;
    s_[6] = 2;
    s_[7] = 50;
    s_[8] = 2;
    s_[9] = 6;
    s_[10] = 14;
    s_[11] = 95;
    s_[12] = 50;
    s_[25] = 5;
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    x_level_ = 4;
    // DCD follows the carrier from the start: a program that starts while no
    // call is up must not believe it is on line.
    dcd_mode_ = 1;
    dtr_mode_ = 2;
    dsr_mode_ = 0;
}

void Modem::emit(const std::string& text) {
    to_dte_.insert(to_dte_.end(), text.begin(), text.end());
}

void Modem::result(ResultCode code) {
    if (quiet_) return;
    // Lower X levels report neither busy nor dial-tone trouble.
    if (code == ResultCode::busy && x_level_ < 3) code = ResultCode::no_carrier;
    // X2 and X4 report a missing dial tone, X3 does not. So at X3 a busy line still reads BUSY
    // while no_dialtone becomes NO CARRIER; at X2 it is the other way round.
    if (code == ResultCode::no_dialtone && (x_level_ < 2 || x_level_ == 3)) {
        code = ResultCode::no_carrier;
    }
    if (code == ResultCode::no_answer && x_level_ < 3) code = ResultCode::no_carrier;
    std::string cr(1, static_cast<char>(s_[3]));
    std::string lf(1, static_cast<char>(s_[4]));
    if (verbose_) {
        emit(cr + lf + result_text(code) + cr + lf);
    } else {
        emit(std::to_string(static_cast<int>(code)) + cr);
    }
}

void Modem::connect_result() {
    if (quiet_) return;
    // A fixed line speed wins over the speed the DTE uses. At 9600 with the defaults the text is
    // CONNECT 9600; with V0 it is 12, and with X0 it is a bare CONNECT or 1.
    uint32_t speed = options_.line_speed ? options_.line_speed : dte_speed_;
    std::string cr(1, static_cast<char>(s_[3]));
    std::string lf(1, static_cast<char>(s_[4]));
    if (verbose_) {
        std::string text = "CONNECT";
        if (x_level_ > 0) text += " " + std::to_string(speed);
        emit(cr + lf + text + cr + lf);
    } else {
        emit(std::to_string(x_level_ > 0 ? connect_code(speed) : 1) + cr);
    }
}

// Unlike result(), this ignores quiet_, so a query such as ATS7? is still answered under Q1.
void Modem::info(const std::string& text) {
    std::string cr(1, static_cast<char>(s_[3]));
    std::string lf(1, static_cast<char>(s_[4]));
    emit(verbose_ ? cr + lf + text + cr + lf : text + cr + lf);
}

// With the default profile an idle modem shows CTS and DSR, 0x30, and one in a call adds DCD,
// 0xB0. RI is judged against now_, the time of the latest timed call, so it falls only once a
// later call has moved that on.
uint8_t Modem::modem_status() const {
    uint8_t st = kCts;
    if (dsr_mode_ == 0 || call_up()) st |= kDsr;
    if (dcd_mode_ == 0 || call_up()) st |= kDcd;
    if (ringing_ && ri_until_ > now_) st |= kRi;
    return st;
}

void Modem::from_dte(const uint8_t* data, size_t n, Millis now) {
    now_ = now;
    // The mode is looked at again for each byte, because a carriage return in the middle of a
    // chunk can start a dial or go back on line. The bytes after it then belong to the new mode.
    for (size_t i = 0; i < n; ++i) {
        if (mode_ == Mode::online) {
            online_byte(data[i], now);
        } else if (mode_ == Mode::dialing) {
            // A key while dialling abandons the call.
            line_.hang_up();
            mode_ = Mode::command;
            dial_deadline_ = -1;
            handshake_until_ = -1;
            early_.clear();
            result(ResultCode::no_carrier);
        } else {
            command_byte(data[i], now);
        }
    }
}

// Watches for the escape sequence while passing data on. With S12 at 50 the guard is 1000 ms: a
// '+' after a second of silence counts 1, two more at shorter gaps make 3, and tick() completes
// the escape after another silent second. An S2 above 127 turns the detection off.
void Modem::online_byte(uint8_t b, Millis now) {
    uint8_t esc = s_[2];
    if (esc <= 127 && b == esc) {
        if (plus_count_ == 0) {
            plus_count_ = (now - last_dte_ >= guard()) ? 1 : 0;
        } else if (plus_count_ < 3 && now - last_dte_ < guard()) {
            ++plus_count_;
        } else {
            // A '+' that came too late for the running sequence may itself begin a new one. A
            // fourth quick '+' lands here too and sets the count to 0, so a long row of them is
            // plain data.
            plus_count_ = (now - last_dte_ >= guard()) ? 1 : 0;
        }
    } else {
        plus_count_ = 0;
    }
    last_dte_ = now;
    // The escape characters still go out, as on any Hayes modem.
    line_.send_remote(&b, 1);
}

void Modem::command_byte(uint8_t b, Millis now) {
    // The echo comes before the byte is interpreted, so it precedes any result that byte causes.
    if (echo_) to_dte_.push_back(b);
    char c = static_cast<char>(std::toupper(b));
    if (line_buf_.empty()) {
        if (c == 'A') line_buf_ = "A";
        return;
    }
    if (line_buf_.size() == 1) {
        if (c == 'T') {
            line_buf_ = "AT";
            line_overflow_ = false;
        } else if (c == '/') {
            // "A/" repeats the last line at once, without waiting for a carriage return.
            line_buf_.clear();
            // Another 'A' keeps the editor waiting for 'T', so "AAT" still opens a command line.
            execute(last_line_, now);
        } else if (c != 'A') {
            line_buf_.clear();
        }
        return;
    }
    if (b == s_[3]) {
        std::string body = line_buf_.substr(2);
        // An overlong line is answered with ERROR and not run in part, and last_line_ keeps the
        // earlier command for "A/".
        bool overflow = line_overflow_;
        line_buf_.clear();
        line_overflow_ = false;
        if (overflow) {
            result(ResultCode::error);
            return;
        }
        last_line_ = body;
        execute(body, now);
        return;
    }
    if (b == s_[5]) {
        // The size check protects the "AT" prefix, which the substr(2) above and the length test
        // below rely on.
        if (line_buf_.size() > 2) line_buf_.pop_back();
        return;
    }
    if (b < 32 || b == 127) return;
    if (line_buf_.size() - 2 >= kMaxLine) {
        line_overflow_ = true;
        return;
    }
    line_buf_.push_back(static_cast<char>(b));
}

void Modem::execute(const std::string& line, Millis now) {
    std::vector<AtCommand> cmds;
    // The whole line is parsed before its first command runs, so a line that fails to parse
    // changes no setting.
    if (!parse_at_line(line, cmds)) {
        result(ResultCode::error);
        return;
    }
    bool sent_result = false;
    for (const AtCommand& cmd : cmds) {
        // A command that ends the line has sent its own result or will get one later, as a dial
        // does; an OK here would be one too many.
        if (!run(cmd, now, sent_result)) return;
    }
    if (!sent_result) result(ResultCode::ok);
}

bool Modem::run(const AtCommand& cmd, Millis now, bool& sent_result) {
    const std::string& n = cmd.name;
    // A command without a number counts as 0, so ATE means ATE0 and ATH means ATH0.
    int v = cmd.value < 0 ? 0 : cmd.value;
    if (n == "E") {
        echo_ = v == 1;
    } else if (n == "V") {
        verbose_ = v == 1;
    } else if (n == "Q") {
        quiet_ = v == 1;
    } else if (n == "X") {
        x_level_ = v;
    } else if (n == "&C") {
        dcd_mode_ = v;
    } else if (n == "&D") {
        dtr_mode_ = v;
    } else if (n == "&S") {
        dsr_mode_ = v;
    } else if (n == "H") {
        if (v == 0 && call_up()) drop_call(true);
    } else if (n == "Z" || n == "&F") {
        // Z hangs up before the reset, while &F restores the settings and leaves a call standing.
        if (n == "Z" && call_up()) drop_call(true);
        reset_profile();
        if (n == "Z") {
            // Sent after the reset, so the OK appears in the default format even if the old
            // profile was quiet or numeric.
            result(ResultCode::ok);
            sent_result = true;
            return false;
        }
    } else if (n == "S") {
        if (cmd.op == '=') {
            s_[static_cast<size_t>(v)] = static_cast<uint8_t>(cmd.arg < 0 ? 0 : cmd.arg);
        } else if (cmd.op == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%03u", s_[static_cast<size_t>(v)]);
            info(buf);
        }
    } else if (n == "I") {
        if (v == 0 || v == 3) info("KORVANELLE LINE BOX");
    } else if (n == "D") {
        sent_result = true;
        // Reached in the online command state: the call on hold has to be ended before another is
        // dialled.
        if (call_up()) {
            result(ResultCode::error);
            return false;
        }
        start_dial(cmd.text, now);
        return false;
    } else if (n == "A") {
        sent_result = true;
        if (ringing_) {
            answer_call(now);
        } else {
            result(ResultCode::no_carrier);
        }
        return false;
    } else if (n == "O") {
        sent_result = true;
        if (mode_ == Mode::online_command) {
            go_online(now);
            connect_result();
        } else {
            result(ResultCode::no_carrier);
        }
        return false;
    }
    // Everything else in the table is a setting without effect on this line.
    return true;
}

void Modem::start_dial(const std::string& dial, Millis now) {
    DialRequest req = parse_dial_string(dial);
    if (req.stay_in_command_mode) {
        result(ResultCode::ok);
        return;
    }
    CallTarget target{.address = req.address};
    // An address in the dial string needs no lookup. Otherwise the numbers are tried in order and
    // the first one the book knows is dialled.
    if (target.empty() && !req.numbers.empty()) line_.reread_phonebook();
    for (const std::string& number : req.numbers) {
        if (!target.empty()) break;
        target = book_.find(number);
    }
    if (target.empty()) {
        result(ResultCode::no_carrier);
        return;
    }
    if (ringing_) incoming_gone();
    // The mode has to change before dial() is called, since dial_result() ignores an outcome that
    // arrives in any other mode. S7 counts seconds: 50 sets the deadline 50000 ms ahead.
    mode_ = Mode::dialing;
    dial_deadline_ = now + Millis{s_[7]} * 1000;
    line_.dial(target);
}

void Modem::dial_result(DialOutcome outcome, Millis now) {
    now_ = now;
    // An outcome may arrive after the DTE or the deadline has already ended the attempt; it must
    // not produce a second result.
    if (mode_ != Mode::dialing) return;
    dial_deadline_ = -1;
    if (outcome != DialOutcome::connected) {
        handshake_until_ = -1;
        early_.clear();
    }
    switch (outcome) {
        case DialOutcome::connected:
            if (options_.handshake > 0) {
                // The mode stays dialing while the carrier trains, so a key still abandons the
                // call and remote data is held in early_. tick() finishes the connection.
                handshake_until_ = now + options_.handshake;
                return;
            }
            go_online(now);
            connect_result();
            return;
        case DialOutcome::busy:
            mode_ = Mode::command;
            result(ResultCode::busy);
            return;
        case DialOutcome::no_answer:
            mode_ = Mode::command;
            result(ResultCode::no_answer);
            return;
        case DialOutcome::no_dialtone:
            mode_ = Mode::command;
            result(ResultCode::no_dialtone);
            return;
        case DialOutcome::no_carrier:
            mode_ = Mode::command;
            result(ResultCode::no_carrier);
            return;
    }
}

void Modem::go_online(Millis now) {
    mode_ = Mode::online;
    plus_count_ = 0;
    // Counts as DTE activity, so a '+' right after CONNECT lacks the silence an escape needs.
    last_dte_ = now;
}

// tell_line is false when the far end hung up first and the line needs no request from here.
void Modem::drop_call(bool tell_line) {
    if (tell_line) line_.hang_up();
    mode_ = Mode::command;
    plus_count_ = 0;
    dial_deadline_ = -1;
}

void Modem::remote_data(const uint8_t* data, size_t n) {
    // In command mode the remote's bytes have nowhere to go.
    if (mode_ == Mode::online) to_dte_.insert(to_dte_.end(), data, data + n);
    constexpr size_t kEarlyLimit = 65536;
    // A chunk that would take the store past the limit is left out whole.
    if (mode_ == Mode::dialing && handshake_until_ >= 0 && early_.size() + n <= kEarlyLimit) {
        early_.insert(early_.end(), data, data + n);
    }
}

void Modem::remote_hangup(Millis now) {
    now_ = now;
    if (mode_ == Mode::dialing) {
        // The far end left during training; this way the waiting CONNECT and the held bytes are
        // discarded as well.
        dial_result(DialOutcome::no_carrier, now);
        return;
    }
    if (!call_up()) return;
    drop_call(false);
    result(ResultCode::no_carrier);
}

bool Modem::incoming_call(Millis now) {
    now_ = now;
    if (mode_ != Mode::command || ringing_) return false;
    ringing_ = true;
    rings_ = 0;
    s_[1] = 0;
    // Due at once, so the first RING comes with the next tick() and not a full interval later.
    next_ring_ = now;
    return true;
}

// Clears the ringing state only and does not tell the line; a caller that is to be let go needs
// hang_up() as well.
void Modem::incoming_gone() {
    ringing_ = false;
    next_ring_ = -1;
    ri_until_ = -1;
    rings_ = 0;
}

void Modem::answer_call(Millis now) {
    incoming_gone();
    line_.answer();
    go_online(now);
    connect_result();
}

void Modem::set_dtr(bool on, Millis now) {
    now_ = now;
    dtr_ = on;
    if (on) {
        // Repeated low reports keep the first time, so they cannot put off the action. DTR coming
        // back before the delay is over cancels it.
        dtr_low_since_ = -1;
    } else if (dtr_low_since_ < 0) {
        dtr_low_since_ = now;
    }
}

void Modem::dtr_action(Millis now) {
    dtr_low_since_ = -1;
    switch (dtr_mode_) {
        case 1:
            if (mode_ == Mode::online) {
                mode_ = Mode::online_command;
                result(ResultCode::ok);
            }
            break;
        case 2:
        case 3:
            if (mode_ == Mode::dialing) {
                line_.hang_up();
                mode_ = Mode::command;
                dial_deadline_ = -1;
                result(ResultCode::no_carrier);
            } else if (call_up()) {
                drop_call(true);
                result(ResultCode::no_carrier);
            }
            // The reset follows the result above, so that result still uses the format the DTE had
            // chosen.
            if (dtr_mode_ == 3) reset_profile();
            break;
        default:
            break;
    }
    (void)now;
}

void Modem::tick(Millis now) {
    now_ = now;
    // S25 counts hundredths of a second: 5 means DTR must stay low for 50 ms.
    if (dtr_low_since_ >= 0 && !dtr_ && now - dtr_low_since_ >= Millis{s_[25]} * 10) {
        dtr_action(now);
    }
    if (mode_ == Mode::dialing && handshake_until_ >= 0 && now >= handshake_until_) {
        handshake_until_ = -1;
        go_online(now);
        connect_result();
        // The held bytes go in after CONNECT, so the DTE does not take them for command mode
        // output.
        to_dte_.insert(to_dte_.end(), early_.begin(), early_.end());
        early_.clear();
    }
    if (mode_ == Mode::dialing && dial_deadline_ >= 0 && now >= dial_deadline_) {
        line_.hang_up();
        mode_ = Mode::command;
        dial_deadline_ = -1;
        result(ResultCode::no_carrier);
    }
    if (mode_ == Mode::online && plus_count_ == 3 && now - last_dte_ >= guard()) {
        plus_count_ = 0;
        mode_ = Mode::online_command;
        result(ResultCode::ok);
    }
    if (ringing_ && next_ring_ >= 0 && now >= next_ring_) {
        // With the defaults the rings fall at 0, 6, up to 54 seconds, and the caller is let go at
        // 60, when an eleventh would be due.
        if (rings_ >= options_.max_rings) {
            incoming_gone();
            line_.hang_up();
            return;
        }
        ++rings_;
        s_[1] = static_cast<uint8_t>(rings_);
        ri_until_ = now + options_.ring_pulse;
        next_ring_ = now + options_.ring_interval;
        result(ResultCode::ring);
        bool dtr_ok = dtr_ || dtr_mode_ < 2;
        // S0 is the ring to answer on, 0 for none; with 2 the second RING is followed by CONNECT.
        // Under &D2 and &D3 a low DTR prevents the answer.
        if (s_[0] > 0 && rings_ >= s_[0] && dtr_ok) answer_call(now);
    }
}

// The conditions mirror those in tick() and must change with them: a time reported here that
// tick() does not act on would wake the owner again and again.
Millis Modem::next_deadline() const {
    Millis best = -1;
    auto consider = [&best](Millis t) {
        if (t >= 0 && (best < 0 || t < best)) best = t;
    };
    if (dtr_low_since_ >= 0 && !dtr_) consider(dtr_low_since_ + Millis{s_[25]} * 10);
    if (mode_ == Mode::dialing) {
        consider(dial_deadline_);
        consider(handshake_until_);
    }
    if (mode_ == Mode::online && plus_count_ == 3) consider(last_dte_ + guard());
    if (ringing_) {
        consider(next_ring_);
        // The end of the RI pulse needs no action, only a wake-up so that modem_status() is read
        // again with the signal down.
        if (ri_until_ > now_) consider(ri_until_);
    }
    return best;
}

}  // namespace linebox
