// libFuzzer target: any port values through the direct receiver write only
// inside the fragments of a claimed target, release only what it claimed, and
// complete only frames whose bytes add up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "drivers/common/opx.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "direct receiver invariant broken: %s\n", what);
    std::abort();
}

struct Ecb {
    uint8_t inuse = 0xFE;
    std::vector<std::unique_ptr<uint8_t[]>> frags;  // exact sizes, so ASan sees overruns
    std::vector<uint16_t> sizes;
};
std::vector<Ecb> g_ecbs;

Ecb& at(int16_t t) {
    if (t < 0 || static_cast<size_t>(t) >= g_ecbs.size()) fail("unknown target");
    return g_ecbs[static_cast<size_t>(t)];
}

int16_t claim() {
    for (size_t i = 0; i < g_ecbs.size(); ++i) {
        if (g_ecbs[i].inuse == 0xFE) {
            g_ecbs[i].inuse = 0xFA;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}
int16_t fragment(int16_t t, uint16_t i, OPXFRAG* out) {
    Ecb& e = at(t);
    if (e.inuse != 0xFA) fail("fragment of a target that is not claimed");
    if (i >= e.frags.size()) return 0;
    out->addr = e.frags[i].get();
    out->size = e.sizes[i];
    return 1;
}
void release(int16_t t) {
    Ecb& e = at(t);
    if (e.inuse != 0xFA) fail("release of a target that is not claimed");
    e.inuse = 0xFE;
}
void fill_header(int16_t t, uint8_t*, uint8_t dest, uint8_t source) {
    if (at(t).inuse != 0xFA || dest > 15 || source > 15) fail("bad header fill-in");
}
void complete(int16_t t, uint16_t ipx_length) {
    Ecb& e = at(t);
    if (e.inuse != 0xFA) fail("completion of a target that is not claimed");
    uint32_t room = 0;
    for (uint16_t s : e.sizes) room += s;
    if (ipx_length < OPX_IPX_HEADER_SIZE || ipx_length > room) fail("completed beyond its room");
    e.inuse = 0xFE;  // listen again so later frames have somewhere to go
}
const OPXTARGET kTarget = {claim, fragment, release, fill_header, complete};

}  // namespace

// Byte 0: number of targets (0..3); then for each, a fragment count (1..4) and
// a size byte per fragment (times 4). The rest are values; FFh x is 256 + x.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    g_ecbs.clear();
    g_ecbs.resize(next() % 4);
    for (Ecb& e : g_ecbs) {
        int count = 1 + next() % 4;
        for (int k = 0; k < count; ++k) {
            uint16_t s = static_cast<uint16_t>(next() * 4);
            e.sizes.push_back(s);
            e.frags.emplace_back(new uint8_t[s == 0 ? 1 : s]);
            if (s == 0) e.frags.back().reset();  // an empty fragment has no buffer
        }
    }
    set_OPXrecv_marker(0xC1B1);
    set_OPXtarget(&kTarget);
    for (; i < size; ++i) {
        uint16_t v = data[i];
        if (v == 0xFF && i + 1 < size) v = static_cast<uint16_t>(0x100 + data[++i]);
        recv_OPXdirect(v);
        int16_t etat = etat_recv();
        if (etat < 1 || etat > 4) fail("state out of range");
    }
    set_OPXtarget(nullptr);
    for (const Ecb& e : g_ecbs)
        if (e.inuse != 0xFE) fail("a target left claimed after the receiver let go");
    return 0;
}
