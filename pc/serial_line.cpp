#include "pc/serial_line.h"

#include <chrono>
#include <cstdio>

#include "host/hop_trace.h"
#include "host/launch.h"
#include "host/line_client.h"

namespace pc {

namespace {

// Host I/O is a system call; the machine polls far more often than a line
// can usefully be looked at, so calls closer together than this are skipped.
constexpr uint64_t kPumpIntervalNs = 20'000;
// Queued output is sent once this much has gathered, even between pumps.
constexpr size_t kSendChunk = 16384;
// An unforced pump sends a smaller backlog only once it has waited this long:
// a system call per few bytes would cap the line far below its goal.
constexpr uint64_t kSendDelayNs = 250'000;
// How often a line whose line box went away looks for (or starts) a new one.
constexpr uint64_t kReviveIntervalNs = 1'000'000'000;

uint64_t host_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A line reached through a socket: a raw TCP peer, an RFC 2217 server, or a
// line box found or started for the port.
class SocketLine final : public SerialLine {
  public:
    SocketLine(std::string line_setting, std::string phonebook, std::string port_name)
        : line_setting_(std::move(line_setting)),
          phonebook_(std::move(phonebook)),
          port_(std::move(port_name)) {}

    ~SocketLine() override {
        // What the program sent last still goes out; DTR stays as it was, so
        // the call outlives the program.
        flush();
        client_.close();
    }

    void open() override {
        if (tried_) return;
        tried_ = true;
        std::string address = line_setting_;
        std::string error;
        if (own_linebox()) {
            if (!linebox::linebox_ensure(line_setting_, phonebook_, address, error, port_)) {
                report(error);
                return;
            }
        }
        if (!client_.open(address, error)) {
            report(error);
            return;
        }
        if (dtr_ >= 0) client_.set_dtr(dtr_ == 1);
        if (rts_ >= 0) client_.set_rts(rts_ == 1);
        if (format_.bps) apply_format();
    }

    void write(const uint8_t* data, size_t n) override {
        if (!client_.is_open()) return;
        out_.insert(out_.end(), data, data + n);
        if (out_.size() >= kSendChunk) flush();
    }

    size_t available() const override { return client_.available(); }
    size_t read(uint8_t* data, size_t max) override { return client_.read(data, max); }

    void set_dtr(bool on) override {
        bool rising = on && dtr_ != 1;
        dtr_ = on ? 1 : 0;
        // A port that could not be reached is tried again each time a program
        // raises DTR, as a modem is switched on before it is dialled.
        if (rising && !client_.is_open() && tried_) {
            tried_ = false;
            open();
            return;
        }
        if (rising) revive_ns_ = 0;
        if (client_.is_open()) client_.set_dtr(on);
    }

    void set_rts(bool on) override {
        rts_ = on ? 1 : 0;
        if (client_.is_open()) client_.set_rts(on);
    }

    void set_format(const LineFormat& format) override {
        format_ = format;
        if (client_.is_open()) apply_format();
    }

    uint8_t modem_status() const override { return client_.is_open() ? client_.modem_status() : 0; }

    void pump(bool force) override {
        if (!client_.is_open()) return;
        // The interval is checked at every call: a look that comes from a
        // child's call has cost a hand-off between processes already, and
        // skipping some of them would leave the line unread for as many.
        uint64_t now = host_ns();
        if (!force && now - last_pump_ns_ < kPumpIntervalNs) return;
        last_pump_ns_ = now;
        if (!out_.empty()) {
            if (out_queued_ns_ == 0) out_queued_ns_ = now;
            if (force || now - out_queued_ns_ >= kSendDelayNs) flush();
        }
        revive(now);
        size_t had = client_.available();
        client_.pump(0);
        if (hop_trace::on() && client_.available() != had)
            hop_trace::event("pc.in", static_cast<long>(client_.available() - had));
    }

    void send_now() override { flush(); }

    int fd() const override { return client_.is_open() ? client_.fd() : -1; }
    bool wants_input() const override {
        return client_.available() < linebox::LineClient::kMaxReceived;
    }

  private:
    bool own_linebox() const {
        return line_setting_ == "modem" || starts_with(line_setting_, "direct:");
    }

    // A line box that died (killed, or ended by its host) leaves its socket
    // with nobody behind it, and the line would stay dead for good: while a
    // program holds DTR up, a new one is found or started, as at the first
    // open, and the client's own retries connect to it.
    void revive(uint64_t now) {
        if (!own_linebox() || client_.connected() || dtr_ != 1 || now < revive_ns_) return;
        revive_ns_ = now + kReviveIntervalNs;
        std::string address, error;
        if (!linebox::linebox_ensure(line_setting_, phonebook_, address, error, port_))
            report(error);
    }

    void flush() {
        out_queued_ns_ = 0;
        if (out_.empty()) return;
        hop_trace::event("pc.out", static_cast<long>(out_.size()));
        if (client_.is_open()) client_.write(out_.data(), out_.size());
        out_.clear();
    }

    void apply_format() {
        client_.set_baud(format_.bps);
        client_.set_format(format_.data_bits, format_.parity, format_.stop_bits);
    }

    void report(const std::string& error) {
        std::fprintf(stderr, "pc: %s: %s\n", port_.c_str(), error.c_str());
    }

    std::string line_setting_;
    std::string phonebook_;
    std::string port_;
    linebox::LineClient client_;
    bool tried_ = false;
    int dtr_ = -1;
    int rts_ = -1;
    LineFormat format_;
    std::vector<uint8_t> out_;
    uint64_t last_pump_ns_ = 0;
    // When the pumps first saw the backlog in out_ (0: none seen yet).
    uint64_t out_queued_ns_ = 0;
    // When a lost line box may next be looked for.
    uint64_t revive_ns_ = 0;
};

}  // namespace

size_t ScriptedLine::read(uint8_t* data, size_t max) {
    size_t n = 0;
    while (n < max && !incoming_.empty()) {
        data[n++] = incoming_.front();
        incoming_.pop_front();
    }
    return n;
}

void ScriptedLine::peer_send(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    incoming_.insert(incoming_.end(), p, p + n);
}

std::unique_ptr<SerialLine> make_serial_line(const std::string& line_setting,
                                             const std::string& phonebook,
                                             const std::string& port_name) {
    if (line_setting.empty()) return std::make_unique<NullLine>();
    return std::make_unique<SocketLine>(line_setting, phonebook, port_name);
}

bool paced_by_default(const std::string& line_setting) {
    return line_setting == "modem" || starts_with(line_setting, "direct:");
}

}  // namespace pc
