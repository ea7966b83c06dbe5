// A Hayes-compatible modem whose telephone line is a TCP connection. It sees
// the DTE side (bytes, DTR, speed) and asks its Line to dial, answer and hang
// up. Time comes in from outside (milliseconds), so it runs the same under a
// test's clock and the line box's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "linebox/at_command.h"
#include "linebox/phonebook.h"

namespace linebox {

using Millis = int64_t;

// How a dial attempt ended, as the line saw it.
enum class DialOutcome { connected, busy, no_carrier, no_answer, no_dialtone };

enum class ResultCode : uint8_t {
    ok = 0,
    connect = 1,
    ring = 2,
    no_carrier = 3,
    error = 4,
    no_dialtone = 6,
    busy = 7,
    no_answer = 8,
};

// The text and number a result has (CONNECT with a speed has its own number).
std::string result_text(ResultCode code);
int connect_code(uint32_t speed);

class ModemLine {
  public:
    virtual ~ModemLine() = default;
    // Reach the target; the answer comes back through Modem::dial_result.
    virtual void dial(const CallTarget& target) = 0;
    virtual void answer() = 0;
    virtual void hang_up() = 0;
    virtual void send_remote(const uint8_t* data, size_t n) = 0;
    // A dial is about to look numbers up: the phone book's file may have been
    // edited since the last one.
    virtual void reread_phonebook() {}
};

class Modem {
  public:
    struct Options {
        uint32_t line_speed = 0;      // CONNECT speed; 0 reports the DTE speed
        Millis ring_interval = 6000;  // between two RINGs
        Millis ring_pulse = 2000;     // how long RI stays up per ring
        int max_rings = 10;           // unanswered rings before the caller is let go
        Millis handshake = 0;         // carrier training after the far end answers
    };

    Modem(ModemLine& line, const Phonebook& book, Options options);

    // From the DTE.
    void from_dte(const uint8_t* data, size_t n, Millis now);
    void set_dtr(bool on, Millis now);
    void set_dte_speed(uint32_t bps) { dte_speed_ = bps ? bps : dte_speed_; }

    // From the telephone line.
    void dial_result(DialOutcome outcome, Millis now);
    void remote_data(const uint8_t* data, size_t n);
    void remote_hangup(Millis now);
    // An incoming call: false when the modem is busy and it must be refused.
    bool incoming_call(Millis now);
    void incoming_gone();

    void tick(Millis now);
    // The next time tick() has something to do, or -1.
    Millis next_deadline() const;

    // Bytes for the DTE; the caller takes them.
    std::vector<uint8_t>& to_dte() { return to_dte_; }
    // CTS, DSR, RI and DCD in the bits of a UART's modem status register.
    uint8_t modem_status() const;

    enum class Mode { command, dialing, online, online_command };
    Mode mode() const { return mode_; }
    bool ringing() const { return ringing_; }
    bool call_up() const { return mode_ == Mode::online || mode_ == Mode::online_command; }
    // Dialling, ringing or in a call: the line box must stay.
    bool busy() const { return mode_ != Mode::command || ringing_; }
    uint8_t sreg(int n) const { return s_[static_cast<size_t>(n)]; }

    static constexpr size_t kMaxLine = 255;

  private:
    void reset_profile();
    void command_byte(uint8_t b, Millis now);
    void online_byte(uint8_t b, Millis now);
    void execute(const std::string& line, Millis now);
    // False when the rest of the line must not run (D, A, O, Z, or an error).
    bool run(const AtCommand& cmd, Millis now, bool& sent_result);
    void result(ResultCode code);
    void connect_result();
    void info(const std::string& text);
    void emit(const std::string& text);
    void drop_call(bool tell_line);
    void go_online(Millis now);
    void start_dial(const std::string& dial, Millis now);
    void answer_call(Millis now);
    void dtr_action(Millis now);
    Millis guard() const { return Millis{s_[12]} * 20; }

    ModemLine& line_;
    const Phonebook& book_;
    Options options_;

    std::array<uint8_t, 256> s_{};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int x_level_ = 4;
    int dcd_mode_ = 1;  // &C
    int dtr_mode_ = 2;  // &D
    int dsr_mode_ = 0;  // &S

    Mode mode_ = Mode::command;
    uint32_t dte_speed_ = 9600;
    std::vector<uint8_t> to_dte_;
    std::string line_buf_;
    bool line_overflow_ = false;
    std::string last_line_;

    Millis dial_deadline_ = -1;
    // While the modems train: when CONNECT comes, and what the far end has
    // already said (it reaches the DTE after CONNECT).
    Millis handshake_until_ = -1;
    std::vector<uint8_t> early_;

    // Escape sequence: '+' count and the time of the last DTE byte on line.
    int plus_count_ = 0;
    Millis last_dte_ = 0;

    bool dtr_ = true;
    Millis dtr_low_since_ = -1;

    bool ringing_ = false;
    int rings_ = 0;
    Millis next_ring_ = -1;
    Millis ri_until_ = -1;
    Millis now_ = 0;
};

}  // namespace linebox
