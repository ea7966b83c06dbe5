// OPX frames on the serial line between a station and the server: marker (2),
// header (5), payload (n), 16-bit sum of the payload (2). No stuffing, no
// acknowledgement; a damaged frame is dropped. The receivers; the frame and
// its sender are in lib/opx_frame.h.
#pragma once

#include <cstdint>

#include "lib/opx_frame.h"
#include "lib/opx_marker.h"

// The receive marker rfanion that both receivers hunt for (byte 0 is the low
// byte); from the command-line number with opx::marker_from_arg.
void set_OPXrecv_marker(uint16_t marker);
uint16_t get_OPXrecv_marker();

// Frame-buffer receiver. frame holds size bytes (OPX_FRAME_SIZE for a full
// payload): the header lands at 0, the payload at 5, its sum behind it.
void reset_OPXrecv();
// 1 when b completed a frame in frame, else 0. The frame's payload sum is
// not checked here: see OPX_frame_ok.
int16_t recv_OPXbyte(uint8_t b, uint8_t* frame, uint16_t size);
// A value from the port (rxCOM's result): line errors (256 and above) are
// skipped and the frame in progress goes on with the next byte.
int16_t recv_OPXvalue(uint16_t v, uint8_t* frame, uint16_t size);
// For a frame that recv_OPXbyte completed: 1 when the payload matches its sum.
int16_t OPX_frame_ok(const uint8_t* frame);
uint16_t OPX_frame_payload_size(const uint8_t* frame);

// Direct receiver: writes a frame straight into the fragments of a receive
// target that the IPX emulation lends for it.
struct OPXFRAG {
    uint8_t* addr;
    uint16_t size;
};
struct OPXTARGET {
    // Claims the first listening target: its index, or -1 when none listens.
    int16_t (*claim)();
    // Fragment i of a claimed target into *out; 0 when it has no such fragment.
    int16_t (*fragment)(int16_t target, uint16_t i, OPXFRAG* out);
    // Gives the target back to listening.
    void (*release)(int16_t target);
    // Header accepted: the five header bytes lie at the start of header (the
    // IPX header, 30 bytes); fill in the addresses for this dest and source.
    void (*fill_header)(int16_t target, uint8_t* header, uint8_t dest, uint8_t source);
    // The frame has arrived whole; ipx_length is n + 30.
    void (*complete)(int16_t target, uint16_t ipx_length);
};
constexpr uint16_t OPX_IPX_HEADER_SIZE = 30;

// The target stays the caller's; null turns reception off (frames are hunted through).
void set_OPXtarget(const OPXTARGET* target);
void reset_OPXdirect();
// One value from the port (rxCOM's result: 256 and above is a line error).
void recv_OPXdirect(uint16_t v);
// 1 to 4, for the tests and the drivers' status lines.
int16_t etat_recv();
