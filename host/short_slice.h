// Asks the host's scheduler for a short time slice. The processes on a game's
// path (the machines, the line boxes, the server) each run for microseconds
// and then hand over; beside busy programs a process woken with the default
// slice waits for theirs to end (milliseconds) at every hand-off. With a
// short slice the kernel's fair scheduler lets it run as soon as it wakes,
// and it gets no more of the processor than before. No privilege is needed;
// a kernel without custom slices (before Linux 6.12) ignores the request.
// Header-only: the machine, the line box and the server share no library.
#pragma once

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace short_slice {

// The kernel's sched_attr, first version (the C library's headers do not
// all have it, and the kernel's clash with them).
struct Attr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

inline void request() {
    Attr a{};
    a.size = sizeof a;
    a.policy = SCHED_OTHER;
    a.runtime = 100'000;  // ns: the shortest slice the kernel grants
    (void)syscall(SYS_sched_setattr, 0, &a, 0);
}

}  // namespace short_slice
