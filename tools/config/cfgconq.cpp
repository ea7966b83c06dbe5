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

// The new section takes the old one's header; its old settings go.
PieceFate fate(const char* piece, int n, bool written) {
    if (!written && is_exactly(piece, n, kSection)) return PieceFate::settings;
    if (written && is_setting(piece, n)) return PieceFate::drop;
    return PieceFate::keep;
}

}  // namespace

int cfgconq_main(int argc, char* argv[]) {
    if (argc < 6) {
        report_short_command_line();
        return 1;
    }
    return rewrite_settings(argv[1], kLineMax, fate, put_section, argv);
}
