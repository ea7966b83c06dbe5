/*
 * Takes the host's time and narrows it to 32 bits.
 */
#include "pc/api/time.h"

#include <ctime>

namespace dos {

int32_t time(int32_t* t) {
    auto now = static_cast<int32_t>(std::time(nullptr));
    if (t) *t = now;
    return now;
}

}  // namespace dos
