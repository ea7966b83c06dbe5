// Red Alert reads its serial settings and the player's name from two
// sections of REDALERT.INI.
#include "tools/config/textfile.h"
#include "tools/config/trouble.h"
#include "tools/config/writers.h"

namespace {

constexpr int kLineMax = 199;
constexpr const char* kFile = "REDALERT.INI";
// The line ending belongs to the text because is_exactly compares the whole piece; put_serial
// writes the same text back.
constexpr const char* kSerial = "[SerialDefaults]\r\n";
constexpr const char* kMultiPlayer = "[MultiPlayer]\r\n";

enum class Section { none, serial, multiplayer };

bool is_serial_setting(const char* piece, int n) {
    return begins_with(piece, n, "Port=") || begins_with(piece, n, "IRQ=") ||
           begins_with(piece, n, "Baud=");
}

// An old setting of the section whose block has been written instead.
bool replaced_by_block(Section section, const char* piece, int n) {
    // The section decides what is old: a "Port=" line is dropped after [SerialDefaults] but kept
    // under another header.
    if (section == Section::serial) return is_serial_setting(piece, n);
    if (section == Section::multiplayer) return begins_with(piece, n, "Handle=");
    return false;
}

void put_serial(Rewrite* rw, char* argv[]) {
    // The port's digits are copied as given and the "h" is added here: "3F8" becomes "Port=3F8h".
    put_texts(rw, {kSerial, "Port=", argv[1], "h\r\nIRQ=", argv[2], "\r\nBaud=", argv[3], "\r\n"});
}

void put_multiplayer(Rewrite* rw, char* argv[]) {
    put_texts(rw, {kMultiPlayer, "Handle=", argv[4], "\r\n"});
}

}  // namespace

int cfgredal_main(int argc, char* argv[]) {
    if (argc < 5) {
        report_short_command_line();
        return 1;
    }
    Rewrite rw;
    // A missing file is refused, not made anew, and rewrite_open has already told the player.
    if (!rewrite_open(&rw, kFile, false)) return 1;
    Section section = Section::none;
    bool serial_written = false, multiplayer_written = false;
    char piece[kLineMax];
    for (int n; (n = read_piece(&rw, piece, kLineMax)) > 0;) {
        // The header and its new settings are written together, so the section's old settings can
        // be dropped wherever they stand below it.
        if (is_exactly(piece, n, kSerial)) {
            put_serial(&rw, argv);
            serial_written = true;
            section = Section::serial;
        } else if (is_exactly(piece, n, kMultiPlayer)) {
            put_multiplayer(&rw, argv);
            multiplayer_written = true;
            section = Section::multiplayer;
        } else if (!replaced_by_block(section, piece, n)) {
            put_piece(&rw, piece, n);
            // Any other header ends the section, and the lines under it are copied untouched. The
            // loop gives n > 0, so piece[0] is there to read.
            if (piece[0] == '[') section = Section::none;
        }
    }
    // A section the file lacks goes at the end. The line ending before it also closes a last line
    // that had none.
    if (!multiplayer_written) {
        put_texts(&rw, {"\r\n"});
        put_multiplayer(&rw, argv);
    }
    if (!serial_written) {
        put_texts(&rw, {"\r\n"});
        put_serial(&rw, argv);
    }
    return rewrite_finish(&rw) ? 0 : 1;
}
