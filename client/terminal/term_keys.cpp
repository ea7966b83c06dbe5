/*
 * Sends typed codes to the line as bytes, except for a few keys that act on the terminal itself or
 * switch the echo. Everything outbound passes through a table of links that starts out null, so
 * nothing is sent before term_set_line_links.
 */
#include "client/terminal/term_keys.h"

#include "client/terminal/terminal.h"

namespace {

TermLineLinks links = {nullptr, nullptr, nullptr};

constexpr int16_t key_backspace = 8;
constexpr int16_t key_micro = 0xE6;
constexpr int16_t key_alt_f5 = 364;
constexpr int16_t key_alt_f6 = 365;
constexpr int16_t key_alt_f7 = 366;

constexpr uint8_t sep = 0x13;
constexpr uint8_t correction = 0x47;
constexpr uint8_t shift_in = 0x0F;

void put(uint8_t b) {
    if (links.com_put_byte) links.com_put_byte(b);
}

void echo(uint16_t on) {
    if (links.set_echo_flag) links.set_echo_flag(on);
}

}  // namespace

void term_set_line_links(const TermLineLinks& l) {
    links = l;
}

void key_to_line(int16_t code) {
    switch (code) {
        case key_backspace:
            put(sep);
            put(correction);
            return;
        case key_micro:
            put('*');
            // This byte goes to the local terminal, not to the line, and takes it out of mosaic
            // mode.
            term_put(shift_in);
            return;
        case key_alt_f5:
            term_put(shift_in);
            return;
        case key_alt_f6:
            echo(1);
            return;
        case key_alt_f7:
            echo(0);
            return;
        default:
            break;
    }
    // Function key codes start at 256 and have no byte form, so those not handled above are
    // dropped.
    if (code >= 0 && code < 256) put(static_cast<uint8_t>(code));
}

int16_t send_videotex_key(char letter) {
    const char text[3] = {static_cast<char>(sep), letter, '\0'};
    return links.send_text_command ? links.send_text_command(text) : 0;
}
