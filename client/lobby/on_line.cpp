/*
 * Tests the carrier and, without one, beeps, asks for a connection and returns 0.
 */
#include "client/lobby/on_line.h"

#include "client/gui/draw.h"
#include "client/gui/message_box.h"
#include "client/serial/serial.h"

int16_t require_on_line() {
    if (carrier()) return 1;
    beep();
    message_box(1, 1, "Connectez-vous auparavant", "   OK  ");
    return 0;
}
