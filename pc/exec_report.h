// How a forked child tells its parent that exec failed: it writes errno on a
// close-on-exec pipe, which a successful exec closes unwritten.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace pc::exec_report {

// In the child, after exec returned.
[[noreturn]] inline void failed(int fd) {
    int e = errno;
    ssize_t ignored = ::write(fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

// In the parent: the child's errno, or 0 once its exec went through. Closes fd.
inline int wait(int fd) {
    int e = 0;
    ssize_t got;
    do {
        got = ::read(fd, &e, sizeof e);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof e) ? (e ? e : EINVAL) : 0;
}

}  // namespace pc::exec_report
