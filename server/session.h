// One connection's state: the login dialogue, then the logged-in traffic,
// until the player logs out or the line drops. Owns no socket; everything it
// does to the outside goes through its host.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/input_parser.h"
#include "server/passwords.h"
#include "server/relay.h"

namespace server {

class Session;

class SessionHost {
  public:
    virtual ~SessionHost() = default;
    virtual void send(Session& s, std::span<const uint8_t> bytes) = 0;
    // A pseudonym has come (or come again while it waits): true to ask for
    // the password now; false when the host calls Session::ask_password later.
    virtual bool may_ask_password(Session& s) = 0;
    // Later answered with Session::login_result.
    virtual void check_login(Session& s, const std::string& pseudo, Secret password) = 0;
    virtual void client_frame(Session& s, uint8_t type, std::span<const uint8_t> payload) = 0;
    virtual void opx_frame(Session& s, uint8_t dest, uint8_t source,
                           std::span<const uint8_t> payload) = 0;
    virtual void logged_in(Session& s) = 0;
    virtual void logged_out(Session& s) = 0;
    // Close the connection once what was sent has left.
    virtual void hang_up(Session& s, const char* reason) = 0;
    // A fault of the peer's, reported the first time each kind happens.
    virtual void fault(Session& s, const char* what) = 0;
};

// The texts of the login dialogue.
namespace texts {
inline constexpr std::string_view GREETING = "etablie";
inline constexpr std::string_view IDENTIFICATION = "DIVEZEDIZO1.3";
inline constexpr std::string_view WELCOME = "bienvenue";
inline constexpr std::string_view PASSWORD = "passe";
inline constexpr std::string_view ACCEPTED = "Bon fun";
inline constexpr std::string_view REFUSED = "incorrect";
inline constexpr std::string_view NO_CREDIT = "insuffisant";
inline constexpr std::string_view LOGOUT = "*RACR\n";
// What a direct line's far end says after the client's "RING" "CONNECT".
inline constexpr std::string_view LINE_CALL = "CONNECT";
inline constexpr std::string_view LINE_OK = "OK";
}  // namespace texts

class Session : private InputSink {
  public:
    // Queued: the pseudonym waits for room among the logins being checked.
    enum class State { Identifying, Pseudonym, Queued, Password, Checking, LoggedIn, LoggedOut };
    // Unavailable: the server could not check or make the account. The
    // dialogue has no word for it; without an answer the client tells its
    // player that the exchange failed, and the call is hung up.
    enum class Outcome { Accepted, Refused, NoCredit, Unavailable };

    struct Limits {
        size_t max_link_payload = 16384;
        uint32_t frame_timeout_ms = 2000;
        uint32_t max_login_failures = 4;
    };

    Session(SessionId id, SessionHost& host, const Limits& limits);

    // Sends the greeting.
    void start();
    // Takes bytes until the session must wait for a login check; returns how
    // many it took. The rest is to be given again after login_result.
    size_t feed(std::span<const uint8_t> bytes, uint64_t now_ms);
    void login_result(Outcome outcome);
    // Asks a Queued session for its password.
    void ask_password();
    // Lets a half frame go once its gap has passed.
    void tick(uint64_t now_ms) { parser_.expire(now_ms, *this); }

    // Frames behind this receive marker are taken as well as behind the
    // common send marker (for drivers that send behind their own).
    void set_own_marker(std::optional<uint16_t> m) { parser_.set_own_marker(m); }

    SessionId id() const { return id_; }
    State state() const { return state_; }
    const std::string& pseudo() const { return pseudo_; }
    bool in_frame() const { return parser_.in_frame(); }
    uint64_t frame_deadline() const { return parser_.deadline(); }
    uint32_t faults() const { return fault_count_; }

    // Texts of the dialogue go out followed by CR LF.
    void send_text(std::string_view text);

    // Kinds of fault that are reported once per session.
    enum class FaultKind : unsigned {
        StrayText = 16,
        FrameBeforeLogin,
        OpxBeforeLogin,
        BadIdentification,
        OpxNotInGame,
        OpxNoSuchStation,
        OpxSourceMismatch,
        OutputFull,
        UnhandledFrame,
        OverBudget,
        SlowReader,
        OpxDuringTransfer,
    };
    // Counts the fault; tells the host only the first time of each kind.
    void report_fault(FaultKind kind, const char* what) {
        report(static_cast<unsigned>(kind), what);
    }

  private:
    void on_text(uint8_t b) override;
    void on_link_frame(uint8_t type, std::span<const uint8_t> payload) override;
    void on_opx_frame(uint8_t dest, uint8_t source, std::span<const uint8_t> payload) override;
    void on_fault(WireFault f) override;
    void report(unsigned kind, const char* what);
    void logout();

    SessionId id_;
    SessionHost& host_;
    Limits limits_;
    InputParser parser_;
    State state_ = State::Identifying;
    std::string line_;  // text since the last CR, while identifying
    std::string pseudo_;
    uint32_t failures_ = 0;
    uint32_t reported_ = 0;  // one bit per kind of fault already reported
    uint32_t fault_count_ = 0;
};

}  // namespace server
