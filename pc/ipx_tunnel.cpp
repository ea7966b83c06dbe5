/*
 * Opens, replaces and closes the tunnel's UDP socket, and sorts what arrives on it. A bridge calls
 * hear until it says nothing; on a registration it records the sender in its Station and calls
 * answer. Until then each other readable datagram is a stranger's, since no sender matches an
 * unknown station.
 */
#include "pc/ipx_tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "pc/machine.h"

namespace pc::ipx_tunnel {

namespace {

constexpr uint16_t kLength = 2, kDestNet = 6, kDestNode = 10, kDestSocket = 16, kSrcSocket = 28;

}  // namespace

int open(Machine& m, uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The port is left at 0 so that the kernel picks a free one; getsockname then reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    m.watch_fd(fd);
    return fd;
}

void adopt(Machine& m, int& fd_, int adopted) {
    close(m, fd_);
    // This socket was made elsewhere, so the flags open() asks for at creation are set here.
    fd_ = adopted;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    m.watch_fd(fd_);
}

void close(Machine& m, int& fd_) {
    if (fd_ < 0) return;
    // Unwatched while the number is still this socket's: once closed, it may be given to another
    // file.
    m.unwatch_fd(fd_);
    ::close(fd_);
    fd_ = -1;
}

int receive(int fd, std::vector<uint8_t>& d, size_t* n, sockaddr_in* from) {
    constexpr size_t kMaxDatagram = 65536;
    d.resize(kMaxDatagram);
    *from = sockaddr_in{};
    socklen_t flen = sizeof *from;
    ssize_t got = ::recvfrom(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(from), &flen);
    if (got < 0) return -1;
    *n = static_cast<size_t>(got);
    return got >= kHeader && flen == sizeof *from && from->sin_family == AF_INET ? 1 : 0;
}

bool is_registration(const uint8_t* d, size_t n) {
    if (n < kHeader || be16(d + kDestSocket) != kTunnelSocket) return false;
    // The four bytes tested are the first of the destination node (offsets 10 to 13); the network
    // at 6 is not looked at.
    for (int i = 0; i < 4; ++i) {
        if (d[kDestNode + i] != 0) return false;
    }
    return true;
}

Heard hear(int fd, std::vector<uint8_t>& d, size_t* n, sockaddr_in* from, const Station& station) {
    int got = receive(fd, d, n, from);
    if (got < 0) return Heard::nothing;
    if (got == 0) return Heard::unreadable;
    const bool is_station = station.is(*from);
    // Tested before the sender is, so the first registration gets through and the station may
    // repeat its own; another sender's falls to stranger.
    if (is_registration(d.data(), *n) && (!station.known || is_station)) return Heard::registration;
    if (!is_station) return Heard::stranger;
    if (be16(&d[kDestSocket]) == kTunnelSocket) return Heard::ping;
    return Heard::game;
}

void answer(int fd, const sockaddr_in& from, const uint8_t address[10]) {
    uint8_t ack[kHeader] = {};
    put_be16(ack, 0xFFFF);
    put_be16(ack + kLength, kHeader);
    std::memcpy(ack + kDestNet, address, 10);
    put_be16(ack + kDestSocket, kTunnelSocket);
    // The source network is at 18 to 21: this fills its low half, giving 00 00 00 01.
    put_be16(ack + 18 + 2, 1);
    // Address and port are already in network order and are copied as they are; together they make
    // the six bytes of the source node.
    std::memcpy(ack + 22, &from.sin_addr.s_addr, 4);
    std::memcpy(ack + 26, &from.sin_port, 2);
    put_be16(ack + kSrcSocket, kTunnelSocket);
    ::sendto(fd, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
}

sockaddr_in Station::address() const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = host;
    to.sin_port = port;
    return to;
}

}  // namespace pc::ipx_tunnel
