// The in-band recogniser: 1Fh 40h then 'H' or 'I' starts a line hidden in the
// videotex stream.
#include "client/lobby/frames.h"
#include "client/lobby/page_buttons.h"
#include "client/serial/serial.h"
#include "client/terminal/terminal.h"

namespace {

constexpr uint8_t kPosition = 0x1F;
constexpr uint8_t kRowZero = 0x40;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint16_t kLineMax = 106;

int16_t g_state = 0;

// The line after 'H' or 'I': accepted when it ends on CR within the limit
// and starts with LF.
bool read_inband_line(char* line) {
    int16_t r = read_line_timed(line, kCr, kLineMax, 1);
    return r == 1 && static_cast<uint8_t>(line[0]) == kLf;
}

}  // namespace

int16_t inband_feed(uint8_t b) {
    if (b == kPosition) {
        g_state = 1;
        return 0;
    }
    if (b == kRowZero) {
        g_state = g_state == 1 ? 2 : 0;
        return 0;
    }
    if ((b == 'H' || b == 'I') && g_state == 2) {
        g_state = 0;
        char line[kLineMax + 1];
        const bool accepted = read_inband_line(line);
        if (accepted && b == 'H') page_button_define(line);
        // A refused line is gone, and so is the letter: given to the
        // terminal it would finish the 1Fh 40h as a move to the status row,
        // where the page text after it would then be written.
        term_cancel_positioning();
        return 1;
    }
    g_state = 0;
    return 0;
}

void inband_reset() {
    g_state = 0;
}
