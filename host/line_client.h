// The UART's side of a serial line: data one way and the other, DTR and RTS
// out, CTS, DSR, RI and DCD in. The far end is a line box or any RFC 2217
// server ("unix:PATH", "rfc2217:HOST:PORT"), or a plain TCP connection
// ("tcp:HOST:PORT") whose carrier is up while it is connected.
// Nothing blocks: the owner calls pump() from its idle loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "host/net.h"
#include "host/rfc2217.h"

namespace linebox {

class LineClient : private rfc2217::Listener {
  public:
    // Unread received bytes beyond this stop reading from the socket, so a
    // flooding peer is held back by TCP instead of filling memory.
    static constexpr size_t kMaxReceived = 64 * 1024;

    LineClient() = default;
    ~LineClient() override;
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool open(const std::string& line_setting, std::string& error);
    // Leaves the far end as it is (DTR stays where it was): the call survives.
    void close();
    bool is_open() const { return kind_ != Kind::none; }
    // Still talking to the far end (a tcp: line may be between connections).
    bool connected() const { return stream_.open(); }

    // Moves bytes both ways without waiting more than timeout_ms.
    void pump(int timeout_ms = 0);
    int fd() const { return stream_.fd(); }

    void write(const uint8_t* data, size_t n);
    size_t available() const { return received_.size(); }
    size_t read(uint8_t* data, size_t max);

    // Sent only when they change, so that a new program's first register
    // writes decide what the far end sees.
    void set_dtr(bool on);
    void set_rts(bool on);
    void set_baud(uint32_t bps);
    // Data bits 5..8, parity 0 none / 1 odd / 2 even, stop bits 1 or 2.
    void set_format(uint8_t data_bits, uint8_t parity, uint8_t stop_bits);

    // CTS (10h), DSR (20h), RI (40h) and DCD (80h), as in a modem status register.
    uint8_t modem_status() const { return status_; }

  private:
    enum class Kind { none, rfc2217, tcp };

    void on_data(const uint8_t* data, size_t n) override;
    void on_command(const rfc2217::Command& command) override;
    void on_com_port(bool enabled) override;
    bool connect_now(std::string& error);
    void lost();
    void send_settings();
    void send_format();
    void flush_codec();

    Kind kind_ = Kind::none;
    std::string unix_path_;
    std::string host_;
    uint16_t port_ = 0;
    net::Stream stream_;
    std::unique_ptr<rfc2217::Codec> codec_;
    std::deque<uint8_t> received_;
    uint8_t status_ = 0;
    bool got_status_ = false;
    int dtr_ = -1;  // -1: never set
    int rts_ = -1;
    uint32_t baud_ = 0;
    uint8_t data_bits_ = 0, parity_ = 0, stop_bits_ = 0;
    int64_t next_retry_ms_ = 0;
};

}  // namespace linebox
