#include "client/core/marker.h"

#include <array>

#include "client/core/config.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "pc/api/memory.h"
#include "pc/api/time.h"

namespace {

constexpr uint8_t kScramble = 61;
constexpr uint16_t kNameLength = 11;

// The name is kept out of plain sight in the program: each byte is the
// character plus 61, and the last one gives the terminating NUL.
constexpr auto scramble(const char (&name)[kNameLength + 1]) {
    std::array<uint8_t, kNameLength + 1> out{};
    for (uint16_t i = 0; i <= kNameLength; ++i) {
        out[i] = static_cast<uint8_t>(static_cast<uint8_t>(name[i]) + kScramble);
    }
    return out;
}
constexpr auto kStoredName = scramble("KORVINST.ID");

}  // namespace

int32_t installation_marker_time() {
    char name[kNameLength + 1];
    for (uint16_t i = 0; i <= kNameLength; ++i) {
        name[i] = static_cast<char>(static_cast<uint8_t>(kStoredName[i] - kScramble));
    }
    int h = dos::creatnew(name, dos::FA_HIDDEN | dos::FA_SYSTEM);
    if (h >= 0) {
        const int32_t now = dos::time(nullptr);
        uint8_t bytes[4];
        le::put32(bytes, static_cast<uint32_t>(now));
        const bool ok = dos::write(h, bytes, sizeof bytes) == static_cast<int>(sizeof bytes);
        dos::close(h);
        if (ok) return now;
        // A marker without its time would give -1 on every later run.
        dos::unlink(name);
        return -1;
    }
    if (dos::errno_value() != dos::err::exist) return -1;
    uint16_t length = 0;
    uint8_t* file = read_whole_file(name, &length);
    if (!file) return -1;
    int32_t t = -1;
    if (length >= 4) {
        t = static_cast<int32_t>(le::get32(file));
    }
    dos::farfree(file);
    return t;
}
