/*
 * Resolves addresses, opens listening and connecting sockets, and runs a Stream over a connected
 * one. The connect helpers yield a non-blocking descriptor or -1, and the caller owns it until it
 * closes it or hands it to a Stream, which closes it itself. A TCP connect may still be pending
 * when tcp_connect_start() returns, so the caller waits for writability and then asks
 * tcp_connect_finish(). In a Stream, write() only queues; flush() does the sending, and
 * read_some() takes input. Both close the Stream on end of connection or a hard error, which also
 * discards queued output.
 */
#include "host/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linebox::net {

namespace {

bool parse_port(const std::string& text, uint16_t& port, bool allow_zero) {
    // Five digits at most keep v at 99999 or below, so the sum cannot overflow before the range
    // check. "65536" passes here and fails there; port is untouched on failure.
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if ((v == 0 && !allow_zero) || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

// Turns an errno value, or the SO_ERROR value of a finished connect, into a result. Zero means
// connected, which is why tcp_connect_finish() can pass its value straight in.
ConnectResult classify(int err) {
    switch (err) {
        case 0:
            return ConnectResult::connected;
        case ECONNREFUSED:
            return ConnectResult::refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
            return ConnectResult::unreachable;
        default:
            return ConnectResult::failed;
    }
}

// Small writes leave at once instead of waiting for earlier ones to be acknowledged. The result is
// ignored, so a socket that is not TCP simply goes without the option.
void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool split_host_port(const std::string& text, std::string& host, uint16_t& port,
                     bool for_listening) {
    if (text.empty()) return false;
    if (text[0] == '[') {
        // For "[::1]:80" the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port text starts at index 6. The colons inside the brackets are never taken
        // for the separator.
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        return !host.empty() && parse_port(text.substr(close + 2), port, for_listening);
    }
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        // A lone "8080" is a port only when listening. The host is left empty, which tcp_listen()
        // reads as loopback, so leaving it out does not expose the port to the network.
        if (!for_listening) return false;
        host.clear();
        return parse_port(text, port, true);
    }
    if (text.find(':') != colon) return false;  // a bare IPv6 address needs brackets
    host = text.substr(0, colon);
    return !host.empty() && parse_port(text.substr(colon + 1), port, for_listening);
}

void set_nonblocking(int fd) {
    // F_SETFL replaces the whole flag set, so the present flags are read first and kept.
    // Close-on-exec keeps the socket from leaking into programs that this process starts.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Resets the caller's variable too, so a second call does nothing and cannot close a descriptor
// number that has been reused since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int tcp_connect_start(const std::string& host, uint16_t port, ConnectResult& result) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
        result = ConnectResult::unreachable;
        return -1;
    }
    // Stands if no socket can be created for any address. Otherwise the loop overwrites it, and
    // when every attempt fails the last refused connect decides the result.
    result = ConnectResult::failed;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        set_nonblocking(fd);
        no_delay(fd);
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            result = ConnectResult::connected;
            break;
        }
        // The usual outcome for a non-blocking connect. The search stops here, so later addresses
        // are not tried if this one fails afterwards.
        if (errno == EINPROGRESS) {
            result = ConnectResult::pending;
            break;
        }
        // errno is read before close_fd(), which may change it. The reset to -1 is also what the
        // function returns when this was the last address.
        result = classify(errno);
        close_fd(fd);
    }
    freeaddrinfo(list);
    return fd;
}

ConnectResult tcp_connect_finish(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR clears it, so call this once per connect: a second call would find 0 and
    // report a failed connect as connected.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ConnectResult::failed;
    return classify(err);
}

int tcp_listen(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    std::string name = host.empty() ? "127.0.0.1" : host;
    int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (rc != 0 || !list) {
        error = "cannot resolve " + name + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        freeaddrinfo(list);
        return -1;
    }
    int one = 1;
    // Lets a restarted server bind its port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, list->ai_addr, list->ai_addrlen) != 0 || listen(fd, 8) != 0) {
        error = "cannot listen on " + name + ":" + service + ": " + std::strerror(errno);
        freeaddrinfo(list);
        close_fd(fd);
        return -1;
    }
    freeaddrinfo(list);
    set_nonblocking(fd);
    return fd;
}

