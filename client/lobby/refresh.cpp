/*
 * Asks the server for the lobby state with three empty frames, sent in fixed order.
 */
#include "client/lobby/refresh.h"

#include "client/lobby/frames.h"
#include "client/serial/serial.h"

void send_refresh_requests() {
    if (!carrier()) return;
    send_frame(FRAME_REFRESH_FIRST, nullptr, 0);
    send_frame(FRAME_ALL_PLAYERS, nullptr, 0);
    send_frame(FRAME_REFRESH_LAST, nullptr, 0);
}
