#include "client/lobby/frames.h"

// The frame parser arrives with the link frames; until then no byte belongs
// to a frame and every byte reaches the terminal.
int16_t frame_receive_byte(uint8_t, dos::FarPtr* payload) {
    *payload = dos::FarPtr{};
    return -1;
}

// In-band page buttons arrive with the link frames.
int16_t inband_feed(uint8_t) { return 0; }

// The notice goes out on the OPX channel, which arrives with the link frames.
void send_startup_notice() {}

// Text frames and page buttons arrive with the link frames.
int16_t send_text_command(const char*) { return 0; }
void page_buttons_clear() {}
