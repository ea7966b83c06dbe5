// The listening socket's accept queue: sized so that a burst of calls as
// large as the server takes waits there instead of in the SYN retry.
#pragma once

#include <cstdint>

namespace server {

// At least the 64 calls of old, as many as max_connections, and no more than
// the system takes (somaxconn; 0 or below when unknown: no cap).
int listen_backlog(uint32_t max_connections, int somaxconn);
// /proc/sys/net/core/somaxconn, or 0 when it cannot be read.
int system_somaxconn();

}  // namespace server
