/*
 * Builds OPX frames and pushes them through one pluggable output, and holds the header coding and
 * sums that a receiver needs to check them. The output and the send marker are shared by later
 * sends, so set_OPXoutput must come first; until then sends do nothing.
 */
#include "lib/checksum8.h"
#include "lib/le.h"
#include "lib/opx_frame.h"

namespace {

OPXWRITE writer = nullptr;
uint8_t sfanion[2] = {OPX_SFANION0, OPX_SFANION1};

}  // namespace

uint8_t calc_checksum(const uint8_t* p, uint16_t n) {
    return checksum8(p, n);
}

void encode_OPXheader(const OPXHEADER& h, uint8_t out[OPX_HEADER_SIZE]) {
    le::put16(out, h.length);
    // Source in the high half, destination in the low: source 3 to station 14 gives 3Eh.
    out[2] = static_cast<uint8_t>(((h.source & 0x0F) << 4) | (h.dest & 0x0F));
    out[3] = h.length_lsb;
    out[4] = h.checksum;
}

OPXHEADER decode_OPXheader(const uint8_t in[OPX_HEADER_SIZE]) {
    OPXHEADER h{};
    h.length = le::get16(in);
    h.dest = in[2] & 0x0F;
    h.source = static_cast<uint8_t>(in[2] >> 4);
    h.length_lsb = in[3];
    h.checksum = in[4];
    return h;
}

int16_t OPXheader_ok(const uint8_t in[OPX_HEADER_SIZE]) {
    OPXHEADER h = decode_OPXheader(in);
    // The low length byte travels twice, and a length under 7 could not even cover header and sum.
    return calc_checksum(in, 4) == h.checksum && in[0] == h.length_lsb &&
           h.length >= OPX_MIN_LENGTH;
}

uint16_t OPX_data_sum(const uint8_t* p, uint16_t n) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + p[i]);
    return sum;
}

void set_OPXoutput(OPXWRITE write) {
    writer = write;
}

void OPX_write(const void* p, uint16_t n) {
    if (writer != nullptr && n != 0) writer(p, n);
}

void set_OPXsend_marker(uint8_t m0, uint8_t m1) {
    sfanion[0] = m0;
    sfanion[1] = m1;
}

void send_OPXpacket(uint8_t dest, uint8_t source, const void* data, uint16_t n) {
    // The length field counts header, payload and sum: it cannot hold more.
    if (writer == nullptr || n > 0xFFFF - OPX_MIN_LENGTH) return;
    // A null pointer is accepted for an empty payload, which sends a bare 9-byte frame, marker
    // included.
    if (data == nullptr && n != 0) return;
    const auto* payload = static_cast<const uint8_t*>(data);

    OPXHEADER h{};
    h.length = static_cast<uint16_t>(n + OPX_MIN_LENGTH);
    h.dest = dest & 0x0F;
    h.source = source & 0x0F;
    h.length_lsb = static_cast<uint8_t>(h.length & 0xFF);
    uint8_t header[OPX_HEADER_SIZE];
    encode_OPXheader(h, header);
    // Fills the check byte that encoding left at 0, over the four bytes before it.
    header[4] = calc_checksum(header, 4);

    uint16_t sum = OPX_data_sum(payload, n);
    uint8_t tail[2];
    le::put16(tail, sum);

    writer(sfanion, 2);
    writer(header, OPX_HEADER_SIZE);
    if (n != 0) writer(payload, n);
    writer(tail, 2);
}
