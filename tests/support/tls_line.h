// One end of a call for the tests and benchmarks, over TLS (a socket and a
// tls::Session driven with poll and time limits) or in clear, and
// certificate files made on the spot (link korv_tls).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/tls_session.h"

namespace tls_test {

using Clock = std::chrono::steady_clock;

inline int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A non-blocking TCP connection to 127.0.0.1:port, -1 when refused.
inline int connect_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// What came on a line, read with time limits; `fill` reads once more.
class LineBuffer {
  public:
    virtual ~LineBuffer() = default;
    // Reads until `text` has come, and takes what came up to its end.
    bool expect(std::string_view text, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t at = got_.find(text);
            if (at != std::string::npos) {
                got_.erase(0, at + text.size());
                return true;
            }
            if (!fill(end)) return false;
        }
    }
    // Reads until at least n bytes wait; false at the limit.
    bool read_at_least(size_t n, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (got_.size() < n)
            if (!fill(end)) return false;
        return true;
    }
    // True when the peer ends the call within the limit.
    bool closed(int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (fill(end)) {
        }
        return eof_;
    }
    std::string& got() { return got_; }

  protected:
    // False at the limit or at the end of the call (then eof_ is set).
    virtual bool fill(Clock::time_point end) = 0;
    std::string got_;
    bool eof_ = false;
};

// A call in clear on a non-blocking socket, which it owns.
class PlainLine : public LineBuffer {
  public:
    explicit PlainLine(int fd) : fd_(fd) {}
    ~PlainLine() override { ::close(fd_); }
    bool send(std::string_view s, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (size_t off = 0; off < s.size();) {
            ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            if (n == 0 || errno != EAGAIN || poll(&p, 1, ms_left(end)) != 1) return false;
        }
        return true;
    }

  private:
    bool fill(Clock::time_point end) override {
        if (eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms_left(end)) != 1) return false;
        char buf[8192];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            got_.append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || errno != EAGAIN) eof_ = true;
        return !eof_;
    }
    int fd_;
};

class TlsLine : public LineBuffer {
  public:
    // Owns the socket, the session and the credentials it uses.
    TlsLine(int fd, std::unique_ptr<tls::Credentials> creds, std::unique_ptr<tls::Session> session)
        : fd_(fd), creds_(std::move(creds)), session_(std::move(session)) {}
    ~TlsLine() override {
        session_.reset();
        if (fd_ >= 0) ::close(fd_);
    }

    // A client of 127.0.0.1:port that checks nothing of the server's
    // certificate, its handshake done; nullptr with the reason.
    static std::unique_ptr<TlsLine> connect(uint16_t port, std::string& error, int ms = 3000) {
        int fd = connect_loopback(port);
        if (fd < 0) {
            error = "connect refused";
            return nullptr;
        }
        auto creds = tls::Credentials::client_none(error);
        auto session = creds ? tls::Session::client(*creds, fd, "", error) : nullptr;
        if (!session) {
            ::close(fd);
            return nullptr;
        }
        auto line = std::make_unique<TlsLine>(fd, std::move(creds), std::move(session));
        if (!line->handshake(ms, error)) return nullptr;
        return line;
    }
    // The server's end of an accepted socket.
    static std::unique_ptr<TlsLine> accept(int fd, const tls::Credentials& creds,
                                           std::string& error) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto session = tls::Session::server(creds, fd, error);
        if (!session) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<TlsLine>(fd, nullptr, std::move(session));
    }

    bool handshake(int ms, std::string& error) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            switch (session_->handshake()) {
                case tls::Session::Step::done:
                    return true;
                case tls::Session::Step::failed:
                    error = session_->error();
                    return false;
                case tls::Session::Step::more:
                    break;
            }
            if (!wait(session_->wants_write(), end)) {
                error = "handshake timed out";
                return false;
            }
        }
    }
    bool send(std::string_view s, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n =
                session_->send(reinterpret_cast<const uint8_t*>(s.data()) + off, s.size() - off);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                if (!wait(true, end)) return false;
            } else {
                return false;
            }
        }
        return true;
    }
    int fd() const { return fd_; }

  private:
    bool wait(bool write, Clock::time_point end) {
        pollfd p{fd_, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        return poll(&p, 1, ms_left(end)) == 1;
    }
    bool fill(Clock::time_point end) override {
        for (;;) {
            if (eof_) return false;
            uint8_t buf[8192];
            ssize_t n = session_->recv(buf, sizeof buf);
            if (n > 0) {
                got_.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
                return true;
            }
            if (n == 0 || errno != EAGAIN) {
                eof_ = true;
                return false;
            }
            if (!wait(false, end)) return false;
        }
    }

    int fd_;
    std::unique_ptr<tls::Credentials> creds_;
    std::unique_ptr<tls::Session> session_;
};

// A self-signed certificate for `names`, valid from `from` to `until` seconds
// from now, written to cert_path and key_path.
inline bool write_pair(const std::string& cert_path, const std::string& key_path,
                       const std::vector<std::string>& names, long from, long until,
                       std::string& error) {
    const std::time_t now = std::time(nullptr);
    tls::SelfSigned made;
    if (!tls::make_self_signed(names, now + from, now + until, made, error)) return false;
    std::ofstream(cert_path, std::ios::binary) << made.certificate;
    std::ofstream(key_path, std::ios::binary) << made.key;
    return true;
}

}  // namespace tls_test
