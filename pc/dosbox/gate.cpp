// korvpc_dosbox_gate: starts the DOS emulator where it runs and reports to the
// machine (pc/dosbox/gate.h). It stays the emulator's parent so that the
// status, written in the emulator's own files, gets out when it ends.
#include "pc/dosbox/gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/exec_report.h"

namespace {

namespace gate = pc::dosbox_gate;

int channel = -1;

void say(char kind, const std::string& rest = {}, int fd = -1) {
    std::string m = kind + rest;
    iovec io{m.data(), m.size()};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        h.msg_control = room;
        h.msg_controllen = sizeof room;
        cmsghdr* c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    while (::sendmsg(channel, &h, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

int tunnel(int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// The status file's bytes; empty when there is none (or it is no status).
std::string read_status(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    char buf[gate::kMaxStatus + 1];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0 || n > gate::kMaxStatus) return {};
    return std::string(buf, static_cast<size_t>(n));
}

bool complete(const std::string& status) {
    return !status.empty() && status.back() == '\n';
}

// Waits for the emulator; once the status is written, its shell has nothing
// left but "exit": an emulator still up well after that is ended.
int wait_emulator(pid_t pid, const char* status_path) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    using Clock = std::chrono::steady_clock;
    Clock::time_point written{};
    bool seen = false;
    for (;;) {
        int w = 0;
        pid_t got = ::waitpid(pid, &w, pidfd >= 0 ? WNOHANG : 0);
        if (got == pid || (got < 0 && errno != EINTR)) return w;
        if (got < 0) continue;
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, 500);
        if (!seen && complete(read_status(status_path))) {
            seen = true;
            written = Clock::now();
        }
        if (seen && Clock::now() - written > std::chrono::milliseconds(gate::kAfterStatusMs)) {
            ::kill(pid, SIGKILL);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CHANNEL_FD TUNNEL_PORT STATUS_FILE COMMAND [ARG...]\n",
                     gate::kName);
        return 2;
    }
    channel = std::atoi(argv[1]);
    int port = std::atoi(argv[2]);
    const char* status_path = argv[3];
    ::fcntl(channel, F_SETFD, FD_CLOEXEC);
    // When the machine goes, so do we (and the emulator with us).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    int tunnel_fd = -1;
    if (port > 0 && port < 65536) {
        tunnel_fd = tunnel(port);
        if (tunnel_fd < 0) {
            say(gate::kNoTunnel, std::to_string(errno));
            return 1;
        }
    }
    ::unlink(status_path);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        say(gate::kNoEmulator, std::to_string(errno));
        return 1;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::execvp(argv[4], argv + 4);
        pc::exec_report::failed(report[1]);
    }
    ::close(report[1]);
    if (pid < 0) {
        say(gate::kNoEmulator, std::to_string(errno));
        return 1;
    }
    if (int e = pc::exec_report::wait(report[0])) {
        ::waitpid(pid, nullptr, 0);
        say(gate::kNoEmulator, std::to_string(e));
        return 1;
    }
    say(gate::kReady, {}, tunnel_fd);
    if (tunnel_fd >= 0) ::close(tunnel_fd);

    wait_emulator(pid, status_path);
    std::string status = read_status(status_path);
    if (status.empty())
        say(gate::kNoStatus);
    else
        say(gate::kStatus, status);
    return 0;
}
