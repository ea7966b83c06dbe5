/*
 * Translates between plain serial data and a Telnet stream carrying the RFC 2217 serial port
 * option, for either the client or the server end. Incoming bytes go through feed(), a state
 * machine that hands data, commands and option changes to a Listener in the order they arrived.
 * Everything outgoing, including the negotiation replies that feed() causes, is appended to out_
 * for the owner to send. Both directions share the option states in own_ and peer_, which decide
 * how CR is coded and whether the serial port option is on.
 */
#include "host/rfc2217.h"

#include <cstring>

namespace linebox::rfc2217 {

using namespace telnet;

namespace {

constexpr uint8_t kCr = 13;

// Both on_subnegotiation() and send_command() ask this for the argument's width, so the two
// directions cannot disagree about it.
bool is_four_byte(Cmd cmd) {
    return cmd == Cmd::set_baudrate;
}

}  // namespace

// The serial port option runs one way: the client performs it and the server asks for it. A client
// thus accepts DO for it and a server accepts WILL; the opposite requests are refused.
bool Codec::supports_own(uint8_t option) const {
    if (option == kOptBinary || option == kOptSga) return true;
    return option == kOptComPort && role_ == Role::client;
}

bool Codec::supports_peer(uint8_t option) const {
    if (option == kOptBinary || option == kOptSga) return true;
    return option == kOptComPort && role_ == Role::server;
}

void Codec::send_verb(uint8_t verb, uint8_t option) {
    out_.push_back(kIac);
    out_.push_back(verb);
    out_.push_back(option);
}

void Codec::start() {
    // Marks an offer as unanswered. When the reply comes, on_negotiation() sees the mark and sends
    // nothing back, since answering a reply could keep both ends confirming forever.
    own_[kOptBinary] = Opt::wanted;
    send_verb(kWill, kOptBinary);
    peer_[kOptBinary] = Opt::wanted;
    send_verb(kDo, kOptBinary);
    if (role_ == Role::client) {
        own_[kOptComPort] = Opt::wanted;
        send_verb(kWill, kOptComPort);
    } else {
        peer_[kOptComPort] = Opt::wanted;
        send_verb(kDo, kOptComPort);
        own_[kOptSga] = Opt::wanted;
        send_verb(kWill, kOptSga);
    }
}

void Codec::update_com_port(Opt before, Listener& listener) {
    Opt state = role_ == Role::client ? own_[kOptComPort] : peer_[kOptComPort];
    bool enabled = state == Opt::yes;
    if (enabled != com_port_) {
        com_port_ = enabled;
        // Reported only on a real change, so a repeated confirmation does not reach the listener
        // twice.
        listener.on_com_port(enabled);
    } else if (!enabled && before == Opt::wanted) {
        listener.on_com_port(false);  // our offer was refused
    }
}

// Replies only when a request changes something. DO for a supported option that is off sends WILL;
// the same DO after our own offer just turns it on; when it is already on, nothing happens. DONT
// is answered only if the option was on.
void Codec::on_negotiation(uint8_t verb, uint8_t option, Listener& listener) {
    // Saved before the switch changes it: afterwards, a refused offer would look the same as an
    // option that was off all along.
    Opt before = role_ == Role::client ? own_[kOptComPort] : peer_[kOptComPort];
    switch (verb) {
        case kDo:
            if (!supports_own(option)) {
                send_verb(kWont, option);
            } else if (own_[option] != Opt::yes) {
                if (own_[option] == Opt::no) send_verb(kWill, option);
                own_[option] = Opt::yes;
            }
            break;
        case kDont:
            if (own_[option] == Opt::yes) send_verb(kWont, option);
            own_[option] = Opt::no;
            break;
        case kWill:
            if (!supports_peer(option)) {
                send_verb(kDont, option);
            } else if (peer_[option] != Opt::yes) {
                if (peer_[option] == Opt::no) send_verb(kDo, option);
                peer_[option] = Opt::yes;
            }
            break;
        case kWont:
            if (peer_[option] == Opt::yes) send_verb(kDont, option);
            peer_[option] = Opt::no;
            break;
        default:
            break;
    }
    if (option == kOptComPort) update_com_port(before, listener);
}

void Codec::on_subnegotiation(Listener& listener) {
    // sb_ holds the option, the command code and the argument, with doubled IAC bytes already
    // reduced to one. Anything shorter than option and code, or for another option, is ignored.
    if (sb_.size() < 2 || sb_[0] != kOptComPort) return;
    uint8_t code = sb_[1];
    // Server codes are the client's plus kServerOffset. Each end takes only the other's range and
    // brings it down to the common Cmd values, so a command echoed back to its sender is dropped.
    if (role_ == Role::client) {
        if (code < kServerOffset) return;
        code = static_cast<uint8_t>(code - kServerOffset);
    } else if (code >= kServerOffset) {
        return;
    }
    if (code > static_cast<uint8_t>(Cmd::purge_data)) return;
    Cmd cmd = static_cast<Cmd>(code);
    const uint8_t* arg = sb_.data() + 2;
    size_t n = sb_.size() - 2;

    Command command{cmd, 0};
    if (cmd == Cmd::signature) {
        // An empty signature sent to a server is a request for its own, so the listener hears of
        // that one.
        if (role_ == Role::server && n == 0) {
            listener.on_command(command);
        }
        // A signature's text is only informative.
        return;
    }
    if (is_four_byte(cmd)) {
        // A wrong length drops the command instead of guessing a value. The bytes come high first:
        // 00 00 25 80 gives 9600.
        if (n != 4) return;
        command.value = (uint32_t{arg[0]} << 24) | (uint32_t{arg[1]} << 16) |
                        (uint32_t{arg[2]} << 8) | uint32_t{arg[3]};
    } else if (cmd == Cmd::flowcontrol_suspend || cmd == Cmd::flowcontrol_resume) {
        // No argument.
    } else {
        if (n != 1) return;
        command.value = arg[0];
    }
    if (role_ == Role::server) {
        // The server keeps the masks here, because notify_modemstate() and notify_linestate()
        // filter by them, and confirms them itself. The listener still receives the command
        // afterwards.
        if (cmd == Cmd::set_modemstate_mask) {
            modemstate_mask_ = static_cast<uint8_t>(command.value);
            send_command(cmd, command.value);
        } else if (cmd == Cmd::set_linestate_mask) {
            linestate_mask_ = static_cast<uint8_t>(command.value);
            send_command(cmd, command.value);
        }
    }
    listener.on_command(command);
}

// Called ahead of each negotiation or command, so that data sent before a change of line settings
// reaches the listener before that change.
void Codec::flush_data(std::vector<uint8_t>& pending, Listener& listener) {
    if (pending.empty()) return;
    listener.on_data(pending.data(), pending.size());
    pending.clear();
}

// The state outlives the call, so a sequence may be split anywhere between two reads. Only plain
// data is gathered locally, and it is handed over before returning.
void Codec::feed(const uint8_t* data, size_t n, Listener& listener) {
    std::vector<uint8_t> pending;
    pending.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        switch (state_) {
            case State::cr:
                // The CR itself was already delivered, so only a following NUL is swallowed. Any
                // other byte is handled as ordinary input, which keeps CR LF whole and still
                // recognises an IAC here.
                state_ = State::data;
                // NVT sends a bare CR as CR NUL.
                if (b == 0) break;
                [[fallthrough]];
            case State::data:
                if (b == kIac) {
                    state_ = State::iac;
                } else {
                    pending.push_back(b);
                    if (b == kCr && !peer_binary()) state_ = State::cr;
                }
                break;
            case State::iac:
                state_ = State::data;
                if (b == kIac) {
                    pending.push_back(kIac);
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    state_ = State::negotiate;
                } else if (b == kSb) {
                    sb_.clear();
                    sb_overflow_ = false;
                    state_ = State::sb;
                }
                // Anything else (NOP, SE alone, GA, AYT...) means nothing here.
                break;
            case State::negotiate:
                state_ = State::data;
                flush_data(pending, listener);
                on_negotiation(verb_, b, listener);
                break;
            case State::sb:
                if (b == kIac) {
                    state_ = State::sb_iac;
                } else if (sb_.size() < kMaxSubneg) {
                    sb_.push_back(b);
                } else {
                    // Further bytes are dropped but the end is still looked for. The whole command
                    // is then discarded, as a truncated one could pass for a valid shorter one.
                    sb_overflow_ = true;
                }
                break;
            case State::sb_iac:
                if (b == kIac) {
                    if (sb_.size() < kMaxSubneg) {
                        sb_.push_back(kIac);
                    } else {
                        sb_overflow_ = true;
                    }
                    state_ = State::sb;
                } else if (b == kSe) {
                    state_ = State::data;
                    flush_data(pending, listener);
                    if (!sb_overflow_) on_subnegotiation(listener);
                    sb_.clear();
                } else {
                    // A sub-negotiation cut short by another command: drop it
                    // and read that command.
                    sb_.clear();
                    state_ = State::iac;
                    // Steps back so that the loop reads this byte again as the one after IAC. At i
                    // == 0 the unsigned index wraps and the loop's increment brings it back to 0.
                    --i;
                }
                break;
        }
    }
    flush_data(pending, listener);
}

