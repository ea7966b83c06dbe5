// The emulator's end of an IPX tunnel, scripted by a test: a UDP socket on
// 127.0.0.1 that sends to a bridge's port and takes what comes back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace udptest {

using Bytes = std::vector<uint8_t>;

class Peer {
  public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void send(uint16_t port, const Bytes& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram, waiting at most ms for it.
    std::optional<Bytes> receive(int ms = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return std::nullopt;
        Bytes d(65536);
        ssize_t n = ::recv(fd_, d.data(), d.size(), 0);
        if (n < 0) return std::nullopt;
        d.resize(static_cast<size_t>(n));
        return d;
    }

  private:
    int fd_ = -1;
};

// The tunnel's registration: socket 2, no destination.
inline Bytes registration() {
    Bytes r(30, 0);
    r[0] = r[1] = 0xFF;
    r[3] = 30;
    r[17] = 2;
    r[29] = 2;
    return r;
}

}  // namespace udptest
