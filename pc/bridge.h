// How a spawned program reaches the interrupt handlers of the program that
// started it. On a PC both share one memory; here each runs on its own
// machine in its own process, so the child gets the parent's handler vectors
// and far-heap blocks when it starts, and each call of such a vector runs in
// the parent: the shared blocks travel with the call both ways. While it
// waits, the parent keeps serving its devices (serial lines, timer), as its
// interrupt handlers would on a PC.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace pc {

class Machine;

// The environment variable that names the child's end of the channel.
constexpr const char* kEnvBridgeFd = "KORVPC_BRIDGE_FD";

// Parent side: the channel of one spawned child.
struct Bridge {
    int fd = -1;        // the parent's end
    int child_fd = -1;  // given to the child, closed by the parent after the fork
};
bool bridge_open(Bridge& b);
// After the fork: the parent no longer holds the child's end.
void bridge_forked(Bridge& b);
// Serves the child's calls and the machine's devices until the child ends;
// returns its wait status.
int bridge_wait(Machine& m, Bridge& b, pid_t pid);
void bridge_close(Bridge& b);

// Child side, at the machine's start: when a parent offers a channel, takes
// its vectors and blocks. Vectors of hardware interrupts (08h-0Fh, 1Ch,
// 70h-77h) stay the child's own: the parent's devices are the parent's.
void bridge_attach(Machine& m);

}  // namespace pc
