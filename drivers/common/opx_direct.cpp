/*
 * Receives frames straight into a claimed target, as a state machine: etat 1 and 2 hunt for the
 * marker, 3 takes the frame header, 4 the payload and its sum. A target is claimed once the marker
 * is complete, then either handed over through complete or released by give_back. The functions
 * share one set of variables, so one frame is in progress at a time.
 */
#include "drivers/common/opx.h"
#include "lib/le.h"

namespace {

// The IPX length (n + 30) and the two sum bytes behind it must count in 16 bits.
constexpr uint16_t kMaxLength = 0xFFFF - (OPX_IPX_HEADER_SIZE - OPX_MIN_LENGTH) - 2;

const OPXTARGET* target = nullptr;
int16_t etat = 1;
int16_t cur_ecb = -1;
uint16_t ifrag = 0;
OPXFRAG frag{};  // the current fragment of frag_tab
uint8_t* header = nullptr;
uint16_t ibuf = 0;
// Counts IPX packet bytes over all fragments, header included; ibuf is the position in the current
// fragment.
uint16_t c_count = 0;
uint16_t ipx_length = 0;
uint16_t data_csum = 0;

void give_back() {
    if (cur_ecb >= 0 && target != nullptr) target->release(cur_ecb);
    cur_ecb = -1;
    etat = 1;
}

// Moves on past full (and empty) fragments while payload is still to come;
// false when the payload does not fit.
bool fragment_step() {
    // A first fragment of exactly 30 bytes is full once the header is in, so payload starts in the
    // next one. Without payload the loop does not run and no second fragment is needed.
    while (ibuf >= frag.size && c_count < ipx_length) {
        ++ifrag;
        if (!target->fragment(cur_ecb, ifrag, &frag)) return false;
        if (frag.addr == nullptr) frag.size = 0;
        ibuf = 0;
    }
    return true;
}

void start_frame() {
    cur_ecb = target == nullptr ? -1 : target->claim();
    if (cur_ecb < 0) {
        etat = 1;
        return;
    }
    // The header is written in place over the first fragment: it must hold
    // the whole IPX header.
    ifrag = 0;
    if (!target->fragment(cur_ecb, 0, &frag) || frag.addr == nullptr ||
        frag.size < OPX_IPX_HEADER_SIZE) {
        give_back();
        return;
    }
    header = frag.addr;
    ibuf = 0;
    c_count = 0;
    etat = 3;
}

void header_byte(uint8_t v) {
    frag.addr[ibuf++] = v;
    ++c_count;
    if (c_count < OPX_HEADER_SIZE) return;
    // Decoded before fill_header gets the same bytes to fill in.
    OPXHEADER h = decode_OPXheader(header);
    if (!OPXheader_ok(header) || h.length > kMaxLength) {
        give_back();
        return;
    }
    target->fill_header(cur_ecb, header, h.dest, h.source);
    data_csum = 0;
    // A payload of 10 bytes has frame length 17, which gives 17 + 23 = 40.
    ipx_length = static_cast<uint16_t>(h.length + (OPX_IPX_HEADER_SIZE - OPX_MIN_LENGTH));
    le::put16(header + 2, ipx_length);
    ibuf = OPX_IPX_HEADER_SIZE;
    c_count = OPX_IPX_HEADER_SIZE;
    etat = 4;
    if (!fragment_step()) give_back();
}

void body_byte(uint8_t v) {
    ++c_count;
    if (c_count <= ipx_length) {
        frag.addr[ibuf++] = v;
        data_csum = static_cast<uint16_t>(data_csum + v);
        if (!fragment_step()) give_back();
    } else if (c_count == ipx_length + 1) {
        if (v != (data_csum & 0xFF)) give_back();
    } else {
        if (v == (data_csum >> 8)) {
            target->complete(cur_ecb, ipx_length);
            // Forgotten without a release, so that a later give_back leaves the completed target
            // alone.
            cur_ecb = -1;
            etat = 1;
        } else {
            give_back();
        }
    }
}

}  // namespace

void set_OPXtarget(const OPXTARGET* t) {
    // Comes first, so that the release goes to the table that lent the target.
    give_back();
    target = t;
}

void reset_OPXdirect() {
    give_back();
}

int16_t etat_recv() {
    return etat;
}

void recv_OPXdirect(uint16_t v) {
    // Unlike in recv_OPXvalue, a line error ends the frame in progress.
    if (v > 0xFF) {
        give_back();
        return;
    }
    uint8_t b = static_cast<uint8_t>(v);
    uint16_t marker = get_OPXrecv_marker();
    switch (etat) {
        case 1:
            if (b == opx::marker_byte0(marker)) etat = 2;
            break;
        case 2:
            if (b == opx::marker_byte1(marker))
                start_frame();
            else if (b != opx::marker_byte0(marker))
                etat = 1;
            break;
        case 3:
            header_byte(b);
            break;
        case 4:
            body_byte(b);
            break;
        default:
            give_back();
            break;
    }
}
