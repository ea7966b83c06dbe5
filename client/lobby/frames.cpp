/*
 * Builds and writes the client's frames, and picks the server's frames out of the received bytes
 * one at a time. Reception runs on the single state in g_parser: frame_receive_byte checks for a
 * gap, then hands the byte to the marker and header stage or, once four header bytes are in, to
 * the payload stage. A completed, broken or late frame goes through finish, which makes the parser
 * idle. The parser owns the payload block until the payload passes its check; from then on the
 * caller does.
 */
#include "client/lobby/frames.h"

#include <cstring>

#include "client/serial/serial.h"
#include "lib/checksum8.h"
#include "lib/le.h"
#include "pc/api/sound.h"

namespace {

constexpr uint8_t kMarker[2] = {FRAME_MARKER0, FRAME_MARKER1};
// A gap this long inside a frame means the rest of it is not coming.
constexpr uint32_t kGapTicks = 3;

struct Parser {
    // Value of the marker byte awaited: 2, then 1, then 0 once the header may follow. This works
    // because the marker bytes 02h 01h are themselves the countdown.
    uint8_t countdown = 2;
    uint8_t header[FRAME_HEADER_SIZE] = {};
    uint16_t header_count = 0;
    uint8_t* payload = nullptr;  // the block: length, then the data
    uint16_t payload_count = 0;
    uint32_t last_tick = 0;
};

Parser g_parser;

uint16_t header_length(const uint8_t* h) {
    return le::get16(h + 2);
}

bool is_server_type(uint8_t b) {
    return (b & 0xE0) == 0xE0 && b <= 0xF7;
}

// Every outcome ends here: idle again, holding no block.
int16_t finish(int16_t result) {
    // last_tick may stay stale, since the gap test is skipped while header_count is 0.
    if (g_parser.payload) dos::farfree(g_parser.payload);
    g_parser.payload = nullptr;
    g_parser.countdown = 2;
    g_parser.header_count = 0;
    g_parser.header[0] = 0;
    g_parser.payload_count = 0;
    return result;
}

int16_t take_header_byte(uint8_t b, dos::FarPtr* payload) {
    Parser& p = g_parser;
    if (p.countdown != 0) {
        if (b == p.countdown) {
            --p.countdown;
            return FRAME_TAKEN;
        }
        // A run of 02h before the 01h is absorbed.
        if (b == FRAME_MARKER0) return FRAME_TAKEN;
        p.countdown = 2;
        return FRAME_NOT_FRAME;
    }
    if (p.header_count == 0 && !is_server_type(b)) {
        p.countdown = 2;
        return FRAME_NOT_FRAME;
    }
    p.header[p.header_count++] = b;
    if (p.header_count < FRAME_HEADER_SIZE) return FRAME_TAKEN;

    // frame_build sums the header with this byte at zero, so it is set aside and cleared before
    // the comparison.
    uint8_t check = p.header[1];
    p.header[1] = 0;
    if (checksum8(p.header, FRAME_HEADER_SIZE) != check) return finish(FRAME_NOT_FRAME);
    uint16_t n = header_length(p.header);
    if (n == 0) {
        *payload = dos::FarPtr{};
        return finish(p.header[0]);
    }
    // Added in 32 bits: with n = 65534 a 16-bit sum would wrap to 1.
    p.payload = static_cast<uint8_t*>(dos::farmalloc(uint32_t{n} + PAYLOAD_BLOCK_EXTRA));
    if (!p.payload) return finish(FRAME_NO_MEMORY);
    le::put16(p.payload, n);
    p.payload_count = 0;
    return FRAME_TAKEN;
}

int16_t take_payload_byte(uint8_t b, dos::FarPtr* payload) {
    Parser& p = g_parser;
    uint16_t n = header_length(p.header);
    uint8_t* data = p.payload + PAYLOAD_LENGTH_SIZE;
    data[p.payload_count++] = b;
    // The check follows the n data bytes: with n = 5 the sixth byte lands in data[5] and ends the
    // frame.
    if (p.payload_count <= n) return FRAME_TAKEN;
    if (checksum8(data, n) != data[n]) return finish(FRAME_NOT_FRAME);
    // The check has served; a NUL in its place ends the last text of any payload.
    data[n] = 0;
    *payload = dos::far_of(p.payload);
    // Cleared before finish, which would otherwise free the block just handed out.
    p.payload = nullptr;  // the caller owns it now
    return finish(p.header[0]);
}

}  // namespace

void frame_build(uint8_t type, const uint8_t* payload, uint16_t n, uint8_t* out) {
    out[0] = type;
    out[1] = 0;
    le::put16(out + 2, n);
    // Covers type and length, so both must be in place, with out[1] still zero.
    out[1] = checksum8(out, FRAME_HEADER_SIZE);
    if (n == 0) return;
    std::memcpy(out + FRAME_HEADER_SIZE, payload, n);
    out[FRAME_HEADER_SIZE + n] = checksum8(payload, n);
}

void send_frame(uint8_t type, const void* payload, uint16_t n) {
    if (n != 0 && payload == nullptr) return;
    uint32_t size = n == 0 ? FRAME_HEADER_SIZE : uint32_t{n} + FRAME_HEADER_SIZE + 1;
    // The serial write counts in 16 bits; no frame of the client comes near.
    if (size > 0xFFFF) return;
    auto* buffer = static_cast<uint8_t*>(dos::farmalloc(size));
    if (!buffer) return;
    frame_build(type, static_cast<const uint8_t*>(payload), n, buffer);
    com_write(kMarker, 2);
    com_write(buffer, static_cast<uint16_t>(size));
    dos::farfree(buffer);
}

int16_t send_text_command(const char* text) {
    size_t n = std::strlen(text) + 1;
    // Leaves room for the header and the payload check: n = 65530 gives a frame of 65535 bytes,
    // the largest send_frame writes.
    if (n > 0xFFFF - FRAME_HEADER_SIZE - 1) return 0;
    send_frame(FRAME_TEXT, text, static_cast<uint16_t>(n));
    return 1;
}

int16_t frame_receive_byte(uint8_t b, dos::FarPtr* payload) {
    uint32_t now = dos::bios_ticks();
    // Tested only once a type byte is in, so a half-received marker may wait without limit. The
    // late byte itself is reported as FRAME_TIMED_OUT and not parsed.
    if (g_parser.header_count != 0 && now - g_parser.last_tick >= kGapTicks) {
        g_parser.last_tick = now;
        return finish(FRAME_TIMED_OUT);
    }
    g_parser.last_tick = now;
    if (g_parser.header_count < FRAME_HEADER_SIZE) return take_header_byte(b, payload);
    return take_payload_byte(b, payload);
}

void frame_parser_reset() {
    finish(FRAME_TAKEN);
}

uint16_t payload_length(const uint8_t* block) {
    return block ? le::get16(block) : 0;
}

const uint8_t* payload_data(const uint8_t* block) {
    return block ? block + PAYLOAD_LENGTH_SIZE : nullptr;
}

dos::FarPtr payload_block_new(const void* data, uint16_t n) {
    if (n == 0) return dos::FarPtr{};
    auto* block = static_cast<uint8_t*>(dos::farmalloc(uint32_t{n} + PAYLOAD_BLOCK_EXTRA));
    if (!block) return dos::FarPtr{};
    le::put16(block, n);
    std::memcpy(block + PAYLOAD_LENGTH_SIZE, data, n);
    block[PAYLOAD_LENGTH_SIZE + n] = 0;
    return dos::far_of(block);
}
