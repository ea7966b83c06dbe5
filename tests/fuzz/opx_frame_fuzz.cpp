// libFuzzer target: any port values through the frame-buffer receiver stay
// inside the frame buffer, and every completed frame is one whose header holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drivers/common/opx.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "frame-buffer receiver invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

// Byte 0 and 1: the buffer size (low bits, at least 0); byte 2: receive marker
// byte 0 (byte 1 is C1h). A byte FFh followed by a byte x is a line error 256 + x.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint16_t buffer_size = static_cast<uint16_t>((data[0] | (data[1] << 8)) % (OPX_FRAME_SIZE + 1));
    std::vector<uint8_t> frame(buffer_size == 0 ? 1 : buffer_size);
    set_OPXrecv_marker(static_cast<uint16_t>(data[2] | 0xC100));
    reset_OPXrecv();
    for (size_t i = 3; i < size; ++i) {
        uint16_t v = data[i];
        if (v == 0xFF && i + 1 < size) v = static_cast<uint16_t>(0x100 + data[++i]);
        if (!recv_OPXvalue(v, frame.data(), buffer_size)) continue;
        uint16_t length = static_cast<uint16_t>(frame[0] | (frame[1] << 8));
        if (length < OPX_MIN_LENGTH || length > buffer_size) fail("length out of range");
        if (!OPXheader_ok(frame.data())) fail("frame with a bad header");
        uint16_t n = OPX_frame_payload_size(frame.data());
        uint16_t sum = OPX_data_sum(frame.data() + 5, n);
        bool ok = sum == (frame[5 + n] | (frame[6 + n] << 8));
        if (ok != (OPX_frame_ok(frame.data()) == 1)) fail("data sum check disagrees");
    }
    return 0;
}
