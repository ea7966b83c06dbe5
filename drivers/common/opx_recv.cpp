/*
 * Collects a frame in the caller's buffer, one byte per call: it hunts for the two marker bytes,
 * then stores header, payload and sum. The length in the header decides when the frame is
 * complete; comparing the sum is a separate step for the caller. State and position last between
 * calls, so the same buffer and size must be passed until the frame ends.
 */
#include "drivers/common/opx.h"
#include "lib/le.h"

namespace {

uint8_t rfanion[2] = {0, 0};
int16_t opx_etat = 1;
uint16_t opx_count = 0;

}  // namespace

void set_OPXrecv_marker(uint16_t marker) {
    rfanion[0] = opx::marker_byte0(marker);
    rfanion[1] = opx::marker_byte1(marker);
}

uint16_t get_OPXrecv_marker() {
    return le::get16(rfanion);
}

void reset_OPXrecv() {
    opx_etat = 1;
    opx_count = 0;
}

int16_t recv_OPXbyte(uint8_t b, uint8_t* frame, uint16_t size) {
    // A buffer that cannot hold the smallest frame receives nothing.
    if (frame == nullptr || size < OPX_MIN_LENGTH) {
        reset_OPXrecv();
        return 0;
    }
    switch (opx_etat) {
        case 1:
            if (b == rfanion[0]) opx_etat = 2;
            return 0;
        case 2:
            // With marker bytes A B, the stream A A B must still match, so a repeated first byte
            // stays in state 2.
            if (b == rfanion[1]) {
                opx_count = 0;
                opx_etat = 3;
            } else if (b != rfanion[0]) {
                opx_etat = 1;
            }
            return 0;
        case 3:
            frame[opx_count++] = b;
            if (opx_count == OPX_HEADER_SIZE) {
                // The length counts header, payload and sum. State 4 has no bounds test of its own
                // and relies on this one.
                bool fits = le::get16(frame) <= size;
                opx_etat = OPXheader_ok(frame) && fits ? 4 : 1;
            }
            return 0;
        case 4:
            frame[opx_count++] = b;
            if (opx_count == le::get16(frame)) {
                opx_etat = 1;
                return 1;
            }
            return 0;
        default:
            reset_OPXrecv();
            return 0;
    }
}

int16_t recv_OPXvalue(uint16_t v, uint8_t* frame, uint16_t size) {
    if (v > 0xFF) return 0;
    return recv_OPXbyte(static_cast<uint8_t>(v), frame, size);
}

uint16_t OPX_frame_payload_size(const uint8_t* frame) {
    // A length below OPX_MIN_LENGTH would wrap to a large size.
    return static_cast<uint16_t>(le::get16(frame) - OPX_MIN_LENGTH);
}

int16_t OPX_frame_ok(const uint8_t* frame) {
    uint16_t n = OPX_frame_payload_size(frame);
    const uint8_t* payload = frame + OPX_HEADER_SIZE;
    uint16_t stored = le::get16(payload + n);
    return OPX_data_sum(payload, n) == stored;
}
