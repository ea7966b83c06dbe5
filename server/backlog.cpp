/*
 * Derives an accept queue length from the connection limit, and reads the kernel ceiling that may
 * shorten it.
 */
#include "server/backlog.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace server {

int listen_backlog(uint32_t max_connections, int somaxconn) {
    constexpr uint32_t kFloor = 64;
    const uint32_t wanted =
        std::min<uint32_t>(std::max(max_connections, kFloor), std::numeric_limits<int>::max());
    int backlog = static_cast<int>(wanted);
    // Applied after the floor, so a somaxconn of 16 yields 16, not 64.
    if (somaxconn > 0) backlog = std::min(backlog, somaxconn);
    return backlog;
}

int system_somaxconn() {
    std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r");
    if (!f) return 0;
    int v = 0;
    if (std::fscanf(f, "%d", &v) != 1) v = 0;
    std::fclose(f);
    return v;
}

}  // namespace server
