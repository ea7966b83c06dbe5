#include "server/session.h"

#include <algorithm>

namespace server {
namespace {

// The text of a text frame: up to its NUL, without its last CR.
std::string frame_text(std::span<const uint8_t> payload, bool strip_cr) {
    std::string t;
    for (uint8_t b : payload) {
        if (b == 0) break;
        t.push_back(static_cast<char>(b));
    }
    if (strip_cr && !t.empty() && t.back() == '\r') t.pop_back();
    return t;
}

constexpr size_t MAX_LINE = 80;

}  // namespace

Session::Session(SessionId id, SessionHost& host, const Limits& limits)
    : id_(id),
      host_(host),
      limits_(limits),
      parser_(limits.max_link_payload, limits.frame_timeout_ms) {}

void Session::start() {
    send_text(texts::GREETING);
}

void Session::send_text(std::string_view text) {
    std::string t(text);
    t += "\r\n";
    host_.send(*this, std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
}

// The state is tested before each byte because any byte may complete the password frame. If the
// 30th of 100 bytes does so and the host has not answered yet, this returns 30 and the caller
// keeps the other 70.
size_t Session::feed(std::span<const uint8_t> bytes, uint64_t now_ms) {
    size_t i = 0;
    while (i < bytes.size() && state_ != State::Checking) parser_.feed(bytes[i++], now_ms, *this);
    return i;
}

void Session::report(unsigned kind, const char* what) {
    ++fault_count_;
    // Wire faults and FaultKind share these 32 bits: StrayText is 16 and so has bit 0x10000. Kinds
    // 32 apart would share a bit, and the second would be counted but not passed on.
    const uint32_t bit = 1u << (kind & 31);
    if (reported_ & bit) return;
    reported_ |= bit;
    host_.fault(*this, what);
}

void Session::on_fault(WireFault f) {
    report(static_cast<unsigned>(f), wire_fault_name(f));
}

void Session::on_text(uint8_t b) {
    const bool identifying =
        state_ == State::Identifying || state_ == State::Pseudonym || state_ == State::LoggedOut;
    if (!identifying) {
        report_fault(FaultKind::StrayText, "stray-bytes");
        return;
    }
    if (b == '\r') {
        // Searched for anywhere in the line, since an LF left over from a CR LF stays at the front
        // of the next one.
        const bool known = line_.find(texts::IDENTIFICATION) != std::string::npos;
        const bool empty = line_.empty();
        line_.clear();
        if (known) {
            send_text(texts::WELCOME);
            state_ = State::Pseudonym;
        } else if (!empty) {
            report_fault(FaultKind::BadIdentification, "bad-identification");
            send_text(texts::GREETING);  // the client identifies itself again
        }
        return;
    }
    // At 80 bytes the older ones go and the last 40 stay, enough for a text that is still arriving
    // to be recognised.
    if (line_.size() >= MAX_LINE) line_.erase(0, line_.size() - MAX_LINE / 2);
    line_.push_back(static_cast<char>(b));
    const std::string_view call = texts::LINE_CALL;
    if (line_.size() >= call.size() &&
        line_.compare(line_.size() - call.size(), call.size(), call) == 0) {
        line_.clear();
        send_text(texts::LINE_OK);
        send_text(texts::GREETING);
    }
}

void Session::logout() {
    const bool was_in = state_ == State::LoggedIn;
    state_ = State::LoggedOut;
    line_.clear();
    failures_ = 0;
    // The host is told before pseudo_ is cleared, so it can still read who is leaving; state()
    // already says LoggedOut.
    if (was_in) host_.logged_out(*this);
    pseudo_.clear();
}

void Session::on_link_frame(uint8_t type, std::span<const uint8_t> payload) {
    // Tested ahead of the state, or a logout sent while a pseudonym is awaited would be taken for
    // the pseudonym.
    if (type == TEXT_FRAME && frame_text(payload, false) == texts::LOGOUT) {
        logout();
        return;
    }
    switch (state_) {
        case State::LoggedIn:
            host_.client_frame(*this, type, payload);
            return;
        case State::Pseudonym:
        case State::Queued:
            // A queued client sends its pseudonym again when "passe" is late.
            if (type == TEXT_FRAME) {
                pseudo_ = frame_text(payload, true);
                // Set before the host is asked, because ask_password() acts only on a Queued
                // session.
                state_ = State::Queued;
                if (host_.may_ask_password(*this)) ask_password();
                return;
            }
            break;
        case State::Password:
            if (type == TEXT_FRAME) {
                std::string text = frame_text(payload, true);
                Secret password(text);
                std::fill(text.begin(), text.end(), '\0');
                // Set before the call, so that a host answering from inside check_login() still
                // finds login_result() willing.
                state_ = State::Checking;
                host_.check_login(*this, pseudo_, std::move(password));
                return;
            }
            break;
        default:
            break;
    }
    report_fault(FaultKind::FrameBeforeLogin, "frame-before-login");
}

void Session::on_opx_frame(uint8_t dest, uint8_t source, std::span<const uint8_t> payload) {
    if (state_ != State::LoggedIn) {
        report_fault(FaultKind::OpxBeforeLogin, "opx-before-login");
        return;
    }
    host_.opx_frame(*this, dest, source, payload);
}

void Session::ask_password() {
    if (state_ != State::Queued) return;
    send_text(texts::PASSWORD);
    state_ = State::Password;
}

void Session::login_result(Outcome outcome) {
    if (state_ != State::Checking) return;
    switch (outcome) {
        case Outcome::Accepted:
            state_ = State::LoggedIn;
            send_text(texts::ACCEPTED);
            host_.logged_in(*this);
            return;
        case Outcome::Refused:
            send_text(texts::REFUSED);
            state_ = State::Pseudonym;
            if (++failures_ >= limits_.max_login_failures)
                host_.hang_up(*this, "too-many-refusals");
            return;
        case Outcome::NoCredit:
            send_text(texts::NO_CREDIT);
            state_ = State::LoggedOut;
            host_.hang_up(*this, "no-credit");
            return;
        case Outcome::Unavailable:
            state_ = State::LoggedOut;
            host_.hang_up(*this, "service-fault");
            return;
    }
}

}  // namespace server
