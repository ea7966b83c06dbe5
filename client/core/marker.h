// The installation marker: a hidden file that keeps the time of the client's
// first run, reported to the server with the identification.
#pragma once

#include <cstdint>

// Seconds since 1970 at which the marker was made (now, on the first call),
// or -1 when it can be neither made nor read.
int32_t installation_marker_time();
