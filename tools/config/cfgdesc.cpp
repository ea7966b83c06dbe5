// Descent keeps its serial settings in a binary file, made when missing.
#include <cstring>

#include "lib/htoi.h"
#include "lib/le.h"
#include "pc/api/dos.h"
#include "tools/config/patch.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

constexpr unsigned kFileSize = 273;

struct DescentPort {
    uint32_t rate, port, irq, base;
};

// A fresh file: the rate and port, the modem's init string, the empty phone
// book, and the port, IRQ and base of the serial settings. It is made under
// its own name only when it does not exist, and taken away again if it
// could not be written whole.
bool create_file(const char* path, const DescentPort& s) {
    uint8_t f[kFileSize] = {};
    le::put32(f + 0, s.rate);
    le::put32(f + 4, s.port);
    std::memcpy(f + 8, "ATZ", 3);
    for (int i = 0; i < 7; ++i) std::memcpy(f + 45 + 29 * i, "-empty-", 7);
    std::memcpy(f + 248, "-empty-", 7);
    le::put32(f + 261, s.port);
    le::put32(f + 265, s.irq);
    le::put32(f + 269, s.base);
    const int h = dos::creatnew(path, dos::FA_NORMAL);
    if (h < 0) return false;
    bool ok = dos::write(h, f, kFileSize) == static_cast<int>(kFileSize);
    if (dos::close(h) != 0) ok = false;
    if (!ok) dos::unlink(path);
    return ok;
}

}  // namespace

int cfgdesc_main(int argc, char* argv[]) {
    if (argc < 6) {
        report_short_command_line();
        return 1;
    }
    DescentPort s;
    s.port = static_cast<uint32_t>(arg_long(argv[2]) - 1);
    s.base = static_cast<uint16_t>(htoi(argv[3]));
    s.irq = static_cast<uint32_t>(arg_long(argv[4]));
    s.rate = static_cast<uint32_t>(arg_long(argv[5]));
    Patch p;
    patch_le(&p, 0, s.rate, 4);
    patch_le(&p, 4, s.port, 4);
    patch_le(&p, 261, s.port, 4);
    patch_le(&p, 265, s.irq, 4);
    patch_le(&p, 269, s.base, 4);
    int error = 0;
    const PatchResult r = apply_patch(argv[1], &p, &error);
    if (r == PatchResult::cannot_open && error == dos::err::nofile) {
        if (create_file(argv[1], s)) return 0;
        report_trouble(argv[1], FileTrouble::unwritten, 0);
        return 1;
    }
    report_patch(argv[1], r, error);
    return r == PatchResult::done ? 0 : 1;
}
