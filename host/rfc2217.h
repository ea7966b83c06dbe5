// Telnet with the COM port control option (RFC 2217): a codec with no I/O.
// Bytes from the socket go into feed(); data and commands come out through a
// Listener in arrival order. Everything to send is appended to out().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linebox::rfc2217 {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kNop = 241;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptComPort = 44;
}  // namespace telnet

// Sub-commands as the client sends them; the server answers with code + 100.
enum class Cmd : uint8_t {
    signature = 0,
    set_baudrate = 1,
    set_datasize = 2,
    set_parity = 3,
    set_stopsize = 4,
    set_control = 5,
    notify_linestate = 6,
    notify_modemstate = 7,
    flowcontrol_suspend = 8,
    flowcontrol_resume = 9,
    set_linestate_mask = 10,
    set_modemstate_mask = 11,
    purge_data = 12,
};
constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL.
namespace control {
constexpr uint8_t kRequestFlow = 0;
constexpr uint8_t kFlowNone = 1;
constexpr uint8_t kFlowXonXoff = 2;
constexpr uint8_t kFlowHardware = 3;
constexpr uint8_t kRequestBreak = 4;
constexpr uint8_t kBreakOn = 5;
constexpr uint8_t kBreakOff = 6;
constexpr uint8_t kRequestDtr = 7;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRequestRts = 10;
constexpr uint8_t kRtsOn = 11;
constexpr uint8_t kRtsOff = 12;
}  // namespace control

// Modem state bits: the high nibble and the deltas of a UART's modem status.
namespace modemstate {
constexpr uint8_t kDeltaCts = 0x01;
constexpr uint8_t kDeltaDsr = 0x02;
constexpr uint8_t kTrailingRi = 0x04;
constexpr uint8_t kDeltaDcd = 0x08;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;
}  // namespace modemstate

namespace parity {
constexpr uint8_t kRequest = 0;
constexpr uint8_t kNone = 1;
constexpr uint8_t kOdd = 2;
constexpr uint8_t kEven = 3;
constexpr uint8_t kMark = 4;
constexpr uint8_t kSpace = 5;
}  // namespace parity

namespace purge {
constexpr uint8_t kReceive = 1;
constexpr uint8_t kTransmit = 2;
constexpr uint8_t kBoth = 3;
}  // namespace purge

enum class Role { client, server };

// A COM port sub-command received from the peer. `cmd` is the client-side
// code whichever side sent it; `value` holds the one-byte or four-byte
// argument (baud rate in host order).
struct Command {
    Cmd cmd;
    uint32_t value;
};

class Listener {
  public:
    virtual ~Listener() = default;
    virtual void on_data(const uint8_t* data, size_t n) = 0;
    virtual void on_command(const Command& command) = 0;
    // The peer agreed to (or refused) the COM port option.
    virtual void on_com_port(bool /*enabled*/) {}
};

class Codec {
  public:
    // Longest sub-negotiation kept; longer ones are dropped whole.
    static constexpr size_t kMaxSubneg = 64;

    explicit Codec(Role role) : role_(role) {}

    // Opening offers: the client offers the COM port option, the server asks
    // for it; both ask for binary transmission both ways.
    void start();

    void feed(const uint8_t* data, size_t n, Listener& listener);

    // Data, with IAC doubled (and CR followed by NUL while not in binary).
    void send_data(const uint8_t* data, size_t n);
    // A COM port sub-command. The server side adds 100 to the code. Commands
    // whose argument is a baud rate take four bytes; all others one.
    void send_command(Cmd cmd, uint32_t value);
    // Server: the modem state, filtered by the client's mask; nothing is sent
    // when nothing is left.
    void notify_modemstate(uint8_t state);
    void notify_linestate(uint8_t state);
    // Server: the answer to a signature request.
    void send_signature(const char* text);

    std::vector<uint8_t>& out() { return out_; }
    bool com_port_enabled() const { return com_port_; }
    uint8_t modemstate_mask() const { return modemstate_mask_; }
    uint8_t linestate_mask() const { return linestate_mask_; }
    bool peer_binary() const { return peer_[telnet::kOptBinary] == Opt::yes; }
    bool own_binary() const { return own_[telnet::kOptBinary] == Opt::yes; }

  private:
    enum class State { data, cr, iac, negotiate, sb, sb_iac };

    void on_negotiation(uint8_t verb, uint8_t option, Listener& listener);
    void on_subnegotiation(Listener& listener);
    void send_verb(uint8_t verb, uint8_t option);
    void flush_data(std::vector<uint8_t>& pending, Listener& listener);

    Role role_;
    State state_ = State::data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool sb_overflow_ = false;
    std::vector<uint8_t> out_;

    // Option states, per option number: ours (we perform it) and the peer's.
    enum class Opt : uint8_t { no, yes, wanted };
    bool supports_own(uint8_t option) const;
    bool supports_peer(uint8_t option) const;
    void update_com_port(Opt before, Listener& listener);

    std::array<Opt, 256> own_{};
    std::array<Opt, 256> peer_{};
    bool com_port_ = false;
    uint8_t modemstate_mask_ = 0xFF;
    uint8_t linestate_mask_ = 0x00;
};

}  // namespace linebox::rfc2217
