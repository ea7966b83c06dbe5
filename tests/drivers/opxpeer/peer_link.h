// The test station's side of the line: the BIOS clock, giving the machine its
// time slice, the values that the serial interrupt hands over, and the login
// dialogue with the server.
#pragma once

#include <cstdint>

namespace opxpeer {

constexpr uint32_t TICKS_PER_SECOND = 18;  // rounded down: waits come out longer

// The BIOS tick count at 0040:006C.
uint32_t ticks();
// Nothing to do until the next tick or the next byte.
void idle();

// Values from the serial interrupt (rxCOM's results), in arrival order.
void rx_push(uint16_t v);  // interrupt context
// 1 and the oldest value in *v, or 0 when none is waiting.
int16_t rx_take(uint16_t* v);
// Values lost because the program did not take them in time.
uint16_t rx_lost();

// One link text frame (type C7h): the text and its NUL.
void send_text_frame(const char* text);

// Waits until one of the count texts has arrived: its 1-based number, 0 after
// limit ticks. Received bytes are consumed.
int16_t wait_texts(const char* const* texts, int16_t count, uint32_t limit);

enum class Login { accepted, disturbed, refused, no_credit };
Login login(const char* pseudo, const char* password);

}  // namespace opxpeer
