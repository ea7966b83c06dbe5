// A trace of the game path's hops, for finding where a round trip's time goes.
// With KORV_HOP_TRACE=FILE, every process on the path (the machines, the line
// boxes, the server) appends one line per event to FILE:
//   <CLOCK_MONOTONIC ns> <pid> <event> <value>
// The clock is the host's, so the lines of all processes sort into one story
// (sort -n FILE). Without the variable a call costs one test of a flag.
// Header-only: the machine, the line box and the server share no library.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hop_trace {

namespace detail {
inline int open_once() {
    static const int fd = [] {
        const char* path = std::getenv("KORV_HOP_TRACE");
        if (path == nullptr || *path == 0) return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}
}  // namespace detail

inline bool on() {
    return detail::open_once() >= 0;
}

// One line, written at once (O_APPEND keeps the processes' lines whole).
inline void event(const char* what, long value = 0) {
    const int fd = detail::open_once();
    if (fd < 0) return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[96];
    int n =
        std::snprintf(line, sizeof line, "%lld%09ld %d %s %ld\n", static_cast<long long>(t.tv_sec),
                      t.tv_nsec, static_cast<int>(getpid()), what, value);
    if (n > 0) {
        ssize_t ignored = ::write(fd, line, static_cast<size_t>(n));
        (void)ignored;
    }
}

}  // namespace hop_trace
