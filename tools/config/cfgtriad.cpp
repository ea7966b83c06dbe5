// Rise of the Triad reads its serial settings from lines of its parameter
// file; the four lines go where the first of them stood.
#include "tools/config/textfile.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

constexpr int kLineMax = 199;
constexpr const char* kKeys[] = {"BAUDRATE", "COMPORT", "IRQ", "UART"};

bool is_setting(const char* piece, int n) {
    for (const char* k : kKeys)
        if (begins_with(piece, n, k)) return true;
    return false;
}

void put_settings(Rewrite* rw, char* argv[]) {
    put_texts(rw, {"BAUDRATE            ", argv[5], "\r\n"});
    put_texts(rw, {"COMPORT             ", argv[2], "\r\n"});
    put_texts(rw, {"IRQ                 ", argv[4], "\r\n"});
    put_texts(rw, {"UART                ", argv[3], "\r\n"});
}

// The four lines take the first old one's place; the other old ones go.
PieceFate fate(const char* piece, int n, bool written) {
    if (!is_setting(piece, n)) return PieceFate::keep;
    return written ? PieceFate::drop : PieceFate::settings;
}

}  // namespace

int cfgtriad_main(int argc, char* argv[]) {
    if (argc < 6) {
        report_short_command_line();
        return 1;
    }
    return rewrite_settings(argv[1], kLineMax, fate, put_settings, argv);
}
