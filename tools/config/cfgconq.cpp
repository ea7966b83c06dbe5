// Command & Conquer reads its serial settings from the [SerialDefaults]
// section of its configuration file.
#include "tools/config/textfile.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

constexpr int kLineMax = 199;
constexpr const char* kSection = "[SerialDefaults]\r\n";

bool is_setting(const char* piece, int n) {
    return begins_with(piece, n, "Port=") || begins_with(piece, n, "IRQ=") ||
           begins_with(piece, n, "Baud=");
}

void put_section(Rewrite* rw, char* argv[]) {
    put_texts(rw, {kSection, "Port=", argv[3], "\r\nIRQ=", argv[4], "\r\nBaud=", argv[5], "\r\n"});
}

}  // namespace

int cfgconq_main(int argc, char* argv[]) {
    if (argc < 6) {
        report_short_command_line();
        return 1;
    }
    Rewrite rw;
    if (!rewrite_open(&rw, argv[1], false)) return 1;
    bool written = false;
    char piece[kLineMax];
    for (int n; (n = read_piece(&rw, piece, kLineMax)) > 0;) {
        if (!written && is_exactly(piece, n, kSection)) {
            put_section(&rw, argv);
            written = true;
        } else if (!(written && is_setting(piece, n))) {
            put_piece(&rw, piece, n);
        }
    }
    if (!written) {
        put_texts(&rw, {"\r\n"});
        put_section(&rw, argv);
    }
    return rewrite_finish(&rw) ? 0 : 1;
}
