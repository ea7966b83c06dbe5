// Loopback peers for the serial line tests: a raw TCP peer driven by the test
// itself, and an RFC 2217 server on a thread of its own.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net.h"
#include "host/rfc2217.h"

namespace linetest {

inline int64_t ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TcpPeer {
  public:
    TcpPeer() {
        std::string error;
        // Port 0 asks the system for a free port, so tests running side by side don't collide;
        // local_port then reads back which one it was.
        listen_ = linebox::net::tcp_listen("127.0.0.1", 0, error);
        port_ = listen_ >= 0 ? linebox::net::local_port(listen_) : 0;
    }
    ~TcpPeer() {
        drop();
        linebox::net::close_fd(listen_);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t port() const { return port_; }
    std::string line_setting() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    int fd() const { return conn_; }

    // Takes one waiting client, or gives up after timeout_ms. The 10 ms poll wakes early when a
    // client arrives, and otherwise bounds how far the deadline can be overrun.
    bool accept(int timeout_ms = 2000) {
        int64_t until = ms_now() + timeout_ms;
        while (ms_now() < until) {
            int fd = linebox::net::accept_nonblocking(listen_);
            if (fd >= 0) {
                // A newly accepted client replaces the earlier connection, which is closed first
                // so that its descriptor doesn't leak.
                drop();
                conn_ = fd;
                return true;
            }
            pollfd p{listen_, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return false;
    }
    void drop() { linebox::net::close_fd(conn_); }

    // Sends everything, waiting for room as needed.
    bool send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, and so a
            // false result, where SIGPIPE would end the test process.
            ssize_t n = ::send(conn_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            pollfd p{conn_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }
    // Sends what fits now; returns how much.
    size_t send_some(const std::string& data) {
        ssize_t n = ::send(conn_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Appends what arrived to `into`; false once the far end has closed.
    bool receive(std::string& into, int timeout_ms = 0) {
        pollfd p{conn_, POLLIN, 0};
        // A timeout means only that nothing has come yet, so it counts as still open. With the
        // default of 0 the call just looks and returns.
        if (::poll(&p, 1, timeout_ms) <= 0) return true;
        char buf[65536];
        ssize_t n = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
        // A recv of 0 comes only after the bytes sent before the close have been read, so a caller
        // that loops until false loses none of them.
        if (n == 0) return false;
        if (n > 0) into.append(buf, static_cast<size_t>(n));
        return true;
    }
    // True when the far end closed within the time.
    bool closed_within(int timeout_ms) {
        std::string ignored;
        int64_t until = ms_now() + timeout_ms;
        while (ms_now() < until) {
            // Data still arriving is read and thrown away, since the close can only be seen behind
            // it.
            if (!receive(ignored, 10)) return true;
        }
        return false;
    }

  private:
    int listen_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

// A serial server speaking RFC 2217 on its own thread: it records what the
// client asks for and reports the modem state the test sets.
class Rfc2217Peer : private linebox::rfc2217::Listener {
  public:
    explicit Rfc2217Peer(uint8_t state) : state_(state) {
        std::string error;
        listen_ = linebox::net::tcp_listen("127.0.0.1", 0, error);
        port_ = listen_ >= 0 ? linebox::net::local_port(listen_) : 0;
        // Started in the body because thread_ is declared before stop_, mu_ and the queues, which
        // run uses at once; by now they are all constructed.
        thread_ = std::thread([this] { run(); });
    }
    ~Rfc2217Peer() override {
        // The flag must be set before the join, or run would never end, and the listener is closed
        // only once the thread no longer polls it.
        stop_ = true;
        thread_.join();
        linebox::net::close_fd(listen_);
    }
    Rfc2217Peer(const Rfc2217Peer&) = delete;
    Rfc2217Peer& operator=(const Rfc2217Peer&) = delete;

    std::string line_setting() const { return "rfc2217:127.0.0.1:" + std::to_string(port_); }

    void set_state(uint8_t state) {
        std::lock_guard<std::mutex> lock(mu_);
        state_ = state;
        state_dirty_ = true;
    }
    // Data queued while no client is connected stays in to_send_ and goes to the next one served.
    void send(const std::string& data) {
        std::lock_guard<std::mutex> lock(mu_);
        to_send_ += data;
    }
    // Raw bytes, outside the codec: for peers that misbehave.
    void send_raw(const std::string& data, bool then_close) {
        std::lock_guard<std::mutex> lock(mu_);
        raw_ += data;
        close_after_raw_ = then_close;
    }
    std::vector<uint8_t> controls() {
        std::lock_guard<std::mutex> lock(mu_);
        return controls_;
    }
    uint32_t baud() {
        std::lock_guard<std::mutex> lock(mu_);
        return baud_;
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(mu_);
        return received_;
    }
    int connections() const { return connections_; }
    bool connected() const { return connected_; }
    // Last DTR order: -1 none, 0 off, 1 on.
    int dtr() {
        std::lock_guard<std::mutex> lock(mu_);
        // Searches from the newest order back, skipping controls that don't concern DTR: on, off,
        // then some other control gives 0.
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
            if (*it == linebox::rfc2217::control::kDtrOn) return 1;
            if (*it == linebox::rfc2217::control::kDtrOff) return 0;
        }
        return -1;
    }

    template <typename F>
    static bool wait_for(F f, int timeout_ms = 2000) {
        int64_t until = ms_now() + timeout_ms;
        while (ms_now() < until) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last check, so a condition that came true during the final sleep still counts, and a
        // timeout of 0 still tests once.
        return f();
    }

  private:
    // The callbacks take no lock: serve already holds mu_ around feed, and locking it again on the
    // same thread would deadlock.
    void on_data(const uint8_t* data, size_t n) override {
        received_.append(reinterpret_cast<const char*>(data), n);
    }
    void on_command(const linebox::rfc2217::Command& c) override {
        using linebox::rfc2217::Cmd;
        if (c.cmd == Cmd::set_control) controls_.push_back(static_cast<uint8_t>(c.value));
        if (c.cmd == Cmd::set_baudrate) baud_ = c.value;
    }
    void on_com_port(bool enabled) override {
        // A client that has just enabled the option is told the current state, even if set_state
        // wasn't called since the last client.
        if (enabled) state_dirty_ = true;
    }

    void run() {
        while (!stop_) {
            int fd = linebox::net::accept_nonblocking(listen_);
            if (fd < 0) {
                pollfd p{listen_, POLLIN, 0};
                ::poll(&p, 1, 5);
                continue;
            }
            ++connections_;
            connected_ = true;
            serve(fd);
            connected_ = false;
            linebox::net::close_fd(fd);
        }
    }

    void serve(int fd) {
        linebox::rfc2217::Codec codec(linebox::rfc2217::Role::server);
        codec.start();
        std::vector<uint8_t> out;
        while (!stop_) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                // A change made before the option is agreed stays marked and is reported on a
                // later pass.
                if (state_dirty_ && codec.com_port_enabled()) {
                    codec.notify_modemstate(state_);
                    state_dirty_ = false;
                }
                if (!to_send_.empty()) {
                    codec.send_data(reinterpret_cast<const uint8_t*>(to_send_.data()),
                                    to_send_.size());
                    to_send_.clear();
                }
                // Output is moved to a local buffer under the lock and sent after it is released,
                // so a slow client doesn't hold up the test's calls.
                out.insert(out.end(), codec.out().begin(), codec.out().end());
                codec.out().clear();
                out.insert(out.end(), raw_.begin(), raw_.end());
                raw_.clear();
            }
            size_t off = 0;
            while (off < out.size()) {
                ssize_t n = ::send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
                if (n > 0) {
                    off += static_cast<size_t>(n);
                } else if (errno == EAGAIN) {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 5);
                } else {
                    return;
                }
            }
            out.clear();
            if (close_after_raw_) {
                close_after_raw_ = false;
                // Returning makes run close the connection and accept again, so a client that
                // reconnects raises connections() to 2.
                return;
            }
            pollfd p{fd, POLLIN, 0};
            // The 2 ms limit keeps the loop turning without input, so queued data and stop_ are
            // noticed soon.
            if (::poll(&p, 1, 2) <= 0) continue;
            uint8_t buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return;
            if (n < 0) continue;
            std::lock_guard<std::mutex> lock(mu_);
            codec.feed(buf, static_cast<size_t>(n), *this);
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> connected_{false};
    std::mutex mu_;
    uint8_t state_;
    // Starts true so that the state given to the constructor is reported without a call to
    // set_state.
    bool state_dirty_ = true;
    std::string to_send_;
    std::string raw_;
    bool close_after_raw_ = false;
    std::vector<uint8_t> controls_;
    uint32_t baud_ = 0;
    std::string received_;
};

}  // namespace linetest