void Codec::send_data(const uint8_t* data, size_t n) {
    // CR stuffing depends on our own sending direction, while feed() looks at the peer's; the two
    // can differ. Outside binary mode 41 FF 0D goes out as 41 FF FF 0D 00.
    bool nvt_cr = !own_binary();
    for (size_t i = 0; i < n; ++i) {
        out_.push_back(data[i]);
        if (data[i] == kIac) {
            out_.push_back(kIac);
        } else if (data[i] == kCr && nvt_cr) {
            out_.push_back(0);
        }
    }
}

void Codec::send_command(Cmd cmd, uint32_t value) {
    out_.push_back(kIac);
    out_.push_back(kSb);
    out_.push_back(kOptComPort);
    uint8_t code = static_cast<uint8_t>(cmd);
    if (role_ == Role::server) code = static_cast<uint8_t>(code + kServerOffset);
    out_.push_back(code);
    // An argument byte of 255 must be doubled, or the receiver would take it for the start of the
    // closing IAC SE.
    auto put = [this](uint8_t b) {
        out_.push_back(b);
        if (b == kIac) out_.push_back(kIac);
    };
    if (is_four_byte(cmd)) {
        put(static_cast<uint8_t>(value >> 24));
        put(static_cast<uint8_t>(value >> 16));
        put(static_cast<uint8_t>(value >> 8));
        put(static_cast<uint8_t>(value));
    } else if (cmd != Cmd::signature && cmd != Cmd::flowcontrol_suspend &&
               cmd != Cmd::flowcontrol_resume) {
        put(static_cast<uint8_t>(value));
    }
    out_.push_back(kIac);
    out_.push_back(kSe);
}

