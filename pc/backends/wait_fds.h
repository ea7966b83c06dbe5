// poll(2) on the descriptors the machine watches, shared by the backends.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// Waits up to max_ns (0: just looks) for one of fds (and extra, when >= 0) to
// become readable. True when one is.
bool wait_readable(uint64_t max_ns, const std::vector<int>& fds, int extra = -1);

}  // namespace pc
