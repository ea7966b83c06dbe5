// What a UART sees at the far end of its cable: bytes both ways, DTR and RTS
// out, CTS, DSR, RI and DCD in. Backends: nothing, an in-process scripted
// peer, and the socket lines (tcp:, rfc2217:, and the line boxes modem and
// direct:, which speak RFC 2217 over a local socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// The modem status inputs, in the bit positions of the UART's MSR.
namespace line_status {
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;
}  // namespace line_status

struct LineFormat {
    uint32_t bps = 0;
    uint8_t data_bits = 8;
    uint8_t parity = 0;  // 0 none, 1 odd, 2 even
    uint8_t stop_bits = 1;
    bool operator==(const LineFormat&) const = default;
};

class SerialLine {
  public:
    virtual ~SerialLine() = default;

    // Connects the far end if that has not been done yet. Cheap once done.
    virtual void open() {}
    // Bytes for the far end; a line may queue them until pump().
    virtual void write(const uint8_t* data, size_t n) = 0;
    // Received bytes waiting to be taken.
    virtual size_t available() const = 0;
    virtual size_t read(uint8_t* data, size_t max) = 0;
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual void set_format(const LineFormat& format) = 0;
    // CTS, DSR, RI and DCD as in line_status.
    virtual uint8_t modem_status() const = 0;
    // Host I/O: sends what is queued and takes in what arrived. `force` asks
    // for it now; otherwise a line may skip calls that come too close together.
    virtual void pump(bool /*force*/) {}
    // Sends what is queued now, without taking anything in.
    virtual void send_now() {}
    // A descriptor that becomes readable when data arrives, or -1.
    virtual int fd() const { return -1; }
    // False when the line holds as much as it will take in: the owner stops
    // waking on fd() until the backlog is read.
    virtual bool wants_input() const { return true; }
};

// No cable: nothing arrives, every status input is low.
class NullLine final : public SerialLine {
  public:
    void write(const uint8_t*, size_t) override {}
    size_t available() const override { return 0; }
    size_t read(uint8_t*, size_t) override { return 0; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    void set_format(const LineFormat&) override {}
    uint8_t modem_status() const override { return 0; }
};

// An in-process peer for tests and benchmarks: the test side pushes bytes and
// status, and sees what the UART sent and how it drives DTR and RTS.
class ScriptedLine final : public SerialLine {
  public:
    explicit ScriptedLine(uint8_t status = line_status::kCts | line_status::kDsr |
                                           line_status::kDcd)
        : status_(status) {}

    void write(const uint8_t* data, size_t n) override {
        sent_.insert(sent_.end(), data, data + n);
    }
    size_t available() const override { return incoming_.size(); }
    size_t read(uint8_t* data, size_t max) override;
    void set_dtr(bool on) override { dtr_ = on ? 1 : 0; }
    void set_rts(bool on) override { rts_ = on ? 1 : 0; }
    void set_format(const LineFormat& format) override { format_ = format; }
    uint8_t modem_status() const override { return status_; }

    // The peer's side.
    void peer_send(const void* data, size_t n);
    void peer_send(const std::string& text) { peer_send(text.data(), text.size()); }
    void set_status(uint8_t status) { status_ = status; }
    std::vector<uint8_t>& sent() { return sent_; }
    // -1 until the UART first drove the line, then 0 or 1.
    int dtr() const { return dtr_; }
    int rts() const { return rts_; }
    const LineFormat& format() const { return format_; }

  private:
    std::deque<uint8_t> incoming_;
    std::vector<uint8_t> sent_;
    uint8_t status_;
    int dtr_ = -1;
    int rts_ = -1;
    LineFormat format_;
};

// The far end a COM port's setting names: "" (nothing), "modem",
// "direct:HOST:PORT", "rfc2217:HOST:PORT" or "tcp:HOST:PORT". The connection
// is made on first use, so a program that never touches the port starts no
// line box. port_name ("COM1") tells two ports' line boxes apart.
std::unique_ptr<SerialLine> make_serial_line(const std::string& line_setting,
                                             const std::string& phonebook,
                                             const std::string& port_name);

// Whether a line of this kind is paced at the programmed speed by default:
// the line boxes are (a modem line carries what its speed allows), the raw
// sockets are not.
bool paced_by_default(const std::string& line_setting);

}  // namespace pc
