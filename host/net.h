// Small socket helpers for the line box and its clients: addresses, listening,
// non-blocking connects, and a socket with a bounded output buffer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace linebox::net {

// "HOST:PORT", "[V6ADDR]:PORT" or, for a place to listen on, also a bare
// "PORT" and port 0 (any free port).
bool split_host_port(const std::string& text, std::string& host, uint16_t& port,
                     bool for_listening = false);

// What a connect attempt came to.
enum class ConnectResult { pending, connected, refused, unreachable, failed };

// Starts a non-blocking TCP connect to HOST:PORT (names resolved now, first
// address that starts wins). Returns the fd, or -1 with `result` set.
int tcp_connect_start(const std::string& host, uint16_t port, ConnectResult& result);
// After the fd became writable: the outcome of the connect.
ConnectResult tcp_connect_finish(int fd);
// Listens on HOST:PORT (HOST empty: 127.0.0.1). Returns -1 with `error` set.
int tcp_listen(const std::string& host, uint16_t port, std::string& error);
// The port a listening socket got (for port 0).
uint16_t local_port(int fd);
int unix_listen(const std::string& path, std::string& error);
int unix_connect(const std::string& path, std::string& error);
// Blocking TCP connect with a time limit, for tools and tests.
int tcp_connect_wait(const std::string& host, uint16_t port, int timeout_ms, std::string& error);
int accept_nonblocking(int listen_fd);
void set_nonblocking(int fd);
void close_fd(int& fd);

// What a Stream reads and writes through instead of the socket itself (TLS),
// with the manners of recv() and send(). A send that had to wait is called
// again with the same bytes first.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual ssize_t recv(uint8_t* data, size_t n) = 0;
    virtual ssize_t send(const uint8_t* data, size_t n) = 0;
    // Received bytes it holds that no poll of the socket shows.
    virtual size_t buffered() const = 0;
};

// A connected non-blocking socket with an output queue. read_some() and
// flush() report the end of the connection through `open()`.
class Stream {
  public:
    Stream() = default;
    explicit Stream(int fd) : fd_(fd) {}
    Stream(int fd, std::unique_ptr<Transport> transport)
        : fd_(fd), transport_(std::move(transport)) {}
    ~Stream() { close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    // Reads what is there, at most `max` bytes; false when the peer went away.
    bool read_some(std::vector<uint8_t>& into, size_t max);
    void write(const uint8_t* data, size_t n);
    void write(const std::vector<uint8_t>& data) { write(data.data(), data.size()); }
    // Sends queued output; false when the peer went away.
    bool flush();
    size_t pending() const { return out_.size() - out_pos_; }
    // Input waits inside the transport: read it without waiting for a poll.
    bool buffered() const { return transport_ && transport_->buffered() > 0; }

  private:
    ssize_t recv(uint8_t* data, size_t n);
    ssize_t send(const uint8_t* data, size_t n);

    int fd_ = -1;
    std::unique_ptr<Transport> transport_;
    std::vector<uint8_t> out_;
    size_t out_pos_ = 0;
};

}  // namespace linebox::net