// Sends the text without its NUL. An empty text from a client is the form that a server's
// on_subnegotiation() treats as a request.
void Codec::send_signature(const char* text) {
    out_.push_back(kIac);
    out_.push_back(kSb);
    out_.push_back(kOptComPort);
    uint8_t code = static_cast<uint8_t>(Cmd::signature);
    if (role_ == Role::server) code = static_cast<uint8_t>(code + kServerOffset);
    out_.push_back(code);
    for (size_t i = 0, n = std::strlen(text); i < n; ++i) {
        out_.push_back(static_cast<uint8_t>(text[i]));
        if (static_cast<uint8_t>(text[i]) == kIac) out_.push_back(kIac);
    }
    out_.push_back(kIac);
    out_.push_back(kSe);
}

// Sends just the bits the client asked for: state B0h with mask 80h goes out as 80h, and with mask
// 40h nothing is sent. A state of 0 is never sent.
void Codec::notify_modemstate(uint8_t state) {
    uint8_t v = state & modemstate_mask_;
    if (v != 0) send_command(Cmd::notify_modemstate, v);
}

void Codec::notify_linestate(uint8_t state) {
    uint8_t v = state & linestate_mask_;
    if (v != 0) send_command(Cmd::notify_linestate, v);
}

}  // namespace linebox::rfc2217
