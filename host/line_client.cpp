/*
 * Connects a serial port to its far end, either over RFC 2217, through a codec that mixes data
 * with commands, or over plain TCP. open makes the first connection; afterwards pump must be
 * called regularly, since it receives, sends what is pending and reconnects after a loss. Received
 * data gathers in received_ until read takes it. The setters store a value and, with a codec, send
 * it at once; connect_now repeats the stored values on a new connection.
 */
#include "host/line_client.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace linebox {

namespace {

namespace ms = rfc2217::modemstate;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kFirstStatusWaitMs = 300;
constexpr int64_t kRetryMs = 1000;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LineClient::~LineClient() {
    close();
}

bool LineClient::open(const std::string& line_setting, std::string& error) {
    close();
    std::string rest;
    if (line_setting.rfind("unix:", 0) == 0) {
        kind_ = Kind::rfc2217;
        unix_path_ = line_setting.substr(5);
    } else if (line_setting.rfind("rfc2217:", 0) == 0) {
        kind_ = Kind::rfc2217;
        rest = line_setting.substr(8);
    } else if (line_setting.rfind("tcp:", 0) == 0) {
        kind_ = Kind::tcp;
        rest = line_setting.substr(4);
    } else {
        error = "unknown line " + line_setting + " (unix:PATH, rfc2217:HOST:PORT or tcp:HOST:PORT)";
        return false;
    }
    if (unix_path_.empty() && !net::split_host_port(rest, host_, port_)) {
        error = "bad address in " + line_setting + " (HOST:PORT expected)";
        kind_ = Kind::none;
        return false;
    }
    if (!connect_now(error)) {
        // Back to Kind::none: a first connection that fails is not retried by pump.
        close();
        return false;
    }
    if (kind_ == Kind::rfc2217) {
        // The far end tells its modem lines at once; wait a moment for them so
        // that the first look at the carrier is right.
        int64_t until = now_ms() + kFirstStatusWaitMs;
        while (stream_.open() && !got_status_ && now_ms() < until) pump(10);
    }
    return true;
}

bool LineClient::connect_now(std::string& error) {
    int fd = unix_path_.empty() ? net::tcp_connect_wait(host_, port_, kConnectTimeoutMs, error)
                                : net::unix_connect(unix_path_, error);
    if (fd < 0) return false;
    stream_ = net::Stream(fd);
    got_status_ = false;
    if (kind_ == Kind::tcp) {
        // There are no wires to ask about, so an open TCP connection counts as carrier.
        status_ = ms::kCts | ms::kDsr | ms::kDcd;
        return true;
    }
    // Until told otherwise, a serial server's CTS and DSR are taken as up.
    status_ = ms::kCts | ms::kDsr;
    // A new codec for a new connection, as option negotiation begins again.
    codec_ = std::make_unique<rfc2217::Codec>(rfc2217::Role::client);
    codec_->start();
    send_settings();
    flush_codec();
    return stream_.flush();
}

void LineClient::close() {
    stream_.close();
    codec_.reset();
    received_.clear();
    kind_ = Kind::none;
    unix_path_.clear();
    host_.clear();
    status_ = 0;
    dtr_ = rts_ = -1;
    baud_ = 0;
    data_bits_ = parity_ = stop_bits_ = 0;
}

// Unlike close, keeps the address, the settings and the bytes not yet read, so that pump can
// connect again, after a second at the earliest.
void LineClient::lost() {
    stream_.close();
    codec_.reset();
    status_ = 0;
    next_retry_ms_ = now_ms() + kRetryMs;
}

// Moves the codec's output to the stream; the caller still has to flush the stream.
void LineClient::flush_codec() {
    if (codec_ && !codec_->out().empty()) {
        stream_.write(codec_->out());
        codec_->out().clear();
    }
}

void LineClient::send_settings() {
    if (!codec_) return;
    namespace ctl = rfc2217::control;
    // 0 for speed and format and -1 for DTR and RTS mean not set yet; such values are not sent.
    if (baud_) codec_->send_command(rfc2217::Cmd::set_baudrate, baud_);
    if (data_bits_) send_format();
    if (dtr_ >= 0)
        codec_->send_command(rfc2217::Cmd::set_control, dtr_ ? ctl::kDtrOn : ctl::kDtrOff);
    if (rts_ >= 0)
        codec_->send_command(rfc2217::Cmd::set_control, rts_ ? ctl::kRtsOn : ctl::kRtsOff);
}

void LineClient::send_format() {
    // 0 is none and 1 is odd; other values count as even.
    uint8_t p = parity_ == 0   ? rfc2217::parity::kNone
                : parity_ == 1 ? rfc2217::parity::kOdd
                               : rfc2217::parity::kEven;
    codec_->send_command(rfc2217::Cmd::set_datasize, data_bits_);
    codec_->send_command(rfc2217::Cmd::set_parity, p);
    codec_->send_command(rfc2217::Cmd::set_stopsize, stop_bits_);
}

void LineClient::pump(int timeout_ms) {
    if (kind_ == Kind::none) return;
    if (!stream_.open()) {
        // Between connections: try again now and then while DTR asks for a line.
        if (dtr_ != 0 && now_ms() >= next_retry_ms_) {
            std::string ignored;
            // A failed try goes through lost, which sets the next one a second ahead. DTR not set
            // yet, -1, also permits a try.
            if (!connect_now(ignored)) lost();
        }
        if (!stream_.open()) return;
    }
    // With the buffer full, nothing is read: the data waits in the socket and in time holds the
    // sender back.
    short ev = received_.size() < kMaxReceived ? POLLIN : 0;
    if (stream_.pending()) ev |= POLLOUT;
    pollfd p{stream_.fd(), ev, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    std::vector<uint8_t> buf;
    bool alive = true;
    if (ev & POLLIN) alive = stream_.read_some(buf, kMaxReceived - received_.size());
    // Whatever was read is handled before lost runs, even if the connection has ended.
    if (!buf.empty()) {
        if (codec_) {
            // Calls back into on_data, on_command and on_com_port, and may leave replies in the
            // codec, hence the flush.
            codec_->feed(buf.data(), buf.size(), *this);
            flush_codec();
        } else {
            received_.insert(received_.end(), buf.begin(), buf.end());
        }
    }
    if (alive) alive = stream_.flush();
    if (!alive) lost();
}

void LineClient::write(const uint8_t* data, size_t n) {
    // Between connections the bytes are dropped, not kept for the next one.
    if (!stream_.open()) return;
    if (codec_) {
        codec_->send_data(data, n);
        flush_codec();
    } else {
        stream_.write(data, n);
    }
    if (!stream_.flush()) lost();
}

size_t LineClient::read(uint8_t* data, size_t max) {
    size_t n = max < received_.size() ? max : received_.size();
    std::copy_n(received_.begin(), n, data);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void LineClient::set_dtr(bool on) {
    if (dtr_ == (on ? 1 : 0)) return;
    dtr_ = on ? 1 : 0;
    if (kind_ == Kind::tcp) {
        // A plain TCP line has no wires: dropping DTR ends the connection.
        if (!on && stream_.open()) lost();
        // Clears the wait that lost set, so the next pump connects at once.
        if (on) next_retry_ms_ = 0;
        return;
    }
    if (codec_) {
        namespace ctl = rfc2217::control;
        codec_->send_command(rfc2217::Cmd::set_control, on ? ctl::kDtrOn : ctl::kDtrOff);
        flush_codec();
        if (!stream_.flush()) lost();
    }
}

// Over plain TCP there is no codec, so the value is just stored.
void LineClient::set_rts(bool on) {
    if (rts_ == (on ? 1 : 0)) return;
    rts_ = on ? 1 : 0;
    if (codec_) {
        namespace ctl = rfc2217::control;
        codec_->send_command(rfc2217::Cmd::set_control, on ? ctl::kRtsOn : ctl::kRtsOff);
        flush_codec();
        if (!stream_.flush()) lost();
    }
}

void LineClient::set_baud(uint32_t bps) {
    // A repeated value sends nothing; a change made between connections is sent by send_settings.
    if (bps == baud_) return;
    baud_ = bps;
    if (codec_) {
        codec_->send_command(rfc2217::Cmd::set_baudrate, bps);
        flush_codec();
        if (!stream_.flush()) lost();
    }
}

void LineClient::set_format(uint8_t data_bits, uint8_t parity, uint8_t stop_bits) {
    if (data_bits == data_bits_ && parity == parity_ && stop_bits == stop_bits_) return;
    data_bits_ = data_bits;
    parity_ = parity;
    stop_bits_ = stop_bits;
    if (codec_) {
        send_format();
        flush_codec();
        if (!stream_.flush()) lost();
    }
}

void LineClient::on_data(const uint8_t* data, size_t n) {
    received_.insert(received_.end(), data, data + n);
}

void LineClient::on_command(const rfc2217::Command& command) {
    if (command.cmd == rfc2217::Cmd::notify_modemstate) {
        // The upper four bits are the levels of the lines, the lower four tell which changed: 0xB1
        // becomes 0xB0.
        status_ = static_cast<uint8_t>(command.value) & 0xF0;
        got_status_ = true;
    }
}

void LineClient::on_com_port(bool enabled) {
    // A server that refuses the option gives no modem lines: take them as up.
    if (!enabled) {
        status_ = ms::kCts | ms::kDsr | ms::kDcd;
        // Ends the wait in open, as no modem state will come.
        got_status_ = true;
    }
}

}  // namespace linebox