uint16_t local_port(int fd) {
    // Large enough for either address family. The port comes in network byte order; a Unix socket,
    // having none, gives 0.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

namespace {

bool unix_address(const std::string& path, sockaddr_un& sa, std::string& error) {
    sa = {};
    sa.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused as well, because the terminating NUL copied
    // below needs a byte of its own.
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A nonblocking Unix stream socket at path once attach (bind and listen, or
// connect) has succeeded; -1 with error set ("<failure> <path>: <reason>").
int unix_socket(const std::string& path, std::string& error, const char* failure,
                bool (*attach)(int fd, const sockaddr_un& sa)) {
    sockaddr_un sa;
    if (!unix_address(path, sa, error)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Runs while the socket is still blocking, so a connect ends in success or failure and never
    // in a pending state. Non-blocking mode is set only afterwards.
    if (!attach(fd, sa)) {
        error = failure + (" " + path) + ": " + std::strerror(errno);
        close_fd(fd);
        return -1;
    }
    set_nonblocking(fd);
    return fd;
}

}  // namespace

// Bind creates the socket file and fails if the path already exists, so a file left by an earlier
// run must be gone before this call.
int unix_listen(const std::string& path, std::string& error) {
    return unix_socket(path, error, "cannot listen on", [](int fd, const sockaddr_un& sa) {
        return bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
               listen(fd, 8) == 0;
    });
}

int unix_connect(const std::string& path, std::string& error) {
    return unix_socket(path, error, "cannot connect to", [](int fd, const sockaddr_un& sa) {
        return connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    });
}

int tcp_connect_wait(const std::string& host, uint16_t port, int timeout_ms, std::string& error) {
    ConnectResult result;
    int fd = tcp_connect_start(host, port, result);
    if (fd >= 0 && result == ConnectResult::pending) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeout_ms) == 1) {
            result = tcp_connect_finish(fd);
        } else {
            // Reached when the time runs out or poll() itself fails. The descriptor is still open
            // here and is closed below with the other failures.
            result = ConnectResult::unreachable;
        }
    }
    if (result != ConnectResult::connected) {
        close_fd(fd);
        error = "cannot connect to " + host + ":" + std::to_string(port);
        return -1;
    }
    return fd;
}

int accept_nonblocking(int listen_fd) {
    int fd = accept(listen_fd, nullptr, nullptr);
    if (fd >= 0) {
        set_nonblocking(fd);
        no_delay(fd);
    }
    return fd;
}

// Takes over the descriptor, the transport and any unsent output. The source is left with -1, so
// its destructor does not close the socket now owned here.
Stream::Stream(Stream&& other) noexcept
    : fd_(other.fd_),
      transport_(std::move(other.transport_)),
      out_(std::move(other.out_)),
      out_pos_(other.out_pos_) {
    other.fd_ = -1;
    other.out_pos_ = 0;
}

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        // The old connection goes first, with its unsent output; the self-assignment test above
        // keeps that from destroying the very state to be moved.
        close();
        fd_ = other.fd_;
        transport_ = std::move(other.transport_);
        out_ = std::move(other.out_);
        out_pos_ = other.out_pos_;
        other.fd_ = -1;
        other.out_pos_ = 0;
    }
    return *this;
}

void Stream::close() {
    // The transport is destroyed while the descriptor is still open, since it works on top of that
    // socket.
    transport_.reset();
    close_fd(fd_);
    out_.clear();
    out_pos_ = 0;
}

// Reads until max is used up or nothing more is waiting. Bytes that arrived before the connection
// ended stay in into even when the result is false, so the caller should use them first.
bool Stream::read_some(std::vector<uint8_t>& into, size_t max) {
    if (fd_ < 0) return false;
    uint8_t buf[4096];
    while (max > 0) {
        size_t want = max < sizeof buf ? max : sizeof buf;
        ssize_t got = recv(buf, want);
        if (got > 0) {
            into.insert(into.end(), buf, buf + got);
            max -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0) {
            close();
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        close();
        return false;
    }
    return true;
}

ssize_t Stream::recv(uint8_t* data, size_t n) {
    return transport_ ? transport_->recv(data, n) : ::recv(fd_, data, n, 0);
}

ssize_t Stream::send(const uint8_t* data, size_t n) {
    // MSG_NOSIGNAL makes a send to a vanished peer fail with EPIPE, which flush() handles, instead
    // of raising SIGPIPE and ending the process.
    return transport_ ? transport_->send(data, n) : ::send(fd_, data, n, MSG_NOSIGNAL);
}

void Stream::write(const uint8_t* data, size_t n) {
    if (fd_ < 0 || n == 0) return;
    if (out_pos_ > 0 && out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    out_.insert(out_.end(), data, data + n);
}

// Sent bytes stay in out_ and only out_pos_ moves. With 10 bytes queued and 4 accepted, pending()
// is 6 and the next call resumes at byte 4, so a transport that had to wait sees the same bytes
// again.
bool Stream::flush() {
    if (fd_ < 0) return false;
    while (out_pos_ < out_.size()) {
        ssize_t sent = send(out_.data() + out_pos_, out_.size() - out_pos_);
        if (sent > 0) {
            out_pos_ += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        close();
        return false;
    }
    out_.clear();
    out_pos_ = 0;
    return true;
}

}  // namespace linebox::net
