// The time of day as the C runtime gives it.
#pragma once

#include <cstdint>

namespace dos {

// Seconds since 1 January 1970 (the DOS clock, which the machine takes from
// the host's); stored in *t as well when t is not null.
int32_t time(int32_t* t);

}  // namespace dos
