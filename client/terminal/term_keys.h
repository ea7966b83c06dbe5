// The terminal's keyboard side: keys typed for the service go straight to the
// line, the videotex function keys go in text frames.
#pragma once

#include <cstdint>

// What the keys need of the serial and link units; a null entry does nothing.
struct TermLineLinks {
    void (*com_put_byte)(uint8_t b);
    // Sends text, its terminating zero included, in one text frame.
    int16_t (*send_text_command)(const char* text);
    void (*set_echo_flag)(uint16_t on);
};
void term_set_line_links(const TermLineLinks& links);

// Function key letters of send_videotex_key.
namespace videotex_key {
constexpr char envoi = 'A';
constexpr char retour = 'B';
constexpr char repetition = 'C';
constexpr char guide = 'D';
constexpr char annulation = 'E';
constexpr char sommaire = 'F';
constexpr char suite = 'H';
}  // namespace videotex_key

// A key code from the keyboard (character, or 256 + scan code).
void key_to_line(int16_t code);
// Result of the frame's sending, 0 when there is no link.
int16_t send_videotex_key(char letter);
